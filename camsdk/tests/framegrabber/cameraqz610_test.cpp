// The QZ610 model object: identity, function-by-state table, the lineage's
// default sequence and the geometry, transfer, look-up-table-mode and timing
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controllers/exposurecontrollerqz610.h"
#include "controllers/blackbalancerqz.h"
#include "framegrabber/cameraqz610.h"
#include "framegrabber/controllerfixture.h"
#include "processing/imageprocesserqz610.h"

namespace {

// The QZ610 with the live and still hooks answered neutrally, its settings in
// reach, and the default sequence's operations recorded.
class QZ610 final : public CCameraQZ610 {
 public:
  int CopySIAImageData(tagE_IMAGETYPE) override { return 1; }
  int RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION*) override { return 1; }
  tagE_IMAGETYPE ResizeSIAImage(tagE_IMAGETYPE type) override { return type; }
  int ExecSIAPatchProcessInCaptureStart() override { return 1; }
  uint32_t TickCount() const override { return now; }

  int SetSIAShiftBitsFor16(int, int32_t bits) override { return step("shift " + std::to_string(bits)); }
  int SetSIAPreCaptureMode(int bSynchronized, tagCAM_SIA_PRECAPTUREMODE mode) override {
    if (!recording) return CCameraQZ610::SetSIAPreCaptureMode(bSynchronized, mode);
    return step("precapture " + std::to_string(mode));
  }
  int SetWBMode(int, tagCAM_WB_MODE mode) override { return step("wb mode " + std::to_string(mode)); }
  int SetWBRegion(int, tagCAM_RECTANGLE_EX* region) override { return step(region ? "wb region" : "wb region none"); }
  int SetWBRGBGain(int, double r, double g, double b) override {
    return step(r == 1.0 && g == 1.0 && b == 1.0 ? "wb gains 1" : "wb gains");
  }
  int SetIPColor(int, tagCAM_IP_COLOR_MODE mode) override { return step("color " + std::to_string(mode)); }
  int SetIPContrastMode(int, tagCAM_IP_CONTRAST_MODE mode) override {
    return step("contrast " + std::to_string(mode));
  }
  int SetIPLuminanceLevel(int, const tagCAM_IP_LEVEL_ADJUST_EX* level) override {
    levels.push_back(*level);
    return level->ch == failingChannel ? 0 : 1;
  }

  int step(const std::string& call) {
    calls.push_back(call);
    return 1;
  }

  using CCameraQZ::m_bSIAPixelShift;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_lHWRevision;
  using CCameraQZ::m_lSIAExpectedCaptureTime;
  using CCameraQZ::m_lSIASingleImageType;
  using CCameraQZ::m_lSIAShiftImageType;
  using CCameraQZ::m_kLVBinningMode;
  using CCameraQZ::m_pCBlackBalancer;
  using CCameraQZ::m_pCExposureController;
  using CCameraQZ::m_pCImageProcesser;
  using CCameraQZ::m_kLVCCDImageType;
  using CCameraQZ::m_kLVImageSize;
  using CCameraQZ::m_kSIABinningMode;
  using CCameraQZ::m_kSIACCDImageType;
  using CCameraQZ::m_kSIAPreCaptureMode;
  using CCameraQZ::m_lLVZoomValue;
  using CCameraQZ::m_lSIAImageSize;

  std::vector<std::string> calls;
  std::vector<tagCAM_IP_LEVEL_ADJUST_EX> levels;
  int failingChannel = -1;
  bool recording = false;  // the default sequence's operations only record
  uint32_t now = 50000;
};

template <class T>
int lastError(T& camera) {
  tagCAM_ERROR last{}, detail{};
  camera.GetDetailError(1, &last, &detail);
  return last;
}

