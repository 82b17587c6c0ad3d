// The TK340: its mode table, calibration, device part, modes and settings.
#include <cstring>
#include <fstream>
#include <memory>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "hr_settings.h"
#include "mode_test_camera.h"
#include "platform/testkit/hostile_files.h"
#include "rbtk_geometry.h"
#include "tk340_device.h"
#include "tk340_modes.h"

namespace {

using namespace cmostest;
using namespace cmos;
using namespace kvi::cdk;

using TK340Camera = TestModeCamera<CVRNHiddenHR>;

TEST(TK340Table, EntriesAndTimingGroups) {
  const auto& table = TK340Modes();
  EXPECT_STREQ(table[2].name, L"Standard mode; Bin 1; Normal; 8bit");
  EXPECT_STREQ(table[27].name, L"16 : 9 mode; Bin 4; Normal; 12bit");
  struct Case {
    std::size_t index;
    std::uint32_t group;
    bool fast;
  };
  for (const Case c : {Case{0, 0, false}, Case{7, 0, false}, Case{8, 8, true}, Case{9, 8, true}, Case{10, 0, false},
                       Case{13, 12, false}, Case{19, 12, false}, Case{27, 20, false}}) {
    EXPECT_EQ(table[c.index].timingGroup, c.group) << c.index;
    EXPECT_EQ(table[c.index].fast, c.fast) << c.index;
    EXPECT_EQ(CVRNHiddenHR::GetEntryPixelClock(static_cast<std::uint32_t>(c.index)), c.fast ? 432 : 216);
  }
  EXPECT_EQ(table[10].referenceWidth, 4912u);
  EXPECT_EQ(table[10].referenceX, 536u);
  EXPECT_EQ(table[8].referenceWidth, 3840u);
  EXPECT_TRUE(table[16].resized);
  EXPECT_EQ(table[16].areaHeight, 1380u);
}

TEST(TK340Table, GridEndsExactlyAtTheMaximumAtTheMinimumRate) {
  TimingRecordHR record;
  record.minimum = 1.0;
  record.increment = 0.3;
  record.maximumAtMinimumRate = 2.0;
  std::vector<double> ms;
  for (const ExposurePoint& p : BuildExposureGridHR(record)) ms.push_back(p.ms);
  ASSERT_EQ(ms.size(), 5u);
  EXPECT_DOUBLE_EQ(ms[3], 1.9);
  EXPECT_EQ(ms.back(), 2.0);
  EXPECT_EQ(BuildExposureGridHR(record).back().ns, 2'000'000u);
  record.increment = 0;  // a record that measured nothing still has its one value
  EXPECT_EQ(BuildExposureGridHR(record).size(), 1u);
  // An increment too small to move the value on: the minimum and the maximum, and the walk ends.
  record.increment = 1e-300;
  const auto tiny = Within(std::chrono::seconds(10), "BuildExposureGridHR", [record] { return BuildExposureGridHR(record); });
  ASSERT_EQ(tiny.size(), 2u);
  EXPECT_EQ(tiny.front().ms, 1.0);
  EXPECT_EQ(tiny.back().ms, 2.0);
}

class TK340Test : public ModelTest {
 protected:
  void TearDown() override {
    if (tk) tk->Uninitialize();
    tk.reset();
    ModelTest::TearDown();
  }
  void Build(quvi::CameraSetup setup = quvi::SensorSetup(547)) {
    id = quvi->AddCamera(setup);
    tk = std::make_shared<TK340Camera>(kTK340);
  }
  std::shared_ptr<TK340Camera> tk;
};

TEST_F(TK340Test, FirstOpenMeasuresEachGroupOnceAndWritesTheCalibration) {
  Build();
  quvi->ClearCallLog();
  ASSERT_EQ(tk->Initialize(), Ok);
  const CVRNHiddenHR& device = tk->device;
  EXPECT_TRUE(device.Measured());
  // Seven 12-bit areas and one fast one.
  EXPECT_EQ(quvi->CountCalls("is_GetFrameTimeRange"), 8);
  const auto records = device.Timing()->records;
  EXPECT_EQ(std::memcmp(&records[2], &records[3], sizeof records[2]), 0);
  EXPECT_GT(records[0].maximumFrameRate, 0.0);
  EXPECT_NE(records[0].minimum, records[12].minimum);  // binning 2 reads fewer columns
  for (std::size_t i = 0; i < kTK340ModeCount; ++i)
    EXPECT_EQ(device.Timing()->grids[i].back().ms, records[i].maximumAtMinimumRate) << i;
  const auto file = device.CalibrationFile();
  EXPECT_EQ(file.filename().string(), "SENSOR547_4102000001_3.dat");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 28u * 56);
  EXPECT_EQ(quvi->Query(id, "colorMode"), 27);
  EXPECT_EQ(quvi->CountCalls("is_SetSensorValue 8 40"), 1);

