// The capture control's counts, called directly.
#include <gtest/gtest.h>

#include "cameracapture.h"
#include "camsdk/camapi.h"
#include "jigsdk.h"

namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jigsdk::Script script;
    script.settings = {{"Width", 640}, {"Iso", 800}, {"ExpMode", 0}};
    jigsdk::install(script);
    camera_ = CAM_CreateCameraEx(script.name.c_str(), 1);
    ASSERT_NE(camera_, nullptr);
  }
  void TearDown() override {
    if (camera_ != nullptr) CAM_DeleteCameraEx(camera_, 1);
  }
  CAM_HANDLE camera_ = nullptr;
};

TEST_F(CaptureTest, CountZeroTouchesNothing) {
  CJig_QZ640GetCameraCapture capture;
  EXPECT_EQ(capture.CaptureFrames(camera_, 0, nullptr), 1);
  EXPECT_TRUE(jigsdk::calls().empty());
}

TEST_F(CaptureTest, BlackFramesOfCountZeroStillApplyAndRestoreTheSettings) {
  CJig_QZ640GetCameraCapture capture;
  EXPECT_EQ(capture.CaptureBlackFrames(camera_, 0, nullptr, nullptr, nullptr, 10), 1);
  const auto calls = jigsdk::calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSIAImageSizeAndMode(1600, 1200, 0)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetEXPManualShutterSpeed(2, 1)"), calls.end());
  EXPECT_EQ(jigsdk::setting("Width"), 640);
  EXPECT_EQ(jigsdk::setting("Iso"), 800);
  EXPECT_EQ(jigsdk::stillsTaken(), 0);
}

}  // namespace
