#include <gtest/gtest.h>

#include "fakes.h"
#include "log_capture.h"
#include "qzbridge/camera_backends.h"
#include "qzbridge/mock_camera.h"

namespace qzbridge::test {
namespace {

TEST(CameraBackendChoice, ModesAndFallback) {
  struct Case {
    const char* name;
    CameraMode mode;
    int realCameras;  // -1: this build has no real backend
    bool wantReal;
    std::string wantLine;
  };
  const Case cases[] = {
      {"mock", CameraMode::Mock, 2, false, "info camera backend: mock"},
      {"real does not probe", CameraMode::Real, 0, true, "info camera backend: real (QZ-SDK)"},
      {"auto with cameras", CameraMode::Auto, 2, true, "info camera backend: real (2 device(s) detected)"},
      {"auto without cameras", CameraMode::Auto, 0, false,
       "warning no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
      {"auto without a real backend", CameraMode::Auto, -1, false,
       "warning no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
      {"unknown mode acts as auto", static_cast<CameraMode>(7), 0, false,
       "warning no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log("compose");
    FakeCamera* made = nullptr;
    RealBackendChoice real{nullptr, "camera backend: real (QZ-SDK)",
                           "no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend",
                           "camera backend: real ({} device(s) detected)"};
    if (c.realCameras >= 0) {
      real.make = [&] {
        auto cam = std::make_unique<FakeCamera>();
        for (int i = 0; i < c.realCameras; ++i) cam->cameras.push_back({"id" + std::to_string(i), "m", ""});
        made = cam.get();
        return cam;
      };
    }
    auto backend = chooseCameraBackend(c.mode, real);
    ASSERT_TRUE(backend);
    if (c.wantReal) {
      EXPECT_EQ(backend.get(), made);
    } else {
      EXPECT_NE(dynamic_cast<MockCamera*>(backend.get()), nullptr);
    }
    EXPECT_TRUE(log.contains(c.wantLine)) << ::testing::PrintToString(log.lines());
  }
}

// The Ostrel choice, with the stand-in SDK beside the tests, is in ostrel_camera_test.cpp.
TEST(CameraBackendChoice, ThisBuildFallsBackToTheMockForTheCameraSdk) {
  testing::LogCapture log("compose");
  auto backend = makeCameraSdkBackend(CameraMode::Auto);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->listCameras().at(0).id, "MOCK-QZ660");
  EXPECT_TRUE(log.contains("warning no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"));
}

}  // namespace
}  // namespace qzbridge::test
