// The jig against the real camera SDK and its simulated QZ430: the simulated
// cameras do not answer the kind query, so every export fails without touching
// the camera.
#include <gtest/gtest.h>

#include "../relaunch.h"
#include "camsdk/camapi.h"
#include "rigkit/rigkit.h"

namespace {

int64_t ignore(void*, int32_t, const char*) { return 0; }

TEST(RealSdkTest, SimulatedCameraFailsTheKindQueryAndEveryExport) {
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ430:1", 1);
  ASSERT_NE(camera, nullptr) << "the simulated QZ430 is not there";
  int32_t kind = -1;
  EXPECT_EQ(CAM_EST_GetInternalParameterEx(camera, 1, 2, &kind), 0);

  EXPECT_EQ(CAM_CheckShadingCamera(camera), 0);
  EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera, &ignore, nullptr), 0);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera), 0);
  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera), 0);
  EXPECT_EQ(CAM_EST_ResetDiff(camera), 0);
  EXPECT_EQ(CAM_MNT_RunTest(camera, 0, nullptr, nullptr), 0);
  CJig_CheckShadingCameraControl shading(camera);
  EXPECT_EQ(shading.Jig_CheckShadingCamera(camera), 0);
  CJig_DetectAndSetPixelDefectsControl defects(camera);
  EXPECT_EQ(defects.Jig_DetectAndSetPixelDefects(camera, nullptr, nullptr), 0);

  // The application's callback is untouched: nothing was captured.
  CAM_CALLBACK callback = nullptr;
  void* user = nullptr;
  ASSERT_NE(CAM_GetRegisteredCallbackEx(camera, &callback, &user), 0);
  EXPECT_EQ(callback, nullptr);
  EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
}

}  // namespace

// Runs in a folder of its own: the SDK and the simulator library beside a
// Sencor.ini that turns the simulated QZ430 on.
int main(int argc, char** argv) {
  jigtest::relaunchInOwnFolder(argv, "RIGKIT_REALSDK_DIR",
                               {{"libSencor64.so", "libSencor64.so"},
                                {"libQelQZSim64.so", "libQelQZSim64.so"},
                                {"libRigkit64.so", "libRigkit64.so"}},
                               {{"Sencor.ini", "[QZ430]\nSimulator=1\n"}});
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  jigtest::removeOwnFolder("RIGKIT_REALSDK_DIR");
  return result;
}
