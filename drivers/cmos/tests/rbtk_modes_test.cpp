// Modes, mode lists and settings of the RB/TK cameras, built through a test
// camera of the kit over the device part and the quvi stand-in.
#include <cmath>
#include <cstring>
#include <memory>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "mode_test_camera.h"
#include "rbtk_device.h"
#include "rbtk_modes.h"
#include "rbtk_settings.h"

namespace {

using namespace cmostest;
using namespace cmos;
using namespace kvi::cdk;

using TestVRNCamera = TestModeCamera<Ccmosdrv::Hidden>;

class RbTkModesTest : public ModelTest {
 protected:
  void TearDown() override {
    if (vrn) vrn->Uninitialize();
    vrn.reset();
    ModelTest::TearDown();
  }
  void Build(std::uint32_t sensor, int kind) {
    id = quvi->AddCamera(quvi::SensorSetup(sensor));
    vrn = std::make_shared<TestVRNCamera>(kind);
    ASSERT_EQ(vrn->Initialize(), Ok);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < vrn->GetModeCount(); ++i) {
      wchar_t name[128] = {};
      std::size_t size = sizeof name;
      vrn->GetMode(static_cast<int>(i))->GetName(&size, name);
      names.push_back(platform::wideToUtf8(name).value_or("?"));
    }
    return names;
  }
  std::shared_ptr<TestVRNCamera> vrn;
};

double ReadDouble(const std::uint8_t* block, std::size_t offset) {
  double v = 0;
  std::memcpy(&v, block + offset, 8);
  return v;
}

TEST_F(RbTkModesTest, Tk310ModesPerBinningWithTheirLimitsAndRounding) {
  Build(45, kTK310);
  const auto names = Names();
  ASSERT_EQ(names.size(), 8u);  // binnings 1 to 4, Preview and Normal
  EXPECT_EQ(names[0], "Standard mode; Binning 1; Quality Preview");
  EXPECT_EQ(names[7], "Standard mode; Binning 4; Quality Normal");
  for (int i = 0; i < 8; i += 2) {
    const auto preview = vrn->VrnMode(i), normal = vrn->VrnMode(i + 1);
    EXPECT_EQ(preview->ModeId(), normal->ModeId()) << i;
    EXPECT_EQ(preview->ModeId() & 1, 1) << i;
    EXPECT_EQ(preview->GetModeKind(), 1);
    EXPECT_EQ(normal->GetModeKind(), 2);
  }
  std::uint8_t block[ParameterBlockSize];
  vrn->GetMode(0)->GetParameterBlock(block);
  std::uint32_t flags = 0;
  std::memcpy(&flags, block, 4);
  EXPECT_EQ(flags, 0x1EF1u);
  EXPECT_EQ(ReadDouble(block, 64), 1.18);
  EXPECT_EQ(ReadDouble(block, 80), 1.26);
  EXPECT_EQ(ReadDouble(block, 96), 10.0);
  EXPECT_EQ(ReadDouble(block, 240), 5.0);
  std::uint16_t w = 0, h = 0;
  vrn->GetMode(4)->GetImageSize(&w, &h);  // binning 3
  EXPECT_EQ(w, 680);
  EXPECT_EQ(h, 512);

  // Binning 1: the grid runs to the mode's maximum.
  const auto full = vrn->VrnMode(0);
  const ExposureGrid& grid = *full->ModeGrid();
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  full->GetExposureLimits(&minimum, &maximum, &step);
  EXPECT_EQ(step, NoExposureGrid);
  const std::uint64_t last = grid.rbegin()->first, first = grid.begin()->first;
  EXPECT_GE(maximum + 1'000'000, last);  // the grid may step once past the maximum, by less than a ms
  const std::uint64_t a = std::next(grid.begin(), 100)->first, b = std::next(grid.begin(), 101)->first;
  struct Case {
    bool up;
    std::uint64_t value, expected;
    ResultCode result;
  };
  for (const Case c : {Case{true, last, std::min(last, maximum), OutOfRange}, Case{true, a + 1, b, Ok}, Case{true, a, b, Ok},
                       Case{false, first - 1, first, OutOfRange}, Case{false, b, a, Ok}, Case{false, b - 1, a, Ok}}) {
    std::uint64_t out = 0;
    EXPECT_EQ(c.up ? full->RoundExposureUp(c.value, &out) : full->RoundExposureDown(c.value, &out), c.result)
        << c.up << " " << c.value;
    EXPECT_EQ(out, c.expected) << c.up << " " << c.value;
  }
  EXPECT_EQ(full->GetExposureStep(a), b - a);
  EXPECT_EQ(full->GetExposureStep(last), last - std::prev(grid.end(), 2)->first);

  // Binning 2 stops at 540 ms although its grid goes further.
  const auto binned = vrn->VrnMode(2);
  binned->GetExposureLimits(&minimum, &maximum, &step);
  EXPECT_EQ(maximum, 540'000'000u);
  EXPECT_GT(binned->ModeGrid()->rbegin()->first, 540'000'000u);
  std::uint64_t out = 0;
  binned->RoundExposureUp(539'999'999, &out);
  EXPECT_EQ(out, 540'000'000u);
  binned->RoundExposureUp(900'000'000, &out);
  EXPECT_EQ(out, 540'000'000u);
  std::int32_t value = 0, extra = 0;
  EXPECT_EQ(binned->GetListedValueEntry(0, &value, &extra), Ok);
  EXPECT_EQ(extra, 256);  // the TK310 reads its sensor at 8 bits
  EXPECT_EQ(binned->GetListedValueEntry(1, &value, &extra), OutOfRange);
}