  // The next open reads it back and measures nothing.
  tk->Uninitialize();
  quvi->ClearCallLog();
  ASSERT_EQ(tk->Initialize(), Ok);
  EXPECT_FALSE(tk->device.Measured());
  EXPECT_EQ(quvi->CountCalls("is_GetFrameTimeRange"), 0);
  EXPECT_EQ(std::memcmp(tk->device.Timing()->records.data(), records.data(), 28 * 56), 0);
}

TEST_F(TK340Test, AShortCalibrationFileIsMeasuredAgain) {
  Build();
  ASSERT_EQ(tk->Initialize(), Ok);
  const auto file = tk->device.CalibrationFile();
  tk->Uninitialize();
  std::filesystem::resize_file(file, 27 * 56 + 30);
  ASSERT_EQ(tk->Initialize(), Ok);
  EXPECT_TRUE(tk->device.Measured());
  EXPECT_EQ(std::filesystem::file_size(file), 28u * 56);
}

// A calibration file that is no plain file of sane size (a FIFO, a device
// link, a folder, a 5 MiB file) is as good as none: the open answers at once
// and measures the camera again.
TEST_F(TK340Test, ACalibrationFileThatIsNoPlainFileIsMeasuredAgainAtOnce) {
  Build();
  ASSERT_EQ(tk->Initialize(), Ok);
  const auto file = tk->device.CalibrationFile();
  std::string head(28 * 56, '\0');
  EXPECT_EQ(platform::testkit::hostileAnswersHere(file, head, [&] {
              tk->Uninitialize();
              if (tk->Initialize() != Ok) return "the open failed";
              return tk->device.Measured() ? "" : "the file was taken as a calibration";
            }),
            "");
}

TEST_F(TK340Test, OpeningNeedsSensorGainMode2) {
  auto setup = quvi::SensorSetup(547);
  setup.sourceGainReadBack = 1;
  Build(setup);
  EXPECT_EQ(tk->Initialize(), NoMode);
  EXPECT_EQ(tk->device.Handle(), 0u);
  EXPECT_EQ(quvi->Query(id, "open"), 0);
}

TEST_F(TK340Test, ModesAndFirstSettings) {
  Build();
  ASSERT_EQ(tk->Initialize(), Ok);
  ASSERT_EQ(tk->GetModeCount(), 28u);
  auto settings = tk->First<CVRNSettingsHR>();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetModeIndex(), 2u);
  EXPECT_EQ(settings->GetExposureTime(), 12'000'000u);
  double v = 0;
  settings->FrameCorrection().GetCorrectionValue(3, &v);
  EXPECT_EQ(v, 1.82);

  const auto fullHd = std::dynamic_pointer_cast<CVRNModeHR>(tk->GetMode(16));
  std::int32_t pw = 0, ph = 0;
  fullHd->GetBinnedPixelSize(&pw, &ph);
  EXPECT_EQ(pw, 3197);  // 2500 x 2456 / 1920
  EXPECT_EQ(ph, 3197);
  std::int32_t value = 0;
  EXPECT_TRUE(tk->GetMode(8)->GetModeProperty(7, &value));
  EXPECT_EQ(value, 22);

  // Rounding over the entry's grid, never below the minimum.
  const auto mode = std::dynamic_pointer_cast<CVRNModeHR>(tk->GetMode(2));
  const auto& grid = mode->Grid();
  std::uint64_t out = 0;
  EXPECT_EQ(mode->RoundExposureDown(1, &out), OutOfRange);
  EXPECT_EQ(out, grid.front().ns);
  EXPECT_EQ(mode->RoundExposureUp(grid[3].ns, &out), Ok);
  EXPECT_EQ(out, grid[4].ns);
  EXPECT_EQ(mode->RoundExposureUp(grid.back().ns, &out), OutOfRange);
}

