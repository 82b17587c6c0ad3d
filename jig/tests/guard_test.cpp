// The model guard of the QZ420/QZ450 exports and the log switch.
#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;

class GuardTest : public CameraTest {};

TEST_F(GuardTest, OtherModelsFailQuietlyAndKeepTheCamerasLastError) {
  jigsdk::Script script;
  script.kind = 0;  // QZ610
  auto* camera = open(script);
  ASSERT_EQ(CAM_SetLastErrorEx(camera, 1, static_cast<tagCAM_ERROR>(36), nullptr), 1);
  EXPECT_EQ(CAM_EST_ResetDiff(camera), 0);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera), 0);
  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera), 0);
  EXPECT_EQ(CAM_MNT_RunTest(camera, 0, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), 36);
}

TEST_F(GuardTest, NullCameraRecordsTheSdkError2) {
  ASSERT_EQ(CAM_SetLastErrorEx(nullptr, 1, kCAM_NO_ERROR, nullptr), 1);
  EXPECT_EQ(CAM_EST_ResetDiff(nullptr), 0);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  ASSERT_EQ(CAM_GetLastErrorEx(nullptr, 1, &error), 1);
  EXPECT_EQ(error, kCAM_API_INVALID_PARAM);
}

TEST_F(GuardTest, LogStaysOffUnlessSwitchedOn) {
  jigsdk::Script script;
  script.kind = 0;
  auto* camera = open(script);
  jigtest::writeBeside("Rigkit.ini", "[Log]\nOutputLog=0\n");
  jigtest::startLog();
  EXPECT_EQ(CAM_CheckShadingCamera(camera), 1);
  EXPECT_TRUE(jigtest::logLines().empty());

  // The guards do not read the setting: only an earlier run switches them on.
  jigtest::writeBeside("Rigkit.ini", "[Log]\nOutputLog=1\n");
  jigtest::startLog();
  CAM_EST_AdjustBlackDiff(camera);
  EXPECT_TRUE(jigtest::logLines().empty());

  CAM_CheckShadingCamera(nullptr);
  jigtest::startLog();
  CAM_EST_AdjustBlackDiff(camera);
  EXPECT_TRUE(jigtest::logged("===== CAM_EST_AdjustBlackDiff =====\n"));

  jigtest::removeBeside("Rigkit.ini");  // a missing file reads as 0
  CAM_CheckShadingCamera(nullptr);
  jigtest::startLog();
  CAM_EST_ResetDiff(camera);
  EXPECT_TRUE(jigtest::logLines().empty());
}

TEST_F(GuardTest, ShadingRunLogsBannerStartAndEnd) {
  jigsdk::Script script;
  script.kind = 0;
  auto* camera = open(script);
  logOn();
  EXPECT_EQ(CAM_CheckShadingCamera(camera), 1);
  const auto lines = jigtest::logLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "===== CAM_CheckShadingCamera =====\n");
  EXPECT_EQ(lines[1], "CJig_CheckShadingCameraControl::Jig_CheckShadingCamera - Start\n");
  EXPECT_EQ(lines.back(), "CJig_CheckShadingCameraControl::Jig_CheckShadingCamera - End:1\n");
}

}  // namespace