TEST_F(RbTkModesTest, FirstSettingsPerModel) {
  struct Case {
    std::uint32_t sensor;
    int kind;
    std::uint64_t exposure;
    double factors[3];
    double sharpness;
  };
  for (const Case c : {Case{91, kTK320, 5'000'000, {1.33, 1.0, 1.67}, 5.0},
                       Case{37, kRB210, 70'000'000, {1.0, 1.0, 1.0}, 0.0},
                       Case{39, kRB220, 70'000'000, {1.04, 1.0, 1.24}, 5.0}}) {
    SCOPED_TRACE(c.kind);
    if (vrn) vrn->Uninitialize();
    quvi->Reset();
    Build(c.sensor, c.kind);
    const auto settings = vrn->First();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetModeIndex(), 0u);
    EXPECT_EQ(settings->GetExposureTime(), c.exposure);
    double v = 0;
    for (int i = 0; i < 3; ++i) {
      settings->FrameCorrection().GetCorrectionValue(i + 1, &v);
      EXPECT_EQ(v, c.factors[i]);
    }
    settings->FrameCorrection().GetCorrectionValue(4, &v);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(settings->FrameCorrection().Sharpness(), c.sharpness);
    EXPECT_EQ(settings->FrameCorrection().Saturation(), 1.0);
    std::int32_t x, y, w, h;
    settings->GetRoi(&x, &y, &w, &h);
    std::uint16_t mw = 0, mh = 0;
    vrn->GetMode(0)->GetImageSize(&mw, &mh);
    EXPECT_EQ(w, mw);
    EXPECT_EQ(h, mh);
  }
}

TEST_F(RbTkModesTest, Tk320AddsWideGainBoostAnd8BitModes) {
  Build(91, kTK320);
  const auto names = Names();
  ASSERT_EQ(names.size(), 48u);  // (3 binnings x 2 qualities) x wide x gain boost x 8 bit
  EXPECT_EQ(names[6], "16:9 mode; Binning 1; Quality Preview");
  EXPECT_EQ(names[12], "Standard mode; Binning 1; Quality Preview Gain Boost");
  EXPECT_EQ(names[47], "16:9 mode; Binning 4; Quality Normal Gain Boost; 8bit");
  const auto wide = vrn->VrnMode(6);
  EXPECT_TRUE(wide->Wide());
  std::int32_t value = 0;
  EXPECT_TRUE(wide->GetModeProperty(7, &value));
  EXPECT_EQ(value, 12);
  std::uint16_t w = 0, h = 0;
  wide->GetImageSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_TRUE(vrn->VrnMode(12)->GetModeProperty(5, &value));
  EXPECT_EQ(vrn->VrnMode(12)->ModeId(), vrn->VrnMode(0)->ModeId() + 12);
  EXPECT_EQ(vrn->VrnMode(24 + 12)->ModeId(), vrn->VrnMode(12)->ModeId());
  EXPECT_EQ(vrn->VrnMode(30)->GetBitDepth(), 8);
  std::uint16_t samples = 0, bytes = 0, bits = 0;
  std::int32_t a = 0, b = 0;
  vrn->VrnMode(30)->GetShadingCorrectionCapabilities()->GetDataFormat(&samples, &bytes, &a, &b, &bits);
  EXPECT_EQ(bytes, 2);  // the TK320 delivers 12 bits in two bytes whatever the mode's depth
  EXPECT_EQ(bits, 12);
  EXPECT_EQ(vrn->device.TimingPass(), kSecondPass);
  // The second pass's grid is its own.
  EXPECT_NE(wide->Parameters(), vrn->VrnMode(0)->Parameters());
}

