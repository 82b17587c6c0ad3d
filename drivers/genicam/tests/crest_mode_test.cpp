// The shared mode and settings classes: exposure rounding on the camera's
// grids, the gain list, rational regions and the hardware region's alignment.
#include <gtest/gtest.h>

#include "crest_mode.h"
#include "model_modes.h"

#include <tuple>
#include "fake_features.h"

namespace {

using namespace kvi::cdk;

// A camera whose modes the test adds.
class TestCamera : public CVRN_CrestCamera {
 public:
  using CVRN_CrestCamera::CVRN_CrestCamera;
  using CCameraBase::AddMode;
};

class Modes : public fakecamera::CameraTest {
 protected:
  std::shared_ptr<SharedModeProperties> Shared(std::int32_t type) {
    auto shared = std::make_shared<SharedModeProperties>(type, GetModelDescription(type));
    shared->exposureLimitsUs[{1, 1, 1, 0}] = {25.0, 8000000.0, 1.0};
    shared->exposureLimitsUs[{1, 1, 1, 1}] = {8000000.0, 15000000.0, 1.0};
    shared->exposureLimitsNs[{1, 1, 1, 0}] = {25000, 8000000000, 1000};
    return shared;
  }
  std::shared_ptr<CVRN_CrestMode> Mode(const std::shared_ptr<SharedModeProperties>& shared) {
    auto mode = std::make_shared<CVRN_CrestMode>(shared, std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}});
    mode->SetExposureLimits(25000, 15000000000ull, NoExposureGrid);
    mode->SetSupportedFlagValues(1);
    return mode;
  }
};