TEST(CameraQZ610, Identity) {
  QZ610 camera;
  char type[32] = {};
  camera.GetTypeID(type, sizeof type);
  EXPECT_STREQ(type, "CCameraQZ610");
  for (int device : {0, 1, 8, 10, 21}) EXPECT_EQ(camera.CheckDeviceID(static_cast<tagCAM_DEVICE_ID>(device)), 1);
  for (int device : {-1, 9, 22}) EXPECT_EQ(camera.CheckDeviceID(static_cast<tagCAM_DEVICE_ID>(device)), 0);
  struct Case {
    const char* id;
    int result;
  };
  for (const Case k : {Case{"QZH610", 1}, Case{"QZA610", 1}, Case{"QZH6100", 0}, Case{"QZH620", 0}}) {
    char name[16] = "untouched";
    EXPECT_EQ(camera.GetCameraNameFromID(k.id, name, sizeof name), k.result) << k.id;
    EXPECT_STREQ(name, k.result ? "QZ610:" : "untouched");
  }
}

TEST(CameraQZ610, FunctionByStateTable) {
  QZ610 camera;
  for (int32_t f = 0; f < 240; ++f) {
    const bool listed = f == 155 || f == 156 || f == 172 || f == 175;
    EXPECT_EQ(camera.GetFuncEnable(f, ID_CAMSTT_CAMINIT), listed ? 1 : 0) << f;
    for (int32_t s = 8; s <= 9; ++s) EXPECT_EQ(camera.GetFuncEnable(f, s), 0) << f << " " << s;
    EXPECT_EQ(camera.GetFuncEnable(f, 10), f == 236 || f == 237 ? 1 : 0) << f;
  }
  struct Case {
    int32_t function;
    std::vector<int32_t> states;
  };
  const Case cases[] = {
      {28, {4}},          {29, {5}},       {66, {4}},          {67, {7}},       {69, {4, 7}},
      {21, {0, 1, 2, 4, 5, 6}}, {34, {1, 2, 4, 6}}, {170, {1}}, {84, {5, 6}},  {160, {2, 4, 5, 6, 7}},
      {77, {4, 5, 6}},    {130, {4, 5}},   {229, {}},          {0, {}},         {186, {4, 5, 6, 7}},
  };
  for (const Case& k : cases)
    for (int32_t s = 0; s <= 10; ++s) {
      const bool allowed = std::find(k.states.begin(), k.states.end(), s) != k.states.end();
      EXPECT_EQ(camera.GetFuncEnable(k.function, s), allowed ? 1 : 0) << k.function << " in " << s;
    }
  EXPECT_EQ(camera.GetFuncEnable(-1, 4), 0);
  EXPECT_EQ(camera.GetFuncEnable(28, 11), 0);
}

TEST(CameraQZ610, DefaultSequenceStopsAtTheFirstFailure) {
  QZ610 camera;
  camera.recording = true;
  ASSERT_EQ(camera.InitDefault(), 1);
  EXPECT_EQ(camera.calls, (std::vector<std::string>{"shift 6", "precapture 0", "wb mode 2", "wb region none",
                                                    "wb gains 1", "color 0", "contrast 1"}));
  ASSERT_EQ(camera.levels.size(), 4u);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(camera.levels[ch].ch, ch);
    EXPECT_EQ(camera.levels[ch].InHilight, 2047);
    EXPECT_EQ(camera.levels[ch].OutHilight, 1023);
    EXPECT_EQ(camera.levels[ch].Gamma, 1.0);
  }
  QZ610 failing;
  failing.recording = true;
  failing.failingChannel = 1;
  EXPECT_EQ(failing.InitDefault(), 0);
  EXPECT_EQ(failing.levels.size(), 2u);  // channels 2 and 3 untouched
}

TEST(CameraQZ610, FixedAnswers) {
  QZ610 camera;
  tagCAM_EXP_GAINED_EXPOSURE_MODE gained = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(7);
  EXPECT_EQ(camera.GetEXPGainedExposureMode(1, &gained), 1);
  EXPECT_EQ(gained, 0);
  tagCAM_EXP_CCD_SENSITIVITY_MODE sensitivity = static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(7);
  EXPECT_EQ(camera.GetEXPCCDSensitivityMode(1, &sensitivity), 0);
  EXPECT_EQ(sensitivity, 0);
  tagCAM_ERROR last{}, detail{};
  camera.GetDetailError(1, &last, &detail);
  EXPECT_EQ(last, 10);
  EXPECT_EQ(detail, 1000);
  EXPECT_EQ(camera.SetBytesAChannel(2), 0);
  EXPECT_EQ(camera.GetLVPassCount(5), 5);
  EXPECT_EQ(camera.CheckColorAndBytesAChannel(0, 2), 1);
}