TEST_F(RbTkModesTest, Tk320WithHwClippingHasOnly8BitModes) {
  platform::ini::writeString(Qynwv(), "TK320", "HWClipping", "1");
  Build(91, kTK320);
  const auto names = Names();
  ASSERT_EQ(names.size(), 6u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].find("16:9 mode"), std::string::npos) << names[i];
    EXPECT_EQ(names[i].find(" Gain Boost"), std::string::npos) << names[i];
    EXPECT_TRUE(names[i].ends_with("; 8bit")) << names[i];
    EXPECT_EQ(vrn->VrnMode(static_cast<int>(i))->ModeId(), static_cast<int>(i));
  }
}

// ---------------------------------------------------------------- settings

TEST_F(RbTkModesTest, TransferFoldsTheDigitalGainIntoTheExposure) {
  Build(45, kTK310);
  auto source = vrn->First();
  auto target = std::dynamic_pointer_cast<CVRNSettings>(source->Clone());
  ASSERT_EQ(target->SetModeIndex(1), Ok);  // the Normal mode of the same binning
  const std::uint64_t e = source->GetExposureTime();
  const auto mode = vrn->VrnMode(1);
  ASSERT_EQ(source->TransferTo(target), Ok);
  const auto near = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
  EXPECT_LE(near(target->GetExposureTime(), e), mode->GetExposureStep(e));  // the nearer grid point

  source->FrameCorrection().SetCorrectionValue(4, 2.0);
  target->FrameCorrection().SetCorrectionValue(4, 3.0);
  ASSERT_EQ(source->TransferTo(target), Ok);
  EXPECT_LE(near(target->GetExposureTime(), 2 * e), mode->GetExposureStep(2 * e));
  double factor = 0;
  target->FrameCorrection().GetCorrectionValue(4, &factor);
  EXPECT_EQ(factor, 1.0);

  // Into binning 2 the exposure follows the sensitivities 100 and 198, the ROI the image.
  source->FrameCorrection().SetCorrectionValue(4, 1.0);
  ASSERT_EQ(target->SetModeIndex(2), Ok);
  ASSERT_EQ(source->SetRoi(100, 100, 1000, 800), Ok);
  ASSERT_EQ(source->TransferTo(target), Ok);
  EXPECT_NEAR(static_cast<double>(target->GetExposureTime()), e * 100.0 / 198.0,
              static_cast<double>(vrn->VrnMode(2)->GetExposureStep(e * 100 / 198)));
  std::int32_t x, y, w, h;
  target->GetRoi(&x, &y, &w, &h);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 401);  // 800 x 768 / 1532, rounded up from 401.04 + 0.501
}

TEST_F(RbTkModesTest, HardwareRoiIsAlignedToTheBayerQuads) {
  Build(37, kRB210);
  auto small = std::make_shared<CVRNMode>(*vrn->VrnMode(0));
  small->SetImageSize(640, 480);
  vrn->AddModeForTest(small);
  const auto index = static_cast<std::uint32_t>(vrn->GetModeCount() - 1);
  CVRNSettings settings(*vrn, index, 70'000'000, CamRect{1, 1, 10, 10});
  EXPECT_EQ(settings.AlignHardwareRoi(), (CamRect{0, 0, 12, 12}));
  std::uint32_t dx, dy, w, h, line;
  std::int32_t format;
  std::uint16_t bits;
  std::uint64_t total;
  ASSERT_EQ(settings.GetHardwareRoiGeometry(&dx, &dy, &w, &h, &line, &format, &bits, &total), Ok);
  EXPECT_EQ(dx, 1u);
  EXPECT_EQ(dy, 1u);
  EXPECT_EQ(w, 12u);
  EXPECT_EQ(h, 12u);
  EXPECT_EQ(format, 257);
  EXPECT_EQ(line, 12u);  // one channel of one byte: the RB210 reads 8 bits
  EXPECT_EQ(total, 12u * 12);
  // At the right and bottom edges the rectangle moves instead of shrinking.
  ASSERT_EQ(settings.SetRoi(631, 473, 9, 7), Ok);
  EXPECT_EQ(settings.AlignHardwareRoi(), (CamRect{628, 472, 12, 8}));
}

