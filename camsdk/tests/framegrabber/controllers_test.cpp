// The frame-grabber feature controllers: coordinate converters, white and
// black balancers and focus indicators, against a recording board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "controllers/blackbalancerqz.h"
#include "controllers/blackbalancerqz640.h"
#include "controllers/coordinatesconverterqz610.h"
#include "controllers/coordinatesconverterqz630.h"
#include "controllers/coordinatesconverterqz640.h"
#include "controllers/coordinatesconverterqz810.h"
#include "controllers/focusindicatorqz.h"
#include "controllers/focusindicatorqz630.h"
#include "controllers/focusindicatorqz640.h"
#include "controllers/whitebalancerqz610.h"
#include "controllers/whitebalancerqz630.h"
#include "controllers/whitebalancerqz640.h"
#include "controllers/whitebalancerqz810.h"
#include "entry/errorconverterqz.h"
#include "framegrabber/controllerfixture.h"
#include "framegrabber/recordingboard.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using fgtest::RecordingBoard;

// Records compared and printed in failures (the global namespace, where they live).
inline bool operator==(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const tagCAM_RECTANGLE_EX& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline bool operator==(const tagCAM_CCD_REGION& a, const tagCAM_CCD_REGION& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline std::ostream& operator<<(std::ostream& os, const tagCAM_CCD_REGION& r) {
  return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

template <class T>
int lastError(T& part) {
  tagCAM_ERROR last{}, detail{};
  part.GetDetailError(&last, &detail);
  EXPECT_EQ(detail, 1000);
  return last;
}

// ---- coordinate converters --------------------------------------------------------------------

TEST(CoordinatesConverter, QZ610LiveToSensorAndBack) {
  CCoordinatesConverterQZ610 c;
  struct Case {
    tagCAM_RECTANGLE_EX live;
    int orientation, noOrientation, ok;
    tagCAM_CCD_REGION sensor;
  };
  const Case cases[] = {
      {{0, 0, 679, 511}, 0, 0, 1, {0, 0, 1360, 1024}},
      {{0, 0, 680, 511}, 0, 0, 0, {}},           // one column too many
      {{0, 0, 9, 9}, 1, 0, 1, {0, 1004, 20, 20}},  // non-oriented y 502
      {{0, 0, 9, 9}, 1, 1, 1, {0, 0, 20, 20}},
      {{0, 0, 9, 9}, 3, 0, 1, {1340, 1004, 20, 20}},
  };
  for (const auto& k : cases) {
    c.SetLVOrientation(static_cast<tagCAM_IP_ORIENTATION>(k.orientation));
    tagCAM_CCD_REGION sensor{-1, -1, -1, -1};
    EXPECT_EQ(c.ConvertToCCDCoordinates(&k.live, &sensor, k.noOrientation), k.ok) << k.live;
    if (!k.ok) {
      EXPECT_EQ(sensor, (tagCAM_CCD_REGION{-1, -1, -1, -1}));
      continue;
    }
    EXPECT_EQ(sensor, k.sensor) << k.live;
    tagCAM_RECTANGLE_EX back{};
    EXPECT_EQ(c.ConvertToMovieCoordinates(&sensor, &back, k.noOrientation), 1);
    EXPECT_EQ(back, k.live);
  }
  // The way back truncates: sensor x 3 at half scale is live x 1.
  c.SetLVOrientation({});
  const tagCAM_CCD_REGION odd{3, 0, 2, 2};
  tagCAM_RECTANGLE_EX live{};
  c.ConvertToMovieCoordinates(&odd, &live, 0);
  EXPECT_EQ(live.left, 1);
}

TEST(CoordinatesConverter, FullRegionRegionsOfAnEarlierConditionAndTrimming) {
  CCoordinatesConverterQZ610 c;
  c.SetLVZoom(340, 256, ZOOM_RATE_2);
  tagCAM_RECTANGLE_EX full{};
  c.GetMovieFullRegion(&full);
  EXPECT_EQ(full, (tagCAM_RECTANGLE_EX{-340, -256, 1019, 767}));

  // From size 1 (coefficient 1.0) to the current size 0 (0.5) at equal zoom: halved, position down, size up.
  c.SetLVZoom(0, 0, ZOOM_RATE_1);
  tagCAM_LV_CONDITION before{};
  before.width = 1360;
  before.height = 1024;
  before.imageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(1);
  tagCAM_RECTANGLE_EX in{11, 21, 13, 23}, out{};
  c.ConvertRegionInCurrentLVCondition(&before, &in, &out, 0);
  EXPECT_EQ(out, (tagCAM_RECTANGLE_EX{5, 10, 6, 11}));

  // The QZ630 trims the two largest still sizes at a shifted origin, signed by the orientation.
  struct Case {
    int still, orientation, dx, dy;
  };
  for (const Case k : {Case{4, 0, 30, 12}, Case{4, 3, -30, -12}, Case{3, 1, 15, -6}, Case{2, 0, 0, 0}}) {
    CCoordinatesConverterQZ610 plain;
    CCoordinatesConverterQZ630 shifted;
    for (CCoordinatesConverterQZ* conv : {static_cast<CCoordinatesConverterQZ*>(&plain),
                                          static_cast<CCoordinatesConverterQZ*>(&shifted)}) {
      conv->SetSIAImageSize(static_cast<tagCAM_SIA_IMAGE_SIZE>(k.still));
      conv->SetLVOrientation(static_cast<tagCAM_IP_ORIENTATION>(k.orientation));
    }
    const tagCAM_RECTANGLE_EX region{10, 20, 109, 69};
    tagCAM_RECTANGLE_EX a{}, b{};
    plain.ConvertTrimmingRegion(&region, &a, 0);
    shifted.ConvertTrimmingRegion(&region, &b, 0);
    EXPECT_EQ(b, (tagCAM_RECTANGLE_EX{a.left + k.dx, a.top + k.dy, a.right + k.dx, a.bottom + k.dy}))
        << k.still << "/" << k.orientation;
  }
}

TEST(CoordinatesConverter, RatesAndBinningOutsideTheTablesCountAsZero) {
  CCoordinatesConverterQZ610 qz610;
  const auto base = qz610.GetCCDCoordinatesConv({}, ZOOM_RATE_1, {});
  for (int rate : {4, 7, -1}) {
    const auto c = qz610.GetCCDCoordinatesConv({}, static_cast<tagCAM_LV_ZOOM_RATE_VALUE>(rate), {});
    EXPECT_EQ(c.xNumerator, base.xNumerator);
    EXPECT_EQ(c.xDenominator, base.xDenominator);
    EXPECT_DOUBLE_EQ(qz610.GetLVZoomRateCoef(static_cast<tagCAM_LV_ZOOM_RATE_VALUE>(rate)), 1.0);
  }
  CCoordinatesConverterQZ810 qz810;
  const auto b0 = qz810.GetCCDCoordinatesConv(static_cast<tagCAM_LV_IMAGE_SIZE>(1), ZOOM_RATE_1, {});
  for (int binning : {3, 9, -2}) {
    const auto c = qz810.GetCCDCoordinatesConv(static_cast<tagCAM_LV_IMAGE_SIZE>(1), ZOOM_RATE_1,
                                               static_cast<tagCAM_LV_BINNING_MODE>(binning));
    EXPECT_EQ(c.yNumerator, b0.yNumerator);
    EXPECT_EQ(c.yDenominator, b0.yDenominator);
  }
  // The QZ640 trims the same at every zoom rate; the QZ810 binning 2 divides y by 4.
  CCoordinatesConverterQZ640 qz640;
  for (int rate = 0; rate < 4; ++rate) {
    const auto t = qz640.GetTrimmingRegionConv(static_cast<tagCAM_LV_ZOOM_RATE_VALUE>(rate),
                                               static_cast<tagCAM_LV_IMAGE_SIZE>(4), static_cast<tagCAM_SIA_IMAGE_SIZE>(11));
    EXPECT_DOUBLE_EQ(t.scale, 4.0);
  }
  const auto c2 = qz810.GetCCDCoordinatesConv(static_cast<tagCAM_LV_IMAGE_SIZE>(0), ZOOM_RATE_1,
                                              static_cast<tagCAM_LV_BINNING_MODE>(2));
  EXPECT_EQ(c2.xNumerator, 2u);
  EXPECT_EQ(c2.yNumerator * 2, c2.yDenominator);
}

// ---- controllers over a recording board --------------------------------------------------------

class Controllers : public fgtest::ControllerFixture {};

// Runs a started calibration through `requests` frame requests and a frame.
template <class Balancer>
std::pair<int, int32_t> frameAfter(Balancer& b, int requests) {
  for (int i = 0; i < requests; ++i) b.NotifyCalibrationRequestAcceptance();
  int32_t ended = -1;
  const int result = b.ExecCalibrationProcess(&ended);
  return {result, ended};
}

TEST_F(Controllers, WhiteGainsAreWordsInSteps) {
  CWhiteBalancerQZ610 wb(parts, 2);
  ASSERT_EQ(wb.SetRGBGain(1, 5.0, 0.1, 1.0), 1);
  EXPECT_EQ(board->LastWrite(37), (std::vector<uint16_t>{0x0500, 0x000D, 0x0100}));
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(wb.GetRGBGain(1, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, 5.0);
  EXPECT_DOUBLE_EQ(g, 0.1015625);
  EXPECT_DOUBLE_EQ(b, 1.0);
  EXPECT_EQ(wb.SetRGBGain(1, 5.01, 1, 1), 0);
  EXPECT_EQ(lastError(wb), 51);
  EXPECT_EQ(board->Writes(37).size(), 1u);
  EXPECT_EQ(wb.SetRGBGain(0, 1, 1, 1), 0);
  EXPECT_EQ(lastError(wb), 7);

  struct ModeCase {
    int mode, result, error;
  };
  for (const ModeCase k : {ModeCase{2, 1, 0}, ModeCase{0, 0, 52}, ModeCase{1, 0, 52}, ModeCase{3, 0, 49},
                           ModeCase{-1, 0, 49}}) {
    EXPECT_EQ(wb.SetMode(1, static_cast<tagCAM_WB_MODE>(k.mode)), k.result) << k.mode;
    if (!k.result) {
      EXPECT_EQ(lastError(wb), k.error) << k.mode;
    }
  }
}

TEST_F(Controllers, WhiteCalibrationAcceptsAfterItsCountAndMeasuresTheHead) {
  CWhiteBalancerQZ610 wb(parts, 2);
  board->SetRead(36, {100, 200, 50, 0});
  ASSERT_EQ(wb.CalibrateBalance(0), 1);
  EXPECT_EQ(wb.SetRGBGain(1, 1, 1, 1), 0);  // refused while calibrating
  EXPECT_EQ(lastError(wb), 4);
  double r = 0;
  EXPECT_EQ(wb.GetRGBGain(1, &r, nullptr, nullptr), 1);
  EXPECT_EQ(frameAfter(wb, 0), std::make_pair(1, 0));
  EXPECT_EQ(frameAfter(wb, 1), std::make_pair(1, 0));  // first request: not yet accepted
  EXPECT_EQ(frameAfter(wb, 1), std::make_pair(1, 1));  // first frame after the second request
  EXPECT_EQ(board->LastWrite(37), (std::vector<uint16_t>{0x0200, 0x0100, 0x0400}));
  EXPECT_EQ(frameAfter(wb, 1), std::make_pair(1, 0));  // idle again

  board->SetRead(36, {0, 200, 50, 0});
  wb.CalibrateBalance(0);
  EXPECT_EQ(frameAfter(wb, 2), std::make_pair(0, 1));
  EXPECT_EQ(lastError(wb), 47);
}

TEST_F(Controllers, WhiteCalibrationTimeOutEndsItWith48) {
  CWhiteBalancerQZ610 wb(parts, 2);
  wb.SetTimeout(20);
  ASSERT_EQ(wb.CalibrateBalance(0), 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(frameAfter(wb, 2), std::make_pair(0, 1));  // the time-out wins over the accepted request
  EXPECT_EQ(lastError(wb), 48);
  EXPECT_TRUE(board->Writes(37).empty());
}

TEST_F(Controllers, SynchronousCalibrationEndsWithTheSignalOrTheStop) {
  CWhiteBalancerQZ610 wb(parts, 0);
  CBlackBalancerQZ bb(parts, 0);
  board->SetRead(36, {100, 100, 100, 0});
  board->SetRead(42, {16, 0});
  board->SetRead(43, {20, 24, 22, 0});
  struct Case {
    CBalancerCalibration* signal;
    std::function<int()> calibrate, stop, frame;
    std::function<bool()> calibrating;
    int stoppedError;
  };
  const Case cases[] = {
      {&wb, [&] { return wb.CalibrateBalance(1); }, [&] { return wb.StopCalibration(); },
       [&] { return frameAfter(wb, 1).second; }, [&] { return wb.SetMode(1, static_cast<tagCAM_WB_MODE>(2)) == 0; },
       48},
      {&bb, [&] { return bb.CalibrateBalance(1); }, [&] { return bb.StopCalibration(); },
       [&] { return frameAfter(bb, 1).second; }, [&] { return bb.SetMode(1, tagCAM_BB_MODE{}) == 0; }, 54},
  };
  for (const auto& k : cases) {
    for (bool stopped : {true, false}) {
      std::atomic<int> result{-1};
      std::thread caller([&] { result = k.calibrate(); });
      while (!k.calibrating()) std::this_thread::sleep_for(5ms);
      if (stopped) {
        k.stop();  // the live view stopped
      } else {
        EXPECT_EQ(k.frame(), 1);
        k.signal->SignalCalibrateEvent();  // the camera's completion signal
      }
      caller.join();
      EXPECT_EQ(result, stopped ? 0 : 1);
      if (stopped) {
        tagCAM_ERROR last{};
        if (k.signal == &wb) wb.GetLastError(&last);
        else bb.GetLastError(&last);
        EXPECT_EQ(last, k.stoppedError);
      }
    }
  }
  EXPECT_EQ(wb.CalibrateBalance(2), 0);
  EXPECT_EQ(lastError(wb), 7);
}

TEST_F(Controllers, WhiteMeasurementsFromImageInformation) {
  CAM_IMAGE_INFO info{};
  info.WBR = 1000;
  info.WBGR = 1000;
  info.WBGB = 1002;
  info.WBB = 500;
  CWhiteBalancerQZ630 wb(parts, &info, 3);
  tagCAM_AREA_AVE_EX ave{};
  ASSERT_EQ(wb.AvePixels(1, &ave), 1);
  EXPECT_EQ(std::make_tuple(ave.red, ave.green, ave.blue), std::make_tuple(254, 254, 127));
  ASSERT_EQ(wb.CalibrateBalance(0), 1);
  EXPECT_EQ(frameAfter(wb, 3), std::make_pair(1, 1));
  EXPECT_EQ(board->LastWrite(37), (std::vector<uint16_t>{0x0100, 0x0100, 0x0200}));

  CAM_IMAGE_INFO_CIF3 cif3{};
  CWhiteBalancerQZ640 wb640(parts, &cif3, 3);
  ASSERT_EQ(wb640.CalibrateBalance(0), 1);
  EXPECT_EQ(frameAfter(wb640, 3), std::make_pair(0, 1));  // all four zero
  EXPECT_EQ(lastError(wb640), 47);

  // The QZ640 writes an unchanged area once; SetRegion2 writes every time.
  tagCAM_RECTANGLE_EX region{0, 0, 99, 99};
  ASSERT_EQ(wb640.SetRegion(1, &region), 1);
  ASSERT_EQ(wb640.SetRegion(1, &region), 1);
  EXPECT_EQ(board->Writes(34).size(), 1u);
  ASSERT_EQ(wb640.SetRegion2(1, &region), 1);
  ASSERT_EQ(wb640.SetRegion(1, &region), 1);
  EXPECT_EQ(board->Writes(34).size(), 2u);

  CWhiteBalancerQZ810 second(parts, &cif3, 1);
  double g = 0;
  tagCAM_WB_MODE mode{};
  EXPECT_EQ(second.GetRGBGain(1, &g, &g, &g), 0);
  EXPECT_EQ(lastError(second), 10);
  EXPECT_EQ(second.GetMode(1, &mode), 0);
  EXPECT_EQ(second.CalibrateBalance(0), 0);
  CWhiteBalancerQZ810 first(parts, &cif3, 0);
  EXPECT_EQ(first.GetMode(1, &mode), 1);
  EXPECT_EQ(mode, 2);
}

TEST_F(Controllers, WhiteRegionsAreCheckedAgainstTheSensor) {
  CWhiteBalancerQZ610 wb(parts, 2);
  tagCAM_RECTANGLE_EX outside{0, 0, 680, 511};
  EXPECT_EQ(wb.SetRegion(1, &outside), 0);
  EXPECT_EQ(lastError(wb), 50);
  EXPECT_TRUE(board->Writes(34).empty());
  ASSERT_EQ(wb.SetRegion(1, nullptr), 1);  // the whole live region
  EXPECT_EQ(board->LastWrite(34), (std::vector<uint16_t>{0, 0, 1360, 1024}));
  // A region read back after the live image halved is halved too.
  tagCAM_RECTANGLE_EX region{100, 100, 199, 199}, back{};
  ASSERT_EQ(wb.SetRegion(1, &region), 1);
  converter.SetLVImageSize(340, 256, static_cast<tagCAM_LV_IMAGE_SIZE>(3));
  ASSERT_EQ(wb.GetRegion(1, &back), 1);
  EXPECT_EQ(back, (tagCAM_RECTANGLE_EX{50, 50, 99, 99}));
}

TEST_F(Controllers, BlackOffsetsModesAndCorrection) {
  CBlackBalancerQZ bb(parts, 2);
  EXPECT_EQ(bb.SetMode(1, tagCAM_BB_MODE{}), 1);
  EXPECT_EQ(bb.SetMode(1, static_cast<tagCAM_BB_MODE>(1)), 0);
  EXPECT_EQ(lastError(bb), 55);
  EXPECT_EQ(bb.SetMode(0, tagCAM_BB_MODE{}), 0);
  EXPECT_EQ(lastError(bb), 7);

  ASSERT_EQ(bb.SetRGBOffsetCorrection(BB_CORRECTION_BINNING), 1);
  bb.SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(3));
  ASSERT_EQ(bb.SetRGBOffset(1, 100, 100, 100), 1);
  EXPECT_EQ(board->LastWrite(44), (std::vector<uint16_t>{13, 13, 13}));
  int16_t r = 0, g = 0, b = 0;
  bb.GetRGBOffset(1, &r, &g, &b);
  EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(int16_t{100}, int16_t{100}, int16_t{100}));
  bb.GetRGBHWOffset(&r, &g, &b);
  EXPECT_EQ(r, 13);
  bb.SetSIABinningMode(static_cast<tagCAM_SIA_BINNING_MODE>(1));
  ASSERT_EQ(bb.CorrectCurrentRGBOffset(1, BB_CORRECTION_STILL), 1);
  EXPECT_EQ(board->LastWrite(44), (std::vector<uint16_t>{50, 50, 50}));
  EXPECT_EQ(bb.CorrectCurrentRGBOffset(1, static_cast<tagE_BB_CORRECTION_MODE>(2)), 0);
  EXPECT_EQ(lastError(bb), 2);
  EXPECT_EQ(bb.SetRGBOffsetCorrection(static_cast<tagE_BB_CORRECTION>(2)), 0);
  EXPECT_EQ(lastError(bb), 2);

  CAM_IMAGE_INFO_CIF3 cif3{};
  CBlackBalancerQZ640 bb640(parts, &cif3, 3);
  struct Case {
    CBlackBalancerCore* balancer;
    int16_t red;
    int result;
  };
  for (const Case k : {Case{&bb, 1024, 0}, Case{&bb640, 1024, 1}, Case{&bb, -1, 0}, Case{&bb640, -1, 0}}) {
    EXPECT_EQ(k.balancer->SetRGBOffset(1, k.red, 0, 0), k.result) << k.red;
    if (!k.result) {
      tagCAM_ERROR last{};
      k.balancer->GetLastError(&last);
      EXPECT_EQ(last, 57);
    }
  }
}

TEST_F(Controllers, BlackCalibrationSetsOneOffsetAboveTheTarget) {
  struct Case {
    std::vector<uint8_t> level;
    uint16_t offset;
  };
  for (const Case& k : {Case{{20, 24, 22, 0}, 128}, Case{{10, 10, 10, 0}, 0}}) {
    CBlackBalancerQZ bb(parts, 2);
    board->SetRead(42, {16, 0});
    board->SetRead(43, k.level);
    ASSERT_EQ(bb.CalibrateBalance(0), 1);
    EXPECT_EQ(frameAfter(bb, 2), std::make_pair(1, 1));
    EXPECT_EQ(board->LastWrite(44), (std::vector<uint16_t>{k.offset, k.offset, k.offset}));
  }
  // The QZ640 below its target: the wrapped value is refused and the offsets stay.
  CAM_IMAGE_INFO_CIF3 cif3{};
  for (auto& a : cif3.block3Average) a = 10;
  CBlackBalancerQZ640 bb640(parts, &cif3, 3);
  ASSERT_EQ(bb640.SetRGBOffset(1, 7, 7, 7), 1);
  ASSERT_EQ(bb640.CalibrateBalance(0), 1);
  EXPECT_EQ(frameAfter(bb640, 3), std::make_pair(0, 1));
  EXPECT_EQ(lastError(bb640), 53);
  int16_t r = 0;
  bb640.GetRGBOffset(1, &r, nullptr, nullptr);
  EXPECT_EQ(r, 7);
}

TEST_F(Controllers, BlackMonochromeLevelAndSoftwareMode) {
  CBlackBalancerQZ bb(parts, 2);
  bb.SetBBCoefficientUse(1);
  struct Case {
    double cr, cg, cb;
    std::vector<uint8_t> level;
    int expected;
  };
  for (const Case& k : {Case{0.299, 0.587, 0.114, {200, 100, 50, 0}, 124}, Case{1, 1, 1, {200, 200, 200, 0}, 255}}) {
    bb.SetCustomBWCoefficient(k.cr, k.cg, k.cb);
    board->SetRead(43, k.level);
    tagCAM_AREA_AVE_EX ave{};
    ASSERT_EQ(bb.AvePixels(1, &ave), 1);
    EXPECT_EQ(std::make_tuple(ave.red, ave.green, ave.blue), std::make_tuple(k.expected, k.expected, k.expected));
  }
  EXPECT_EQ(bb.AvePixels(1, nullptr), 0);

  ASSERT_EQ(bb.SetRGBOffset(1, 64, 64, 64), 1);
  static const uint8_t lut8[256] = {};
  ASSERT_EQ(bb.SetSWBBMode(1, lut8, nullptr), 1);
  EXPECT_EQ(board->LastWrite(44), (std::vector<uint16_t>{0, 0, 0}));
  int16_t r = 0, hw = 0;
  bb.GetRGBOffset(1, &r, nullptr, nullptr);
  bb.GetRGBHWOffset(&hw, nullptr, nullptr);
  EXPECT_EQ(std::make_pair(r, hw), std::make_pair(int16_t{64}, int16_t{64}));
  const size_t writes = board->Writes(44).size();
  ASSERT_EQ(bb.SetSWBBMode(1, lut8, nullptr), 1);
  EXPECT_EQ(board->Writes(44).size(), writes);
  ASSERT_EQ(bb.SetSWBBMode(0, nullptr, nullptr), 1);
  EXPECT_EQ(board->LastWrite(44), (std::vector<uint16_t>{64, 64, 64}));
}

// A focus indicator whose watch runs on a clock of the test.
template <class Base>
class ClockedFocus : public Base {
 public:
  using Base::Base;
  uint32_t now = 1000;

 protected:
  uint32_t TickCount() const override { return now; }
};

TEST_F(Controllers, FocusIndicatorFollowsItsBase) {
  ClockedFocus<CFocusIndicatorQZ> fi(parts);
  ASSERT_EQ(fi.Start(1), 1);
  long indicator = 0, maxIndicator = 0, value = 0;
  struct Step {
    uint8_t focus;
    uint32_t at;
    long indicator;
  };
  // 40 becomes the base; 60 is 120 and resets the base; 45 is 60; with base 60,
  // 30 (40) starts the watch, 31 (41) stays within 5 and after 5 s resets.
  for (const Step s : {Step{40, 1000, 80}, Step{60, 1100, 80}, Step{45, 1200, 60}, Step{30, 1300, 40},
                       Step{31, 4000, 41}, Step{31, 6300, 80}}) {
    board->SetRead(49, {s.focus, 0, 0, 0});
    fi.now = s.at;
    ASSERT_EQ(fi.CalculateIndicatorValue(), 1);
    fi.GetIndicatorValue(1, &indicator, &maxIndicator, &value, nullptr);
    EXPECT_EQ(indicator, s.indicator) << int(s.focus) << " at " << s.at;
  }
  // A new region skips frames until the next frame request.
  tagCAM_RECTANGLE_EX region{0, 0, 99, 99};
  ASSERT_EQ(fi.SetRegion(1, &region), 1);
  board->SetRead(49, {10, 0, 0, 0});
  fi.CalculateIndicatorValue();
  fi.GetIndicatorValue(1, &indicator, &maxIndicator, &value, nullptr);
  EXPECT_EQ(value, 31);
  fi.CancelWaitingIndicatorCalculation();
  fi.CalculateIndicatorValue();
  fi.GetIndicatorValue(1, &indicator, &maxIndicator, &value, nullptr);
  EXPECT_EQ(value, 10);
  uint32_t v32 = 0;
  EXPECT_EQ(fi.GetIndicator32Value(0, &indicator, &maxIndicator, &v32, &v32), 0);
  EXPECT_EQ(lastError(fi), 10);
}

TEST_F(Controllers, FocusValuesFromImageInformation) {
  CAM_IMAGE_INFO info{};
  info.FCS = 1000000;
  info.FCSW = 100;
  info.FCSH = 100;
  info.FCSK = 128;
  CFocusIndicatorQZ630 fi630(parts, &info);
  CAM_IMAGE_INFO_CIF3 cif3{};
  cif3.focusSum = 1000000;
  cif3.focusWindow[2] = 100;
  cif3.focusWindow[3] = 100;
  cif3.focusScale = 256;
  CFocusIndicatorQZ640 fi640(parts, &cif3);
  struct Case {
    CFocusIndicatorCore* fi;
    uint32_t value32;
    long value;
    int ave;
  };
  for (const Case k : {Case{&fi630, 100, 12, 12}, Case{&fi640, 100, 12, 25}}) {
    ASSERT_EQ(k.fi->Start(1), 1);
    ASSERT_EQ(k.fi->CalculateIndicatorValue(), 1);
    long indicator = 0, maxIndicator = 0;
    uint32_t v32 = 0, max32 = 0;
    ASSERT_EQ(k.fi->GetIndicator32Value(1, &indicator, &maxIndicator, &v32, &max32), 1);
    EXPECT_EQ(v32, k.value32);
    long value = 0;
    k.fi->GetIndicatorValue(1, &indicator, &maxIndicator, &value, nullptr);
    EXPECT_EQ(value, k.value);
    tagCAM_AREA_AVE_EX ave{};
    ASSERT_EQ(k.fi->AvePixels(1, &ave), 1);
    EXPECT_EQ(ave.green, k.ave);
  }
  info.FCSK = 0;
  fi630.CalculateIndicatorValue();
  uint32_t v32 = 1;
  fi630.GetIndicator32Value(1, nullptr, nullptr, &v32, nullptr);
  EXPECT_EQ(v32, 0u);
}

// Calibration requests, frames, stops and time-outs from several threads at once.
TEST_F(Controllers, CalibrationCycleUnderConcurrentFramesStopsAndTimers) {
  CWhiteBalancerQZ610 wb(parts, 1);
  board->SetRead(36, {100, 100, 100, 0});
  wb.SetTimeout(1);
  std::atomic<bool> done{false};
  std::thread frames([&] {
    while (!done) {
      wb.NotifyCalibrationRequestAcceptance();
      int32_t ended = 0;
      wb.ExecCalibrationProcess(&ended);
    }
  });
  std::thread stops([&] {
    while (!done) {
      wb.StopCalibration();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 300; ++i) {
    wb.CalibrateBalance(0);
    double r = 0;
    wb.GetRGBGain(1, &r, nullptr, nullptr);
  }
  done = true;
  frames.join();
  stops.join();
}

}  // namespace