TEST(CameraQZ610, TransferTable) {
  QZ610 camera;
  struct Case {
    int type;
    long width, lines, packet, count;
  };
  for (const Case k : {Case{1, 340, 256, 348160, 1}, Case{2, 680, 512, 1392640, 1}, Case{3, 1360, 512, 2785280, 2},
                       Case{4, 680, 1536, 4177920, 3}, Case{5, 1360, 768, 4177920, 12},
                       Case{29, 1434, 525, 3011400, 2}, Case{30, 1434, 630, 3613680, 15}, Case{0, 0, 0, 0, 0},
                       Case{12, 0, 0, 0, 0}}) {
    const auto t = static_cast<tagE_IMAGETYPE>(k.type);
    long w = -1, l = -1, p = -1, c = -1;
    camera.GetLvTransData(t, &w, &l, &p, &c);
    EXPECT_EQ(w, k.width) << k.type;
    EXPECT_EQ(l, k.lines);
    EXPECT_EQ(p, k.packet);
    EXPECT_EQ(c, k.count);
    EXPECT_EQ(p, w * l * 4);
    EXPECT_EQ(camera.GetLvTransSizeXPixel(t), k.width);
    EXPECT_EQ(camera.GetLvDMALineSize(t), k.lines);
    EXPECT_EQ(camera.GetSIAPacketSize(t), k.packet);
    EXPECT_EQ(camera.GetSIATotalTransNum(t), k.count);
    EXPECT_LE(p, 0x550000);  // every packet fits the default transfer buffer
  }
}