TEST_F(RbTkModesTest, SubSettingsAnswers) {
  Build(91, kTK320);
  auto settings = vrn->First();
  auto wb = settings->GetWhiteBalanceSettings();
  EXPECT_EQ(wb->SetWhiteBalanceMode(0), NotSupported);
  std::int32_t mode = -1;
  wb->GetWhiteBalanceMode(&mode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(wb->SetWhiteBalanceMode(4), Ok);

  auto correction = settings->GetFrameCorrectionSettings();
  double gamma = 0;
  ASSERT_EQ(correction->GetCorrectionValue3(2, &gamma), Ok);
  EXPECT_EQ(gamma, 1.0);
  const std::uint8_t foreign[16] = {1, 2, 3};
  ASSERT_EQ(settings->GetExtendedSettings()->SetValueBlock(foreign), Ok);
  correction->GetCorrectionValue3(2, &gamma);
  EXPECT_EQ(gamma, 2.9);
  const ColorProfileId own = BuiltInColorProfileId(kTK320);
  settings->GetExtendedSettings()->SetValueBlock(own.data());
  correction->GetCorrectionValue3(2, &gamma);
  EXPECT_EQ(gamma, 1.0);
  EXPECT_EQ(correction->SetCorrectionValue3(2, 1.5), NotSupported);

  double v = 0;
  EXPECT_EQ(correction->GetCorrectionValue1(5, &v), NotSupported);  // the TK320 has no gain list
  EXPECT_EQ(correction->GetCorrectionValue1(9, &v), InvalidArgument);
  EXPECT_EQ(settings->GetShadingCorrectionSettings()->SetShadingMode(4), NotSupported);
  EXPECT_EQ(settings->GetShadingCorrectionSettings()->SetShadingMode(2), Ok);
  EXPECT_FALSE(settings->GetHotPixelsCorrectionSettings());

  // Copies keep every value.
  auto copy = std::dynamic_pointer_cast<CVRNSettings>(settings->Clone());
  copy->GetFrameCorrectionSettings()->GetCorrectionValue1(1, &v);
  EXPECT_EQ(v, 1.33);
  copy->GetWhiteBalanceSettings()->GetWhiteBalanceMode(&mode);
  EXPECT_EQ(mode, 4);
}

TEST_F(RbTkModesTest, CorrectionFactorsFloorToTheGainList) {
  Build(39, kRB220);
  auto correction = vrn->First()->GetFrameCorrectionSettings();
  correction->SetCorrectionValue1(2, 1.7);
  double v = 0;
  ASSERT_EQ(correction->GetCorrectionValue1(6, &v), Ok);
  EXPECT_EQ(v, vrn->device.GainList()[0]);
}

TEST_F(RbTkModesTest, FrameTimesAndTheColourConversionTerm) {
  Build(37, kRB210);
  auto settings = vrn->First();
  const auto mode = vrn->VrnMode(0);  // Preview, binning 1
  const std::uint64_t d = settings->GetExposureTime();
  const auto& periods = mode->Parameters()->framePeriods[0];
  auto it = periods.lower_bound(d);
  if (it == periods.end()) --it;
  const std::uint64_t P = static_cast<std::uint64_t>(std::llround(it->second * 1e9));
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  const std::uint64_t c = std::uint64_t{w} * h * 3 / 4;
  const auto timing = settings->GetTimingSettings();
  // No profile is built into the RB210: the conversion always counts.
  EXPECT_EQ(timing->GetFrameTime(), std::max(P, d) + c);
  const ColorProfileId other = BuiltInColorProfileId(kTK310);
  settings->GetExtendedSettings()->SetValueBlock(other.data());
  EXPECT_EQ(timing->GetFrameTime(), std::max(P, d) + c);

  EXPECT_EQ(timing->GetExposureReadoutTime(), d + mode->GetExposureStep(d) * h);
  EXPECT_EQ(timing->GetReadoutTime(), mode->GetExposureStep(d));
  auto same = settings->Clone();
  EXPECT_EQ(timing->GetSettingsSwitchTime(same.get()), 50'000'000u);
  EXPECT_FALSE(timing->RequiresRestart(same.get()));
  same->SetTriggerMode(2);
  EXPECT_TRUE(timing->RequiresRestart(same.get()));
}

TEST_F(RbTkModesTest, Tk310FrameTimeOnlyConvertsForAForeignProfile) {
  Build(45, kTK310);
  auto settings = vrn->First();
  const auto timing = settings->GetTimingSettings();
  const std::uint64_t plain = timing->GetFrameTime();
  const std::uint8_t foreign[16] = {9};
  settings->GetExtendedSettings()->SetValueBlock(foreign);
  std::uint16_t w = 0, h = 0;
  vrn->GetMode(0)->GetImageSize(&w, &h);
  EXPECT_EQ(timing->GetFrameTime(), plain + std::uint64_t{w} * h * 3 / 4);
  // A change of binning and exposure takes 1.3 s on this model.
  auto other = settings->Clone();
  other->SetModeIndex(2);
  other->SetExposureTime(20'000'000);
  EXPECT_EQ(timing->GetSettingsSwitchTime(other.get()), 1'300'000'000u);
}

}  // namespace