TEST_F(Modes, ExposuresRoundToTheNextValueOfTheirRangesGrid) {
  auto longModel = Mode(Shared(kModelZRM800));
  struct Case {
    std::uint64_t value;
    bool up;
    std::uint64_t out;
    ResultCode result;
  };
  const Case cases[] = {
      {10000000, true, 10001000, Ok},            // on the grid: the next value
      {10000000, false, 9999000, Ok},
      {9000000500, true, 9000001000, Ok},        // past the normal range: the long range's grid
      {15000000000ull, true, 15000000000ull, OutOfRange},  // the maximum rounds up to itself
      {20000000000ull, false, 15000000000ull, Ok},         // above the range: its maximum
      {25000, false, 25000, OutOfRange},                   // at the minimum
      {1, true, 25000, Ok},
  };
  for (const auto& c : cases) {
    std::uint64_t out = 0;
    const ResultCode r = c.up ? longModel->RoundExposureUp(c.value, &out) : longModel->RoundExposureDown(c.value, &out);
    EXPECT_EQ(out, c.out) << c.value << (c.up ? " up" : " down");
    EXPECT_EQ(r, c.result) << c.value << (c.up ? " up" : " down");
  }
  auto shared = Shared(kModelQZ460);  // no long exposure: one range up to 8 s
  auto normal = Mode(shared);
  normal->SetExposureLimits(25000, 8000000000ull, NoExposureGrid);
  std::uint64_t out = 0;
  EXPECT_EQ(normal->RoundExposureUp(7000000000ull, &out), Ok);
  EXPECT_EQ(out, 7000001000ull);
  EXPECT_EQ(normal->RoundExposureUp(9000000000ull, &out), OutOfRange);
  EXPECT_EQ(out, 8000000000ull);  // the mode's maximum
  EXPECT_FALSE(shared->IsLongExposure(PackBinning(1, 1), 1, 9000000000ull));
  EXPECT_TRUE(longModel->sharedProperties->IsLongExposure(PackBinning(1, 1), 1, 8000001000ull));
  EXPECT_EQ(shared->GetExposureStepNs(PackBinning(1, 1), 1), 1000);
  try {
    shared->GetExposureStepNs(PackBinning(2, 2), 1);
    FAIL() << "nothing thrown";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

TEST_F(Modes, TheGainIsAListOfTheTablesEntries) {
  auto shared = Shared(kModelZRM800);
  auto mode = Mode(shared);
  double minimum = -1, maximum = -1, step = -1, value = -1;
  std::int32_t kind = 0;
  EXPECT_EQ(mode->GetParameterRange(1, &minimum, &maximum, &step, &kind), NotSupported);  // no table yet
  EXPECT_EQ(mode->GetParameterListValue(1, 0, &value), NotSupported);
  for (int i = 0; i <= 100; ++i) shared->gainTable.push_back({1.3 + i, 1.0 + i * 0.135});
  ASSERT_EQ(mode->GetParameterRange(1, &minimum, &maximum, &step, &kind), Ok);
  EXPECT_EQ(minimum, 0.0);
  EXPECT_EQ(maximum, 100.0);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(mode->GetParameterRange(2, &minimum, &maximum, &step, &kind), NotSupported);
  ASSERT_EQ(mode->GetParameterListValue(1, 100.7, &value), Ok);
  EXPECT_DOUBLE_EQ(value, 1.0 + 100 * 0.135);
  ASSERT_EQ(mode->GetGainRawValue(1, 100.7, &value), Ok);
  EXPECT_DOUBLE_EQ(value, 101.3);
  EXPECT_EQ(mode->GetParameterListValue(1, 101, &value), InvalidArgument);
  EXPECT_EQ(mode->GetParameterListValue(1, -1, &value), InvalidArgument);
  EXPECT_EQ(mode->GetParameterListValue(2, 0, &value), NotSupported);
}

TEST(RationalRects, ScaledEdgesRoundInwardOrOutward) {
  const auto scaled = ScaleRationalRect(RationalRect::From({1, 1, 3, 3}), {3, 3}, {5, 5});
  EXPECT_EQ(scaled.x, (std::pair<std::int32_t, std::int32_t>{5, 3}));
  EXPECT_EQ(scaled.width, (std::pair<std::int32_t, std::int32_t>{5, 1}));
  EXPECT_EQ(RoundRationalRect(scaled, false), (CamRect{1, 1, 6, 6}));  // 5/3 down to 1, 20/3 up to 7
  EXPECT_EQ(RoundRationalRect(scaled, true), (CamRect{2, 2, 4, 4}));   // 5/3 up to 2, 20/3 down to 6
  const auto same = ScaleRationalRect(RationalRect::From({7, 9, 11, 13}), {100, 100}, {100, 100});
  EXPECT_EQ(RoundRationalRect(same, true), (CamRect{7, 9, 11, 13}));
}

TEST_F(Modes, HardwareRegionsAreAlignedToTheCamerasGrid) {
  auto camera = std::make_shared<TestCamera>(0, kModelQZ460, GetModelDescription(kModelQZ460));
  auto mode = Mode(camera->SharedProperties());
  mode->SetImageSize(1000, 1000);
  mode->sensorAreaWidth = mode->sensorAreaHeight = 1000;
  camera->AddMode(mode);
  auto rules = std::make_shared<SharedParams>();
  BinningHWParams p;
  p.widthIncrement = p.heightIncrement = p.offsetXIncrement = p.offsetYIncrement = 4;
  p.minimumWidth = p.minimumHeight = 16;
  p.maximumWidth = p.maximumHeight = 1000;
  (*rules)[{1, 1, 0}] = p;
  const CamRect region{5, 0, 0, 0};
  CVRN_CrestSettings settings(*camera, 0, 10000000, 0, &region, rules);
  EXPECT_EQ(settings.GetInterfaceVersion(), 3);
  EXPECT_EQ(settings.AlignHardwareRoi({5, 0, 0, 0}), (CamRect{4, 0, 16, 16}));
  EXPECT_EQ(settings.AlignHardwareRoi({990, 0, 20, 20}), (CamRect{976, 0, 24, 20}));  // moved left until it fits
  EXPECT_EQ(settings.GetHardwareRoi(), (CamRect{4, 0, 16, 16}));
  std::uint32_t x = 0, y = 0, w = 0, h = 0, line = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t frame = 0;
  mode->SetBitDepth(12);
  ASSERT_EQ(settings.GetHardwareRoiGeometry(&x, &y, &w, &h, &line, &format, &bits, &frame), Ok);
  EXPECT_EQ(x, 1u);  // the requested region inside the hardware frame
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(line, 32u);
  EXPECT_EQ(frame, 32u * 16u);
  EXPECT_EQ(bits, 12);
  (*rules)[{1, 1, 0}].maximumWidth = 10;
  EXPECT_EQ(settings.AlignHardwareRoi({4, 0, 16, 16}).x, 0);  // never left of the sensor area
  rules->clear();
  EXPECT_EQ(settings.AlignHardwareRoi({5, 3, 7, 9}), (CamRect{5, 3, 7, 9}));  // no rules: unchanged
  auto clone = settings.Clone();
  ASSERT_NE(std::dynamic_pointer_cast<CVRN_CrestSettings>(clone), nullptr);
}

TEST_F(Modes, SubsamplingWidensTheBinnedPixel) {
  auto camera = std::make_shared<TestCamera>(0, kModelRB250, GetModelDescription(kModelRB250));
  camera->Hidden().pixelWidthUm = camera->Hidden().pixelHeightUm = 3.45;
  auto plain = Mode(camera->SharedProperties());
  auto sub = Mode(camera->SharedProperties());
  sub->subsampling = 2;
  camera->AddMode(plain);
  camera->AddMode(sub);
  std::int32_t width = 0, height = 0;
  plain->GetBinnedPixelSize(&width, &height);
  EXPECT_EQ(width, 3450);
  sub->GetBinnedPixelSize(&width, &height);
  EXPECT_EQ(width, 6900);
  EXPECT_EQ(height, 6900);
}

TEST_F(Modes, EachModelsSettingsConvertRegionsOfItsOwnModes) {
  auto camera = std::make_shared<TestCamera>(0, kModelZRM800, GetModelDescription(kModelZRM800));
  camera->Hidden().pixelWidthUm = camera->Hidden().pixelHeightUm = 3.45;
  auto fullHd = Mode(camera->SharedProperties());
  fullHd->SetImageSize(1920, 1080);
  fullHd->sensorAreaWidth = 2880;
  fullHd->sensorAreaHeight = 1620;
  auto square = Mode(camera->SharedProperties());
  square->SetImageSize(2076, 2076);
  square->sensorAreaWidth = square->sensorAreaHeight = 2076;
  camera->AddMode(std::make_shared<CZRM800Mode>(*fullHd));
  camera->AddMode(std::make_shared<CZRM800Mode>(*square));
  camera->AddMode(std::make_shared<CQZ430Mode>(*fullHd));  // another model's mode
  const CamRect region{0, 0, 100, 100};
  auto rules = std::make_shared<SharedParams>();
  CZRM800Settings settings(*camera, 0, 10000000, 0, &region, rules);
  CamRect out;
  const CamRect small{1, 1, 3, 3};
  ASSERT_EQ(settings.RoiToSensor(&small, &out), Ok);
  EXPECT_EQ(out, (CamRect{1, 1, 5, 5}));  // edges 1.5 and 6 outward
  const CamRect back{1, 1, 5, 5};
  ASSERT_EQ(settings.RoiFromSensor(&back, &out), Ok);
  EXPECT_EQ(out, (CamRect{1, 1, 3, 3}));  // edges 2/3 and 4 inward
  const CamRect past{1900, 0, 40, 10};
  out = {};
  EXPECT_EQ(settings.RoiToSensor(&past, &out), InvalidArgument);
  EXPECT_EQ(out, CamRect{});
  std::int32_t width = 0, height = 0;
  camera->GetMode(0)->GetBinnedPixelSize(&width, &height);
  EXPECT_EQ(width, 5175);  // 1.5 times 3450
  EXPECT_EQ(height, 5175);
  ASSERT_EQ(settings.SetModeIndex(1), Ok);
  const CamRect any{7, 9, 100, 50};
  ASSERT_EQ(settings.RoiToSensor(&any, &out), Ok);
  EXPECT_EQ(out, any);  // no scaling
  ASSERT_EQ(settings.SetModeIndex(2), Ok);
  EXPECT_EQ(settings.RoiToSensor(&small, &out), InvalidArgument);

  CQZ460Settings qz460(*camera, 0, 10000000, 0, &region, rules);
  ASSERT_EQ(qz460.RoiToSensor(&small, &out), Ok);
  EXPECT_EQ(out, small);  // copied unchanged whatever the mode
  ASSERT_NE(settings.GetHotPixelsCorrectionSettings(), nullptr);
  settings.GetHotPixelsCorrectionSettings()->SetHotPixelsMode(1);
  settings.GetHotPixelsCorrectionSettings()->SetRepositoryKey(77);
  auto clone = std::dynamic_pointer_cast<CZRM800Settings>(settings.Clone());
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone->GetHotPixelsCorrectionSettings(), settings.GetHotPixelsCorrectionSettings());
  std::uint64_t key = 0;
  clone->GetHotPixelsCorrectionSettings()->GetRepositoryKey(&key);
  EXPECT_EQ(key, 77u);
  EXPECT_EQ(clone->GetHotPixelsCorrectionSettings()->GetHotPixelsMode(), 1);
  CRB250Settings rb250(*camera, 0, 10000000, 0, &region, rules);
  EXPECT_EQ(rb250.GetHotPixelsCorrectionSettings(), nullptr);
}

TEST_F(Modes, TimingFromTheCalibrationTableAndTheSwitchRules) {
  auto camera = std::make_shared<TestCamera>(0, kModelZRM800, GetModelDescription(kModelZRM800));
  camera->SharedProperties()->exposureLimitsUs = Shared(kModelZRM800)->exposureLimitsUs;
  for (int i = 0; i < 2; ++i) {
    auto mode = Mode(camera->SharedProperties());
    mode->SetImageSize(3088, 2076);
    mode->sensorAreaWidth = 3088;
    mode->sensorAreaHeight = 2076;
    mode->SetSupportedTriggerModes(3);
    mode->SetExposureLimits(25000, 25000000000ull, NoExposureGrid);  // past the table's last segment
    camera->AddMode(std::make_shared<CZRM800Mode>(*mode));
  }
  const CamRect full{0, 0, 3088, 2076}, part{0, 0, 1000, 1000};
  auto rules = std::make_shared<SharedParams>();
  CZRM800Settings settings(*camera, 0, 10000000, 0, &full, rules);
  auto timing = settings.GetTimingSettings();
  ASSERT_NE(timing, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ICameraTimingSettings>(settings.GetSubSettings(1)), timing);
  const std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint64_t, std::uint64_t>> periods{
      {0, 1, 1, 34846267},                          // below the first segment: its lowest exposure
      {0, 1, 10000000, 34846267},
      {0, 1, 14000000000ull, 3258297 + 14000000000ull},
      {0, 1, 20000000000ull, 3258297 + 20000000000ull},  // beyond the last segment: its line
      {0, 2, 10000000, 56791198},
      {1, 2, 3000000, 39340217 - 2400000}};           // a falling segment
  for (const auto& [mode, trigger, exposure, period] : periods) {
    ASSERT_EQ(settings.SetModeIndex(mode), Ok);
    ASSERT_EQ(settings.SetTriggerMode(trigger), Ok);
    ASSERT_EQ(settings.SetExposureTime(exposure), Ok) << exposure;
    EXPECT_EQ(timing->GetFrameTime(), period) << mode << " " << trigger << " " << exposure;
    EXPECT_EQ(timing->GetExposureReadoutTime(), period);
  }
  EXPECT_EQ(timing->GetReadoutTime(), 0u);

  ASSERT_EQ(settings.SetModeIndex(0), Ok);
  ASSERT_EQ(settings.SetTriggerMode(1), Ok);
  ASSERT_EQ(settings.SetExposureTime(10000000), Ok);
  auto other = std::dynamic_pointer_cast<CZRM800Settings>(settings.Clone());
  ASSERT_NE(other->GetTimingSettings(), timing);  // a clone has its own
  ASSERT_EQ(other->SetExposureTime(20000000), Ok);
  EXPECT_FALSE(timing->RequiresRestart(other.get()));
  EXPECT_EQ(timing->GetSettingsSwitchTime(other.get()), 20000000u);
  ASSERT_EQ(other->SetExposureTime(9000000000ull), Ok);  // the long range
  EXPECT_TRUE(timing->RequiresRestart(other.get()));
  ASSERT_EQ(other->SetExposureTime(20000000), Ok);
  ASSERT_EQ(other->SetModeIndex(1), Ok);
  ASSERT_EQ(other->SetRoi(part.x, part.y, part.width, part.height), Ok);
  EXPECT_TRUE(timing->RequiresRestart(other.get()));
  EXPECT_EQ(timing->GetSettingsSwitchTime(other.get()), 90000000u + 47000000u + 10000000u);
  other->GetHotPixelsCorrectionSettings()->SetHotPixelsMode(1);
  ASSERT_EQ(other->SetModeIndex(0), Ok);
  ASSERT_EQ(other->SetRoi(full.x, full.y, full.width, full.height), Ok);
  EXPECT_TRUE(timing->RequiresRestart(other.get()));  // the hot-pixel correction differs

  auto qz430 = std::make_shared<TestCamera>(0, kModelQZ430, GetModelDescription(kModelQZ430));
  auto mode = Mode(qz430->SharedProperties());
  mode->SetImageSize(100, 100);
  mode->SetSupportedTriggerModes(3);
  qz430->AddMode(std::make_shared<CQZ430Mode>(*mode));
  CQZ430Settings calibrated(*qz430, 0, 10000000, 0, &part, rules);
  // Free-running at 10 ms the frame takes the full-resolution readout, 44 frames a second.
  EXPECT_EQ(calibrated.GetTimingSettings()->GetFrameTime(), 22727272u);
}

}  // namespace
