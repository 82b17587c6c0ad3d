// The KS-536M, KS-524M and KS-512C through the kit's interfaces, over the quvi stand-in.
#include "cmos_fixture.h"
#include "imx253_304.h"
#include "imx264.h"

namespace {

using namespace cmostest;
using namespace kvi::cdk;

constexpr std::uint64_t kMs = 1'000'000;

struct Limits {
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  bool operator==(const Limits&) const = default;
};
Limits LimitsOf(const std::shared_ptr<ICameraMode>& mode) {
  Limits l;
  mode->GetExposureLimits(&l.minimum, &l.maximum, &l.step);
  return l;
}

std::pair<int, int> BinningOf(const std::shared_ptr<ICameraMode>& mode) {
  std::uint16_t x = 0, y = 0;
  mode->GetBinning(&x, &y);
  return {x, y};
}

std::pair<int, int> SizeOf(const std::shared_ptr<ICameraMode>& mode) {
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  return {w, h};
}

// Exposure grids of 1 ns: the carried exposure shows before any snapping.
quvi::CameraSetup FineGrid(quvi::CameraSetup setup) {
  for (auto& c : setup.clocks) c.incrementMs = 0.000001;
  return setup;
}

class ImxTest : public ModelTest {};

TEST_F(ImxTest, ModesFollowTheOfferedBinning) {
  auto setup = quvi::SensorSetup(578);
  setup.binningMask = 1;  // vertical 2 only
  OpenModel(L"KS-536M", setup);
  ASSERT_EQ(camera->GetModeCount(), 4u);
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"", "", " GainBoost", " GainBoost"}));
  const std::vector<std::pair<int, int>> binnings{{1, 1}, {1, 2}, {1, 1}, {1, 2}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BinningOf(camera->GetMode(i)), binnings[i]) << i;
  std::int32_t boost = 0;
  EXPECT_FALSE(camera->GetMode(0)->GetModeProperty(5, &boost));
  EXPECT_TRUE(camera->GetMode(2)->GetModeProperty(5, &boost));
  // Discrete clocks 118, 237 and 474: the unbinned mode takes 237's limits.
  EXPECT_EQ(LimitsOf(camera->GetMode(0)), (Limits{30'000, 4'000 * kMs, 10'000}));
  EXPECT_EQ(camera->GetInterfaceVersion(), 3);
}

TEST_F(ImxTest, SquareBinningTakesTheLowestClockAndWidth2048) {
  auto setup = quvi::SensorSetup(580);
  setup.gainBoost = false;
  OpenModel(L"KS-524M", setup);
  ASSERT_EQ(camera->GetModeCount(), 2u);
  EXPECT_EQ(BinningOf(camera->GetMode(1)), (std::pair<int, int>{2, 2}));
  EXPECT_EQ(SizeOf(camera->GetMode(1)), (std::pair<int, int>{2048, 1500}));
  EXPECT_EQ(LimitsOf(camera->GetMode(1)), (Limits{60'000, 8'000 * kMs, 20'000}));
  EXPECT_EQ(LimitsOf(camera->GetMode(0)), (Limits{30'000, 4'000 * kMs, 10'000}));
  // The binned mode runs at its own clock.
  auto settings = Settings();
  ASSERT_EQ(settings->SetModeIndex(1), Ok);
  ASSERT_EQ(settings->SetRoi(0, 0, 2048, 1500), Ok);
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  EXPECT_EQ(quvi->Query(id, "clock"), 118);
}

TEST_F(ImxTest, TransferCarriesTheExposureAcrossBinningAndGainBoost) {
  struct Case {
    const wchar_t* model;
    std::uint32_t sensor;
    int from, to;  // modes: 0 (1, 1), 1 (2, 2), 2 and 3 their gain-boost twins
    std::uint64_t exposure, carried;
  };
  for (const Case c : {Case{L"KS-536M", 578, 0, 2, 10'000'000, 2'531'645},
                       Case{L"KS-524M", 580, 1, 2, 10'000'000, 10'389'610},
                       Case{L"KS-536M", 578, 1, 2, 10'000'000, 11'594'202},
                       Case{L"KS-536M", 578, 2, 0, 2'531'645, 9'999'997},
                       Case{L"KS-524M", 580, 1, 0, 10'000'000, 40'000'000}}) {
    quvi->Reset();
    OpenModel(c.model, FineGrid(quvi::SensorSetup(c.sensor)));
    ASSERT_EQ(camera->GetModeCount(), 4u);
    auto from = Settings();
    from->SetModeIndex(static_cast<std::uint32_t>(c.from));
    const auto size = SizeOf(camera->GetMode(c.from));
    ASSERT_EQ(from->SetRoi(0, 0, size.first, size.second), Ok);
    ASSERT_EQ(from->SetExposureTime(c.exposure), Ok);
    auto to = Settings();
    to->SetModeIndex(static_cast<std::uint32_t>(c.to));
    ASSERT_EQ(from->TransferTo(to), Ok);
    EXPECT_EQ(to->GetExposureTime(), c.carried) << c.from << " -> " << c.to;
    camera->Uninitialize();
    camera.reset();
  }
}

TEST_F(ImxTest, ExposureSnapsToTheTargetGrid) {
  OpenModel(L"KS-536M", quvi::SensorSetup(578));
  auto from = Settings();
  ASSERT_EQ(from->SetExposureTime(10 * kMs), Ok);
  auto to = Settings();
  to->SetModeIndex(2);
  ASSERT_EQ(from->TransferTo(to), Ok);
  // 2,531,645 ns on the 10 us grid of 237 MHz: the nearer neighbour 2,530,000.
  EXPECT_EQ(to->GetExposureTime(), 2'530'000u);
}

TEST_F(ImxTest, FrameAndSwitchTimes) {
  OpenModel(L"KS-536M", quvi::SensorSetup(578));
  auto settings = Settings();
  ASSERT_EQ(settings->SetExposureTime(5 * kMs), Ok);
  auto timing = std::dynamic_pointer_cast<ICameraTimingSettings>(settings->GetSubSettings(1));
  ASSERT_NE(timing, nullptr);
  // Trigger mode 1, 3000 rows at binning 1: 44 us per row pair.
  EXPECT_EQ(timing->GetFrameTime(), 66'000'000u);
  ASSERT_EQ(settings->SetTriggerMode(2), Ok);
  EXPECT_EQ(timing->GetFrameTime(), 5 * kMs + 66'000'000u + 4096ull * 3000);
  ASSERT_EQ(settings->SetTriggerMode(1), Ok);

  ASSERT_EQ(settings->SetRoi(0, 0, 4096, 2000), Ok);
  auto lower = settings->Clone();
  ASSERT_EQ(lower->SetRoi(0, 8, 4096, 2000), Ok);
  EXPECT_EQ(timing->GetSettingsSwitchTime(lower.get()), 0u);
  auto narrower = settings->Clone();
  ASSERT_EQ(narrower->SetRoi(0, 0, 2048, 2000), Ok);
  EXPECT_EQ(timing->GetSettingsSwitchTime(narrower.get()), 30'000'000u);
}

TEST_F(ImxTest, Ks512cHalvesTheSensorPerBinning) {
  auto setup = quvi::SensorSetup(563);
  setup.width = 2400;
  setup.height = 2002;
  setup.sizeStep[1] = 2;  // the full height is on the grid
  OpenModel(L"KS-512C", setup);
  ASSERT_EQ(camera->GetModeCount(), 4u);
  const std::vector<std::pair<int, int>> sizes{{2400, 2002}, {1200, 1000}, {2400, 2002}, {1200, 1000}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SizeOf(camera->GetMode(i)), sizes[i]) << i;
    EXPECT_EQ(camera->GetMode(i)->GetColorType(), 2);
    EXPECT_NE(camera->GetMode(i)->GetWhiteBalanceCapabilities(), nullptr);
    EXPECT_EQ(LimitsOf(camera->GetMode(i)), LimitsOf(camera->GetMode(0)));
  }
  // Only the lowest discrete clock is usable.
  const auto& clocks = dynamic_cast<CVRNBaseCamera&>(*camera).Properties()->clocks;
  ASSERT_EQ(clocks.size(), 1u);
  EXPECT_EQ(clocks.begin()->first, 118u);

  auto settings = Settings();
  ASSERT_EQ(settings->SetExposureTime(5 * kMs), Ok);
  ASSERT_EQ(settings->SetRoi(0, 0, 2400, 2000), Ok);
  auto timing = std::dynamic_pointer_cast<ICameraTimingSettings>(settings->GetSubSettings(1));
  EXPECT_EQ(timing->GetFrameTime(), 26'500'000u);

  // No gain-boost term: from 2 x 2 to 1 x 1 only the binning counts.
  auto binned = Settings();
  binned->SetModeIndex(1);
  ASSERT_EQ(binned->SetRoi(0, 0, 1200, 1000), Ok);
  ASSERT_EQ(binned->SetExposureTime(10 * kMs), Ok);
  auto boosted = Settings();
  boosted->SetModeIndex(2);
  ASSERT_EQ(binned->TransferTo(boosted), Ok);
  EXPECT_EQ(boosted->GetExposureTime(), 40 * kMs);
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
}

}  // namespace

extern "C" int VRNGetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size);

namespace {

using namespace cmostest;
using namespace kvi::cdk;

// The host holds the temperature control and reads it from its own thread while it
// closes and opens the camera again; the library takes a while to let a closed handle
// go. No read uses the closed handle, each answers the temperature or 6, and the
// reopened camera reads again; the complete-serial export beside them answers the
// serial or nothing.
TEST_F(ImxTest, TemperatureReadsBesideACloseNeverUseTheClosedHandle) {
  for (const auto& [model, sensor] : {std::pair{L"KS-524M", 580u}, std::pair{L"KS-512C", 563u}}) {
    SCOPED_TRACE(platform::wideToUtf8(model).value_or("?"));
    auto setup = quvi::SensorSetup(sensor);
    setup.closeHoldMs = 30;
    OpenModel(model, setup);
    if (HasFatalFailure()) return;
    const auto control = camera->GetTemperatureCtrl();
    ASSERT_NE(control, nullptr);
    double degrees = 0;
    ASSERT_EQ(control->GetTemperature(1, &degrees), Ok);
    EXPECT_DOUBLE_EQ(degrees, 25.0);
    EXPECT_EQ(ReadBesideReopen([&] {
                double value = 0;
                const ResultCode r = control->GetTemperature(1, &value);
                return r == NotSupported || (r == Ok && value == 25.0);
              }),
              0);
    EXPECT_EQ(quvi->Query(id, "closedHandleCalls"), 0);
    // The complete-serial export beside the same closes and re-opens: the serial or nothing.
    EXPECT_EQ(ReadBesideReopen([] {
                char out[16] = {};
                const int found = VRNGetCompleteSerialNumber("02000001", out, sizeof out);
                return found == 0 || std::string(out) == "4102000001";
              }),
              0);
    char out[16] = {};
    EXPECT_EQ(VRNGetCompleteSerialNumber("02000001", out, sizeof out), 1);
    ASSERT_EQ(control->GetTemperature(1, &degrees), Ok);
    EXPECT_DOUBLE_EQ(degrees, 25.0);
    camera->Uninitialize();
    camera.reset();
    quvi->Reset();
  }
}

}  // namespace