TEST_F(TK340Test, HardwareRoiCoversTheRoi) {
  Build();
  ASSERT_EQ(tk->Initialize(), Ok);
  auto settings = tk->First<CVRNSettingsHR>();
  ASSERT_EQ(settings->SetRoi(101, 51, 4, 4), Ok);
  EXPECT_EQ(settings->HardwareRoi(), (CamRect{100, 50, 8, 8}));
  // At the right edge with an odd width the rectangle stays inside and starts at or left of the ROI.
  ASSERT_EQ(settings->SetRoi(4912 - 9, 0, 9, 10), Ok);
  const CamRect edge = settings->HardwareRoi();
  EXPECT_LE(edge.x + edge.width, 4912);
  EXPECT_LE(edge.x, 4912 - 9);
  EXPECT_GE(edge.x + edge.width, 4912);
  std::uint32_t dx, dy, w, h, line;
  std::int32_t format;
  std::uint16_t bits;
  std::uint64_t total;
  ASSERT_EQ(settings->GetHardwareRoiGeometry(&dx, &dy, &w, &h, &line, &format, &bits, &total), Ok);
  EXPECT_EQ(dx, static_cast<std::uint32_t>(4912 - 9 - edge.x));
  EXPECT_EQ(line, 2 * w);
  CamRect roi{10, 20, 30, 40}, sensor;
  ASSERT_EQ(settings->RoiToSensor(&roi, &sensor), Ok);
  EXPECT_EQ(sensor, roi);  // not resized
  CamRect outside{4900, 0, 100, 10};
  EXPECT_EQ(settings->RoiToSensor(&outside, &sensor), InvalidArgument);

  // A resized mode reads its ROI from the larger area.
  ASSERT_EQ(settings->SetModeIndex(16), Ok);
  ASSERT_EQ(settings->SetRoi(0, 0, 1920, 1080), Ok);
  EXPECT_EQ(settings->ScaledRoi(), (CamRect{0, 0, 2456, 1380}));
  EXPECT_EQ(settings->HardwareRoi(), (CamRect{0, 0, 2456, 1380}));
}

TEST_F(TK340Test, SubSettingsAndTiming) {
  Build();
  ASSERT_EQ(tk->Initialize(), Ok);
  auto settings = tk->First<CVRNSettingsHR>();
  auto correction = settings->GetFrameCorrectionSettings();
  double v = 0;
  EXPECT_EQ(correction->GetCorrectionValue1(8, &v), InvalidArgument);  // a Normal mode: no second gain
  EXPECT_EQ(correction->GetCorrectionValue1(5, &v), InvalidArgument);
  ASSERT_EQ(settings->SetModeIndex(0), Ok);  // Preview
  ASSERT_EQ(correction->GetCorrectionValue1(8, &v), Ok);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(settings->GetWhiteBalanceSettings()->SetWhiteBalanceMode(0), Ok);
  EXPECT_EQ(settings->GetWhiteBalanceSettings()->SetWhiteBalanceMode(8), NotSupported);
  double gamma = 0;
  correction->GetCorrectionValue3(1, &gamma);
  EXPECT_EQ(gamma, 1.0);  // the built-in profile of the TK340

  const auto timing = settings->GetTimingSettings();
  auto same = settings->Clone();
  EXPECT_EQ(timing->GetSettingsSwitchTime(same.get()), 10'000'000u);
  same->SetExposureTime(settings->GetExposureTime() + 1'000'000);
  EXPECT_EQ(timing->GetSettingsSwitchTime(same.get()), 6'000'000u);
  same->SetModeIndex(1);
  EXPECT_EQ(timing->GetSettingsSwitchTime(same.get()), 2'057'000'000u);
  EXPECT_GE(timing->GetFrameTime(), settings->GetExposureTime());
}

}  // namespace