TEST(CameraQZ610, SizesAndCombinations) {
  QZ610 camera;
  struct Still {
    long width, height;
    int id;
  };
  for (const Still k : {Still{340, 256, 0}, Still{4080, 3072, 4}, Still{4140, 3096, 6}, Still{2070, 1548, 5},
                        Still{1360, 1023, 18}}) {
    EXPECT_EQ(camera.GetSIAImageSizeID(k.width, k.height), k.id) << k.width << "x" << k.height;
    EXPECT_EQ(camera.CheckSIAImageSize(k.width, k.height), k.id != 18);
  }
  EXPECT_EQ(camera.GetSIAImageSizeValueFW(static_cast<tagCAM_SIA_IMAGE_SIZE>(6)), 3);
  EXPECT_EQ(camera.GetSIAImageSizeValueFW(static_cast<tagCAM_SIA_IMAGE_SIZE>(5)), 2);
  long w = 0, h = 0;
  EXPECT_EQ(camera.GetSIAImageSizeAcceptable(0, static_cast<tagCAM_SIA_IMAGE_SIZE>(5), &w, &h), 0);
  EXPECT_EQ(w, 0);
  ASSERT_EQ(camera.GetSIAImageSizeAcceptable(0, static_cast<tagCAM_SIA_IMAGE_SIZE>(3), &w, &h), 1);
  EXPECT_EQ(w, 2040);
  EXPECT_EQ(h, 1536);
  EXPECT_EQ(camera.GetLVImageSizeID(1360, 1024), 1);
  EXPECT_EQ(camera.GetLVImageSizeID(340, 256), 3);
  EXPECT_EQ(camera.GetLVImageSizeID(1360, 1023), 9);
  EXPECT_EQ(camera.CheckLVImageSize(1360, 1023), 0);
  struct Pair {
    long binning;
    int size, enabled;
  };
  for (const Pair k : {Pair{2, 2, 0}, Pair{2, 3, 1}, Pair{1, 3, 0}, Pair{0, 1, 1}, Pair{3, 0, 0}, Pair{-1, 0, 0}})
    EXPECT_EQ(camera.GetLVBinningSizeEnable(k.binning, static_cast<tagCAM_LV_IMAGE_SIZE>(k.size)), k.enabled)
        << k.binning << " " << k.size;
  EXPECT_EQ(camera.GetLVZoomBinningEnable(ZOOM_RATE_1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 1);
  EXPECT_EQ(camera.GetLVZoomBinningEnable(ZOOM_RATE_8, static_cast<tagCAM_LV_BINNING_MODE>(1)), 0);
  EXPECT_EQ(camera.GetSIABinningSizeEnable(2, static_cast<tagCAM_SIA_IMAGE_SIZE>(1)), 0);
  EXPECT_EQ(camera.GetSIABinningSizeEnable(0, static_cast<tagCAM_SIA_IMAGE_SIZE>(6)), 1);
  EXPECT_EQ(camera.IsOutsideLVBinningModeParam(-1), 1);
  EXPECT_EQ(camera.IsOutsideSIAPreCaptureModeParam(2), 1);
  tagCAM_SIA_CCD_IMAGE_TYPE ccd = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(9);
  EXPECT_EQ(camera.GetSIACCDImageTypeValue(3, &ccd), 0);
  EXPECT_EQ(ccd, 9);
}

TEST(CameraQZ610, ImageTypeChoice) {
  QZ610 camera;
  tagE_IMAGETYPE type{};
  ASSERT_EQ(camera.SelectLVImageTypeID(&type), 1);
  EXPECT_EQ(type, ID_IMGTYP_NORMAL);
  camera.m_kLVImageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(1);
  camera.SelectLVImageTypeID(&type);
  EXPECT_EQ(type, ID_IMGTYP_FULL);
  camera.m_lLVZoomValue = ZOOM_RATE_2;
  camera.SelectLVImageTypeID(&type);
  EXPECT_EQ(type, ID_IMGTYP_NORMAL);
  camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(2);
  camera.SelectLVImageTypeID(&type);
  EXPECT_EQ(type, ID_IMGTYP_HALF);
  camera.m_kLVCCDImageType = kCAM_LV_CCD_IMAGE_BAYER;
  camera.SelectLVImageTypeID(&type);
  EXPECT_EQ(type, ID_IMGTYP_BAYER);

  struct Still {
    int size, precapture, binning, ccd;
    int single;  // 0: none
    int shift;   // 0: none
  };
  for (const Still k : {Still{1, 1, 0, 0, 2, 0}, Still{0, 1, 0, 0, 3, 0}, Still{0, 0, 2, 0, 1, 0},
                        Still{2, 0, 0, 0, 3, 0}, Still{3, 0, 0, 0, 0, 4}, Still{4, 0, 0, 0, 0, 5},
                        Still{4, 0, 0, 1, 29, 0}, Still{4, 0, 0, 2, 0, 30}}) {
    camera.m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(k.size);
    camera.m_kSIAPreCaptureMode = k.precapture;
    camera.m_kSIABinningMode = k.binning;
    camera.m_kSIACCDImageType = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(k.ccd);
    type = static_cast<tagE_IMAGETYPE>(-1);
    EXPECT_EQ(camera.SelectSIASingleImageTypeID(&type), k.single != 0) << k.size << " " << k.ccd;
    if (k.single) {
      EXPECT_EQ(type, k.single);
    }
    type = static_cast<tagE_IMAGETYPE>(-1);
    EXPECT_EQ(camera.SelectSIAShiftImageTypeID(&type), k.shift != 0) << k.size << " " << k.ccd;
    if (k.shift) {
      EXPECT_EQ(type, k.shift);
    }
    EXPECT_EQ(camera.m_bSIAPixelShift, k.shift == 4 || k.shift == 5 ? 1 : 0);
    EXPECT_EQ(camera.IsSIAShiftImage(), k.shift != 0 || (k.ccd == 0 && k.size > 2) ? 1 : 0);
  }
}

TEST(CameraQZ610, LookUpTableModesFrameRatesAndCaptureTimes) {
  QZ610 camera;
  for (int32_t mode = 0; mode <= 12; ++mode) {
    const int sfl = mode == 2 || mode == 5 || mode == 6 || mode == 8;
    for (int32_t binning = 0; binning <= 3; ++binning) {
      EXPECT_EQ(camera.GetIPLUTModeForLV(1, binning, mode), sfl) << mode;
      EXPECT_EQ(camera.GetIPLUTModeForLV(0, binning, mode), binning == 0 ? sfl : (mode <= 8 ? 1 : 0));
    }
  }
  EXPECT_EQ(CCameraQZ610::LUTModeForSIA(0, 0), 0);
  EXPECT_EQ(CCameraQZ610::LUTModeForSIA(0, 2), 1);
  EXPECT_EQ(CCameraQZ610::LUTModeForSIA(1, 2), 0);
  struct Rate {
    long width;
    int binning;
    uint32_t fps;
  };
  for (const Rate k : {Rate{680, 1, 29}, Rate{680, 2, 57}, Rate{1360, 3, 8}, Rate{1360, 0, 8}, Rate{680, 0, 15}}) {
    uint32_t fps = 0;
    ASSERT_EQ(camera.GetRECFrameRate(k.width, static_cast<tagCAM_REC_BINNING_MODE>(k.binning), &fps), 1);
    EXPECT_EQ(fps, k.fps) << k.width << " " << k.binning;
  }
  EXPECT_EQ(camera.GetRECFrameRate(680, static_cast<tagCAM_REC_BINNING_MODE>(0), nullptr), 0);
  struct Time {
    long hw, binning;
    int type;
    long ms;
  };
  for (const Time k : {Time{0, 0, 5, 2310}, Time{1, 0, 4, 1430}, Time{0, 2, 1, 150}, Time{1, 1, 30, 2640},
                       Time{2, 0, 2, 0}, Time{0, 3, 29, 0}, Time{0, 1, 3, 0}})
    EXPECT_EQ(CCameraQZ610::SIACorrectTime(k.hw, k.binning, static_cast<tagE_IMAGETYPE>(k.type)), k.ms)
        << k.hw << " " << k.binning << " " << k.type;
  camera.m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(4);
  EXPECT_EQ(camera.GetSIACorrectTime(), 2250);  // a new head (version 1), SHIFT_NORMAL
}

TEST(CameraQZ610, CaptureProgressClock) {
  struct Case {
    int size, hwRevision;
    tagCAM_RATIONAL speed;
    long expected;
  };
  // 1/100 s pixel shift on a "V01.01" head: (66.67 + 66.67) x 9 + 133.33 + 2310.
  for (const Case k : {Case{4, 0, {1, 100}, 3643}, Case{1, 1, {1, 1000}, 133 + 270}, Case{1, 1, {2, 1}, 2067 + 270}}) {
    QZ610 camera;
    CExposureControllerQZ610 exposure(nullptr);
    ASSERT_EQ(exposure.SetMode(1, kCAM_EXP_MANUAL), 1);
    tagCAM_RATIONAL speed = k.speed;
    ASSERT_EQ(exposure.SetManualShutterSpeed(1, &speed), 1);
    camera.m_pCExposureController = &exposure;
    camera.m_lHWRevision = k.hwRevision;
    camera.m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(k.size);
    camera.m_lSIAShiftImageType = ID_IMGTYP_SHIFT_NORMAL;
    camera.m_lSIASingleImageType = ID_IMGTYP_NORMAL;
    ASSERT_EQ(camera.StartSIACaptureProgressTime(), 1);
    EXPECT_EQ(camera.m_lSIAExpectedCaptureTime, k.expected) << k.size;
    camera.m_lCurrentState = ID_CAMSTT_CAPTURE;
    int32_t percent = -1, done = -1, planned = -1;
    camera.now += static_cast<uint32_t>(k.expected / 2);
    ASSERT_EQ(camera.GetSIACaptureProgress(1, &percent, &done, &planned), 1);
    EXPECT_NEAR(percent, 50, 1);
    EXPECT_EQ(planned, 1);
    camera.now += static_cast<uint32_t>(k.expected * 2);  // longer than expected
    ASSERT_EQ(camera.GetSIACaptureProgress(1, &percent, &done, &planned), 1);
    EXPECT_EQ(percent, 99);
    ASSERT_EQ(camera.EndSIACaptureProgressTime(), 1);
    camera.m_lCurrentState = ID_CAMSTT_IDLE;
    ASSERT_EQ(camera.GetSIACaptureProgress(1, &percent, &done, &planned), 1);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(camera.GetSIACaptureProgress(0, &percent, &done, &planned), 0);
    EXPECT_EQ(lastError(camera), 7);
    camera.m_pCExposureController = nullptr;
  }
}

TEST(CameraQZ610, ControlOperations) {
  QZ610 camera;
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  EXPECT_EQ(camera.SetEXPGainedExposureMode(0, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(0)), 1);
  EXPECT_EQ(camera.SetEXPGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(1)), 0);
  EXPECT_EQ(lastError(camera), 39);
  struct Case {
    int sync, mode, result, error;
  };
  for (const Case k : {Case{1, 2, 0, 87}, Case{0, 1, 0, 7}, Case{1, 1, 1, 0}, Case{1, -1, 0, 87}}) {
    EXPECT_EQ(camera.SetSIAPreCaptureMode(k.sync, static_cast<tagCAM_SIA_PRECAPTUREMODE>(k.mode)), k.result);
    if (!k.result) {
      EXPECT_EQ(lastError(camera), k.error) << k.mode;
    }
  }
  tagCAM_SIA_PRECAPTUREMODE mode{};
  ASSERT_EQ(camera.GetSIAPreCaptureMode(1, &mode), 1);
  EXPECT_EQ(mode, 1);
  double temperature = 0;
  EXPECT_EQ(camera.GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(0), &temperature), 0);
  EXPECT_EQ(lastError(camera), 140);
  EXPECT_EQ(camera.GetTemperature(1, static_cast<tagCAM_TEMPERATURE_TYPE_EX>(0), nullptr), 0);
  EXPECT_EQ(lastError(camera), 2);
  camera.m_lCurrentState = ID_CAMSTT_CAPTURE;  // not allowed while capturing
  EXPECT_EQ(camera.SetSIAPreCaptureMode(1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(0)), 0);
  EXPECT_EQ(lastError(camera), 4);
}

