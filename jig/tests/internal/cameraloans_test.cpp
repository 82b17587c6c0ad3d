// Buffers a camera still holds: kept when the jig lets go of them, freed
// once the camera is done with them. The procedures over a camera that
// writes on, called directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "cameraloans.h"
#include "camsdk/camapi.h"
#include "jigsdk.h"
#include "qz420.h"

namespace {

using jig::Loan;

void* newMemory() { return std::aligned_alloc(16, 4096); }

// Each way the camera is done with a buffer the jig let go of frees it, and
// nothing else does: another camera, the other use, a hand-over it refused.
TEST(CameraLoansTest, AKeptBufferIsFreedOnceItsCameraIsDoneWithIt) {
  int cameraA = 0, cameraB = 0;
  void* const a = &cameraA;
  void* const b = &cameraB;
  struct Case {
    const char* name;
    Loan use;
    std::function<void(void* memory)> notDone;  // leaves the buffer with the camera
    std::function<void(void* memory)> done;
  } cases[] = {
      {"the still ended", Loan::Still,
       [&](void*) {
         jig::givenBack(b, Loan::Still);
         jig::givenBack(a, Loan::Live);
         jig::stopped(a, Loan::Live);
       },
       [&](void*) { jig::givenBack(a, Loan::Still); }},
      {"the live frame came", Loan::Live, [&](void*) { jig::givenBack(a, Loan::Still); },
       [&](void*) { jig::givenBack(a, Loan::Live); }},
      {"the live view stopped", Loan::Live, [&](void*) { jig::stopped(b, Loan::Live); },
       [&](void*) { jig::stopped(a, Loan::Live); }},
      {"the camera took the next still", Loan::Still,
       [&](void*) {
         void* refused = newMemory();  // one it did not take leaves the first with it
         jig::lend(a, Loan::Still, refused);
         EXPECT_FALSE(jig::settle(a, Loan::Still, refused, false));
         jig::release(refused);
       },
       [&](void*) {
         void* next = newMemory();
         jig::lend(a, Loan::Still, next);
         EXPECT_TRUE(jig::settle(a, Loan::Still, next, true));
         jig::givenBack(a, Loan::Still);
         jig::release(next);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* memory = newMemory();
    jig::lend(a, c.use, memory);
    ASSERT_TRUE(jig::settle(a, c.use, memory, true));
    jig::release(memory);
    EXPECT_EQ(jig::keptBuffers(), 1u);
    std::memset(memory, 7, 4096);  // the camera writes on
    c.notDone(memory);
    EXPECT_EQ(jig::keptBuffers(), 1u);
    c.done(memory);
    EXPECT_EQ(jig::keptBuffers(), 0u);
  }
  // A buffer the camera refused is freed at once.
  void* refused = newMemory();
  jig::lend(a, Loan::Live, refused);
  EXPECT_FALSE(jig::settle(a, Loan::Live, refused, false));
  jig::release(refused);
  EXPECT_EQ(jig::keptBuffers(), 0u);
}

// The procedures over a camera that writes on: what they let go of is kept
// while the camera holds it, and freed at the next point where the camera is
// known to be done with it.
class WritingCameraTest : public ::testing::Test {
 protected:
  void TearDown() override { close(); }
  void open(const jigsdk::Script& script) {
    close();
    jigsdk::install(script);
    camera_ = CAM_CreateCameraEx(script.name.c_str(), 1);
    ASSERT_NE(camera_, nullptr);
  }
  void close() {
    if (camera_ != nullptr) CAM_DeleteCameraEx(camera_, 1);
    camera_ = nullptr;
  }
  static void application(void*, tagCAM_CALLBACK_ID, uint64_t, int64_t, tagCAM_ERROR, void*) {}
  static jigsdk::Script qz420() {
    jigsdk::Script script;
    script.name = "QZ420:1";
    script.kind = 7;
    script.settings = {{"LvWidth", 640}, {"LvHeight", 480}, {"Width", 640}, {"Height", 480}};
    return script;
  }
  CAM_HANDLE camera_ = nullptr;
};

TEST_F(WritingCameraTest, TheLiveImageOfARefusedStopIsFreedOnceTheLiveViewStopped) {
  for (const bool withApplication : {true, false}) {
    SCOPED_TRACE(withApplication ? "application callback" : "none");
    auto script = qz420();
    script.refusals["StopLVMovie#1"] = kCAM_API_INVALID_PARAM;
    open(script);
    if (withApplication) {
      ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &application, nullptr), 1);
    }
    EXPECT_EQ(JIG_QZ420_RunTest(camera_, 1), 0);
    EXPECT_EQ(jig::keptBuffers(), 1u);
    RigkitTestClockSleep(10);  // the camera writes its next frame into it
    if (withApplication) {
      // The frame went to the application: the jig learns of the stop at the
      // next procedure's live-view check.
      EXPECT_EQ(jig::keptBuffers(), 1u);
      ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
      JIG_QZ420_AdjustBlackDiff(camera_);
    }
    EXPECT_EQ(jig::keptBuffers(), 0u);
  }
}

TEST_F(WritingCameraTest, TheStillImageOfALateStillIsFreedOnceTheStillEnded) {
  jigsdk::Script script = qz420();
  script.stillDelayMs = 800;
  for (const bool withApplication : {true, false}) {
    SCOPED_TRACE(withApplication ? "application callback" : "none");
    open(script);
    if (withApplication) {
      ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &application, nullptr), 1);
    }
    EXPECT_EQ(JIG_QZ420_Setup(camera_), 1);
    EXPECT_EQ(JIG_QZ420_Capture(200), 0);
    JIG_QZ420_Restore();
    EXPECT_EQ(jig::keptBuffers(), 1u);
    RigkitTestClockSleep(1000);  // the still comes
    if (withApplication) {
      // Its end went to the application: the next still the camera takes
      // tells the jig that the earlier one has ended.
      EXPECT_EQ(jig::keptBuffers(), 1u);
      EXPECT_EQ(JIG_QZ420_Setup(camera_), 1);
      EXPECT_EQ(JIG_QZ420_Capture(1000), 1);
      JIG_QZ420_Restore();
    }
    EXPECT_EQ(jig::keptBuffers(), 0u);
  }
}

}  // namespace
