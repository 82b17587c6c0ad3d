// The RB/TK cameras' calibrated timing tables: embedded tables, measurement and look-ups.
#include <fstream>
#include <iterator>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "convenience.h"
#include "platform/ini.h"
#include "platform/testkit/hostile_files.h"
#include "quvi_api.h"
#include "rbtk_geometry.h"
#include "timing_tables.h"

namespace {

using namespace cmostest;
using namespace cmos;

std::vector<int> Clocks(const std::vector<TimingRecord>& table, std::size_t from, std::size_t count) {
  std::vector<int> clocks;
  for (std::size_t i = from; i < from + count && i < table.size(); ++i) clocks.push_back(table[i].clock);
  return clocks;
}

TEST(TimingTables, Tk320TakesBothPassesInGroupOrder) {
  CTimingTables tables;
  const auto binnings = TimingBinnings(kTK320, 0xF, false);
  ASSERT_TRUE(tables.Load(kTK320, false, 6, binnings));
  const auto records = ParseTimingRecords(TimingResource(104));
  ASSERT_EQ(records.size(), 36u);
  struct Case {
    int binning;
    std::size_t first;  // of pass 0
  };
  for (const Case c : {Case{1, 0}, Case{2, 6}, Case{4, 12}}) {
    const auto& table = tables.Table(c.binning);
    ASSERT_EQ(table.size(), 12u) << c.binning;
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(table[i].clock, records[c.first + i].clock);
      EXPECT_EQ(table[i].maximum, records[c.first + i].maximum);
      EXPECT_EQ(table[6 + i].clock, records[18 + c.first + i].clock);
    }
  }
  EXPECT_EQ(Clocks(tables.Table(1), 6, 6), (std::vector<int>{10104, 10080, 10040, 10020, 10010, 10005}));
  EXPECT_TRUE(tables.Table(3).empty());

  // The second pass under a limit of 80 MHz starts at 80.
  tables.SetPass(kSecondPass);
  tables.PickTimingRange(1, 80);
  EXPECT_EQ(tables.FastestClock(), 10080);
  EXPECT_EQ(tables.SlowestClock(), 10005);
  EXPECT_EQ(tables.MaximumExposure(), tables.Table(1).back().maximum);
  tables.SetPass(0);
  tables.PickTimingRange(1, 40);
  EXPECT_EQ(tables.FastestClock(), 40);
  EXPECT_EQ(tables.SlowestClock(), 5);
  EXPECT_EQ(tables.MinimumExposure(), tables.Table(1)[2].minimum);  // 104, 80, 40: the third record
  EXPECT_EQ(tables.MaximumExposure(), tables.Table(1)[5].maximum);
  tables.PickTimingRange(2, 40);  // the limit binds binning index 1 only
  EXPECT_EQ(tables.FastestClock(), 104);
}

TEST(TimingTables, ResourcesPerModel) {
  struct Case {
    int kind;
    bool clipping;
    int id;
    std::size_t records;
  };
  for (const Case c : {Case{kTK310, false, 101, 156}, Case{kRB220, false, 103, 78}, Case{kTK330, false, 102, 96},
                       Case{kTK330, true, 202, 64}, Case{kTK320, false, 104, 36}, Case{kTK320, true, 204, 18},
                       Case{kRB240, false, 105, 156}, Case{kRB210, false, 0, 0}, Case{kHV640, false, 0, 0}}) {
    EXPECT_EQ(TimingResourceId(c.kind, c.clipping), c.id) << c.kind;
    EXPECT_EQ(ParseTimingRecords(TimingResource(c.id)).size(), c.records) << c.id;
  }
  // HW clipping does not apply to the TK310.
  EXPECT_EQ(TimingResourceId(kTK310, true), 101);

  CTimingTables clipped;
  const auto binnings = TimingBinnings(kTK330, 0xF, true);
  EXPECT_FALSE(binnings[1]);
  ASSERT_TRUE(clipped.Load(kTK330, true, 32, binnings));
  EXPECT_TRUE(clipped.Table(1).empty());
  EXPECT_EQ(clipped.Table(2).size(), 32u);
  EXPECT_EQ(clipped.Table(4).size(), 32u);

  CTimingTables rb240;
  ASSERT_TRUE(rb240.Load(kRB240, false, 39, TimingBinnings(kRB240, 0x3F, false)));
  const double caps[] = {0, 750.7242, 268.8104, 200.9304, 150.6978};
  for (int b = 1; b <= 4; ++b) {
    EXPECT_EQ(rb240.Table(b).back().maximum, caps[b]) << b;
    // No faster clock promises more, so a walk up the exposure steps ends at the cap.
    for (const TimingRecord& r : rb240.Table(b)) EXPECT_LE(r.maximum, caps[b]) << b << " " << r.clock;
    double x = 0.0;
    for (int step = 0; step < 1'000'000 && rb240.NextExposureStep(b, x) > x; ++step) x = rb240.NextExposureStep(b, x);
    EXPECT_LE(x, caps[b] + rb240.Table(b).back().increment) << b;
    EXPECT_EQ(rb240.NextExposureStep(b, caps[b]), caps[b]) << b;
  }
  EXPECT_FALSE(CTimingTables().Load(kRB210, false, 16, TimingBinnings(kRB210, 3, false)));
}