TEST(CameraQZ610, MasksStayInsideTheImage) {
  QZ610 camera;
  std::vector<uint32_t> image(8 * 6, 0xFFFFFFFF);
  ASSERT_EQ(camera.MaskTopAndBottomOfLVImageData(image.data(), 8, 6, 2), 1);
  for (int row = 0; row < 6; ++row)
    EXPECT_EQ(image[static_cast<size_t>(row) * 8 + 3], row < 2 || row >= 4 ? 0u : 0xFFFFFFFFu) << row;
  std::fill(image.begin(), image.end(), 0xFFFFFFFF);
  EXPECT_EQ(camera.MaskTopAndBottomOfSIAImageData(image.data(), 8, 6, 4), 0);  // would overlap
  EXPECT_EQ(lastError(camera), 73);
  EXPECT_EQ(camera.MaskTopAndBottomOfLVImageData(image.data(), 8, 6, -1), 0);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0u), 0);
}

class CameraQZ610Parts : public fgtest::ControllerFixture {};

TEST_F(CameraQZ610Parts, LiveStartSetsTheTableModeAndResetsTheExposedStatus) {
  QZ610 camera;
  EXPECT_EQ(camera.ExecLVPatchProcessInMovieStart(), 0);  // no parts
  EXPECT_EQ(lastError(camera), 6);
  CExposureControllerQZ610 exposure(parts);
  CBlackBalancerQZ black(parts, 2);
  CImageProcesserQZ610 processer(parts);
  camera.m_pCExposureController = &exposure;
  camera.m_pCBlackBalancer = &black;
  camera.m_pCImageProcesser = &processer;
  struct Case {
    tagCAM_EXP_MODE mode;
    int hwRevision, binning, lutMode;
  };
  for (const Case k : {Case{kCAM_EXP_AE_SFL, 1, 0, 1}, Case{kCAM_EXP_AE_NORMAL, 1, 0, 0},
                       Case{kCAM_EXP_AE_NORMAL, 0, 1, 1}}) {
    ASSERT_EQ(exposure.SetMode(1, k.mode), 1);
    camera.m_lHWRevision = k.hwRevision;
    camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(k.binning);
    ASSERT_EQ(camera.ExecLVPatchProcessInMovieStart(), 1) << lastError(camera);
    EXPECT_EQ(processer.LUTMode(), k.lutMode) << k.mode << " " << k.hwRevision << " " << k.binning;
    tagCAM_AE_STATUS status{};
    ASSERT_EQ(exposure.GetExposedStatus(1, &status), 1);
    EXPECT_EQ(status, 3);
  }
  camera.m_pCExposureController = nullptr;
  camera.m_pCBlackBalancer = nullptr;
  camera.m_pCImageProcesser = nullptr;
}

}  // namespace
