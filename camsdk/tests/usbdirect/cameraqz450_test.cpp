// The QZ450 variant through the exported functions against the simulated
// QZ2USB driver playing a QZ450-CU: its name, its set-up, its sizes, ISO steps
// and model constants, and live view at its own size.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qz420_fixture.h"
#include "usbdirect/cameraqz450.h"

namespace {

using namespace qz420test;

class Qz450Test : public Qz420Test {
 protected:
  void SetUp() override {
    Qz420Test::SetUp();
    Install("[Camera0]\nModel=QZ450-CU\n");
    qz2usb_set_frame_interval(0, 10000);
  }
  int openQz450() {
    camera_ = CAM_CreateCameraEx("QZ450:1", 1);
    if (!camera_) return -1;
    CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
    if (CAM_InitCameraEx(camera_, 0, nullptr) != 1) return -2;
    if (!callbacks_.waitFor(kCAM_INITCAMERAEX)) return -3;
    return callbacks_.of(kCAM_INITCAMERAEX).front().error;
  }
  CCameraQZ450* qz450() { return static_cast<CCameraQZ450*>(static_cast<CCameraCore*>(camera_)); }
};

TEST_F(Qz450Test, NamedAndSetUpAsAQz450) {
  char storage[2][33] = {};
  char* names[2] = {storage[0], storage[1]};
  ASSERT_EQ(CAM_EnumCameraEx(1, names, 2, 33), 1);
  EXPECT_STREQ(names[0], "QZ450:1");
  EXPECT_STREQ(names[1], "");

  ASSERT_EQ(openQz450(), 0);
  // The sensor tap is left as the camera had it; ISO 100 and the QZ450's gains.
  const std::pair<uint16_t, uint32_t> singles[] = {{0x8021, 1},   {0x8036, 256},  {0x803B, 417}, {0x803C, 256},
                                                   {0x803D, 419}, {0x8022, 2448}, {0x8023, 1920}, {0x8024, 4},
                                                   {0x8025, 68}};
  for (const auto& [code, value] : singles) EXPECT_EQ(stored(code)[0], value) << std::hex << code;
  EXPECT_TRUE(writes(0x8021).empty());
  // The measurement square of 2448 x 1920: side 1188 at (630, 366), on the sensor 4 and 68 further.
  for (uint16_t code : {0x8047, 0x8045, 0x8049})
    EXPECT_EQ(stored(code, 4), (std::vector<uint32_t>{1188, 1188, 634, 434})) << std::hex << code;
  int32_t internal = 0;
  ASSERT_EQ(CAM_EST_GetInternalParameterEx(camera_, 1, 0, &internal), 1);
  EXPECT_EQ(internal, 8);
  char prefix[16] = {};
  EXPECT_EQ(qz450()->GetCameraNameFromID("QZ420-CU", prefix, sizeof prefix), 0);
  EXPECT_EQ(qz450()->GetCameraNameFromID("QZ450-CUX", prefix, sizeof prefix), 0);
  EXPECT_EQ(qz450()->GetCameraNameFromID("QZ450-CU", prefix, sizeof prefix), 1);
  EXPECT_STREQ(prefix, "QZ450:");
}

TEST_F(Qz450Test, SizesIsoStepsAndModelConstants) {
  ASSERT_EQ(openQz450(), 0);
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1920, 1440), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_IMAGE_SIZE);
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1224, 960), 1);
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 0);
  EXPECT_EQ(lastError(), kCAM_EXP_INVALID_ISO);
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 400), 1);
  EXPECT_EQ(stored(0x8036)[0], 1024u);
  EXPECT_EQ(stored(0x8034)[0], 2000000u);
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 100), 1);
  EXPECT_EQ(stored(0x8036)[0], 256u);
  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(1)), 1);
  EXPECT_EQ((std::vector<uint32_t>{stored(0x8042)[0], stored(0x805B)[0], stored(0x805C)[0]}),
            (std::vector<uint32_t>{48, 20, 28}));
  double x = 0, y = 0;
  ASSERT_EQ(CAM_GetImagerPixelSizeEx(camera_, 1, 2448, 1920, &x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 8445.6 / 2448);
  EXPECT_DOUBLE_EQ(y, 6624.0 / 1920);
  EXPECT_EQ(qz450()->GetRecordFrameRate(1, 0), 3143u);
  EXPECT_EQ(qz450()->GetRecordFrameRate(0, 1), 3143u);
  EXPECT_EQ(qz450()->GetRecordFrameRate(0, 0), 1500u);
  int32_t size = 0;
  ASSERT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, &size), 1);
  EXPECT_EQ(size, 2456 * 2056 * 2);

  // The white-balance square on the 2456 x 2056 sensor.
  settings("[Log]\nOutputLog=1\n");
  logkit::startCapture();
  std::vector<uint16_t> frame(2456 * 2056, 0x0800);
  const uint16_t* frames[1] = {frame.data()};
  uint32_t means[4] = {};
  ASSERT_EQ(qz450()->GetWBEvaluation(frames, 1, means), 1);
  EXPECT_EQ(std::vector<uint32_t>(means, means + 4), std::vector<uint32_t>(4, 0x800));
  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "CCameraQZ420::GetWBEvaluation EvaArea Left:613 Top:413 Right:1842 Bottom:1642\n"),
            texts.end());
}

TEST_F(Qz450Test, LiveViewAtItsOwnSize) {
  ASSERT_EQ(openQz450(), 0);
  std::vector<uint8_t> buffer(2448 * 1920 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice n = callbacks_.of(kCAM_1FRAMETRANSFEREX).front();
  EXPECT_EQ(n.error, 0);
  EXPECT_EQ(n.width, 2448u);
  EXPECT_EQ(n.height, 1920u);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  // Its sensor tap is never touched, not even by a live start.
  EXPECT_TRUE(writes(0x8021).empty());
  std::vector<uint8_t> still(2448 * 1920 * 3);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).front().error, 0);
}

}  // namespace