TEST(TimingTables, ExposureLookUps) {
  CTimingTables tables;
  ASSERT_TRUE(tables.Load(kTK310, false, 39, TimingBinnings(kTK310, 0x3F, false)));
  const auto& table = tables.Table(2);
  const TimingRecord& first = table.front();  // 43 MHz
  const double point = first.minimum + 10 * first.increment;
  EXPECT_NEAR(tables.NextExposureStep(2, point), point + first.increment, 1e-9);
  EXPECT_NEAR(tables.NextExposureStep(2, point - 0.0003 * first.increment), point + first.increment, 1e-9);
  EXPECT_NEAR(tables.NextExposureStep(2, point - 0.4 * first.increment), point, 1e-9);
  EXPECT_EQ(tables.NextExposureStep(2, 0.0), first.minimum);
  // Past every record's maximum: the slowest clock's maximum.
  EXPECT_EQ(tables.NextExposureStep(2, 1e9), table.back().maximum);
  EXPECT_EQ(tables.NextExposureStep(5, 3.0), 3.0);  // no table

  // Beyond the fast clock's maximum a slower clock's record serves.
  const double longer = first.maximum + 1.0;
  const auto slower = std::find_if(table.begin(), table.end(), [&](const TimingRecord& r) { return r.maximum >= longer; });
  ASSERT_NE(slower, table.end());
  EXPECT_EQ(tables.FramePeriodForExposure(2, longer), slower->shortestPeriod);
  EXPECT_EQ(tables.FramePeriodForExposure(2, 1.0), first.shortestPeriod);
  EXPECT_EQ(tables.ClockForExposure(2, longer), slower->clock);

  double minimum = 0, maximum = 0;
  ASSERT_EQ(tables.ExposureRangeForBinning(2, &minimum, &maximum), 0);
  EXPECT_EQ(minimum, first.minimum);
  EXPECT_EQ(maximum, table.back().maximum);
  EXPECT_EQ(tables.ExposureRangeForBinning(7, &minimum, &maximum), 10);
  EXPECT_EQ(tables.ExposureRangeForBinning(0, &minimum, &maximum), 10);
}

class TimingMeasurementTest : public DriverTest {};

TEST_F(TimingMeasurementTest, Rb210IsMeasuredOnceIntoTheConfigurationDirectory) {
  const auto setup = quvi::SensorSetup(37);
  const auto device = quvi->AddCamera(setup);
  quvi::HCAM camera = 0;
  ASSERT_EQ(OpenCameraWithRetry(&camera, device), quvi::IS_SUCCESS);
  TimingMeasurement how;
  how.kind = kRB210;
  how.rangeMaximum = 20;
  how.clocks = TimingClocks(kRB210, 5, 20);
  how.binnings = TimingBinnings(kRB210, static_cast<std::uint32_t>(setup.binningMask), false);
  how.outputDirectory = folder;
  how.selectBinning = [&](int b, int pass) {
    uc::is_SetBinningMode(camera, SquareBinningCode(b));
    const auto a = GetBinningArea(37, setup.width, setup.height, b, false, pass);
    int rect[4] = {a.x, a.y, a.width, a.height};
    uc::is_AOI(camera, quvi::IS_AOI_IMAGE_SET_AOI, rect, 16u);
  };
  CTimingTables tables;
  tables.Measure(camera, how);
  ASSERT_EQ(tables.Table(1).size(), 16u);
  ASSERT_EQ(tables.Table(2).size(), 16u);
  // Stored as the embedded tables are, from the fastest clock down.
  EXPECT_EQ(tables.Table(1).front().clock, 20);
  EXPECT_EQ(tables.Table(1).back().clock, 5);
  const auto expected = quvi::AreaTimingAt(800, 600, 7);
  const auto at7 = tables.Table(2)[13];
  EXPECT_EQ(at7.clock, 7);
  EXPECT_NEAR(at7.maximum, expected.maximumMs, 1e-9);
  EXPECT_NEAR(at7.shortestPeriod, expected.shortestPeriodS, 1e-9);

  EXPECT_EQ(platform::ini::getString(folder / "RB210.ini", "RB210", "2:7", ""),
            [&] {
              char text[96];
              std::snprintf(text, sizeof text, "%.3lf - %.3lf; %.3lf, %.3f", expected.minimumMs, expected.maximumMs,
                            expected.incrementMs, expected.shortestPeriodS * 1000);
              return std::string(text);
            }());
  std::ifstream in(folder / "RB210.param", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 32 * kTimingRecordSize);
  const auto read = ParseTimingRecords(bytes);
  EXPECT_EQ(read[16].clock, 20);  // binning index 2 follows index 1
  EXPECT_EQ(read[29].maximum, at7.maximum);

  // An existing output is left as it is.
  std::ofstream(folder / "RB210.param", std::ios::binary | std::ios::trunc) << "kept";
  tables.Measure(camera, how);
  std::ifstream again(folder / "RB210.param", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "kept");
  // So is anything else at the name, at once.
  const auto param = folder / "RB210.param";
  EXPECT_EQ(platform::testkit::hostileAnswersHere(
                param, "",
                [&]() -> std::string {
                  const auto kind = std::filesystem::symlink_status(param).type();
                  tables.Measure(camera, how);
                  if (tables.Table(2).size() != 16u) return "not measured";
                  return std::filesystem::symlink_status(param).type() == kind ? "" : "replaced";
                },
                platform::testkit::nonFileKinds()),
            "");
  uc::is_CloseCamera(camera);
}

}  // namespace
