// The QZ430M, QZ460 and PVC7710M through the kit's interfaces, over the quvi stand-in.
#include <chrono>
#include <thread>

#include "cmos_fixture.h"
#include "pvc7710m.h"
#include "qz430m.h"
#include "qz460.h"

namespace {

using namespace cmostest;
using namespace kvi::cdk;

constexpr std::uint64_t kMs = 1'000'000;

float RateOf(const std::shared_ptr<ICameraMode>& mode) {
  const auto* vrn = dynamic_cast<const CVRNBaseMode*>(mode.get());
  return vrn ? vrn->ExposureLimitValue() : 0.0f;
}

std::shared_ptr<ICameraTimingSettings> TimingOf(const std::shared_ptr<ICameraSettings>& settings) {
  return std::dynamic_pointer_cast<ICameraTimingSettings>(settings->GetSubSettings(1));
}

// ---------------------------------------------------------------- QZ430M

class Qz430mTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResetQZ430MTableForTests();
  }
  void Open(quvi::CameraSetup setup = quvi::SensorSetup(566, 1807)) { OpenModel(L"Tavren QZ430M", setup); }
};

TEST_F(Qz430mTest, ModesGainAndExposureRange) {
  Open();
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"Full resolution", "Square 1:1", "2x2 Binning", "Full-HD"}));
  for (std::uint32_t i = 0; i < camera->GetModeCount(); ++i) EXPECT_EQ(camera->GetMode(i)->GetColorType(), 1);
  // The first factor of at least 2.0: 1 + i / 100 + i * i / 1000 reaches 2.06 at index 28.
  double gain = 0;
  ASSERT_EQ(Settings()->GetParameter(1, &gain), Ok);
  EXPECT_EQ(gain, 28.0);
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(quvi->Query(id, "gain"), 206);

  auto settings = Settings();
  ASSERT_EQ(settings->SetExposureTime(20'000 * kMs), Ok);
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  EXPECT_EQ(quvi->Query(id, "clock"), 118);
  EXPECT_EQ(quvi->Query(id, "exposureUs"), 20'000'000);
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  camera->GetMode(0)->GetExposureLimits(&minimum, &maximum, &step);
  EXPECT_EQ(maximum, 25'000 * kMs);
}

TEST_F(Qz430mTest, LampStateSurvivesCloseAndOpen) {
  Open();
  auto lamp = camera->GetStatusLampCtrl();
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(quvi->Query(id, "led"), 2);  // on after construction
  quvi->ClearCallLog();
  EXPECT_EQ(lamp->SetLampState(0), Ok);
  EXPECT_EQ(lamp->SetLampState(1), Ok);
  EXPECT_EQ(lamp->SetLampState(2), NotSupported);  // no blinking: nothing is sent
  EXPECT_EQ(lamp->SetLampState(0), Ok);
  EXPECT_EQ(quvi->CallLog(),
            (std::vector<std::string>{"is_LedControl 9 3", "is_LedControl 9 2", "is_LedControl 9 3"}));
  std::uint8_t state = 1;
  ASSERT_EQ(lamp->GetLampState(&state), Ok);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(camera->Uninitialize(), Ok);
  EXPECT_EQ(lamp->SetLampState(1), NotSupported);  // closed: the call fails, the state is kept
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(quvi->Query(id, "led"), 2);
  ASSERT_EQ(lamp->GetLampState(&state), Ok);
  EXPECT_EQ(state, 1);

  // The camera layer may hold the control longer than the camera.
  camera->Uninitialize();
  camera.reset();
  EXPECT_EQ(lamp->SetLampState(1), NotSupported);
  EXPECT_EQ(lamp->GetLampState(&state), NotSupported);
}

// The host sets and reads the lamp from its own thread while it closes and opens the
// camera again, and the library takes a while to let a closed handle go: no call uses
// the closed handle, each answers 0 or 6.
TEST_F(Qz430mTest, LampCallsBesideACloseNeverUseTheClosedHandle) {
  auto setup = quvi::SensorSetup(566, 1807);
  setup.closeHoldMs = 30;
  Open(setup);
  const auto lamp = camera->GetStatusLampCtrl();
  ASSERT_NE(lamp, nullptr);
  int turn = 0;
  EXPECT_EQ(ReadBesideReopen([&] {
              std::uint8_t state = 0;
              const ResultCode r = ++turn % 2 ? lamp->SetLampState(1) : lamp->GetLampState(&state);
              return r == Ok || r == NotSupported;
            }),
            0);
  EXPECT_EQ(quvi->Query(id, "closedHandleCalls"), 0);
  EXPECT_EQ(lamp->SetLampState(0), Ok);
  EXPECT_EQ(quvi->Query(id, "led"), 3);
}

TEST_F(Qz430mTest, SlowLinkSetsLampStateFourAndCloses) {
  auto setup = quvi::SensorSetup(566, 1807);
  setup.busSpeed = 4;
  id = quvi->AddCamera(setup);
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430M", 0, camera), Ok);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(camera->Initialize(), 30u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(quvi->CountCalls("is_LedControl 9 4"), 1);
  EXPECT_EQ(quvi->Query(id, "open"), 0);
}

TEST_F(Qz430mTest, FrameRatesAreMeasuredOncePerProcess) {
  // Two cameras initialised at once: one measures, the other takes its rates.
  const auto first = quvi->AddCamera(quvi::SensorSetup(566, 1807, "4102000001"));
  quvi->AddCamera(quvi::SensorSetup(566, 1807, "4102000002"));
  std::shared_ptr<ICamera> a, b;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430M", 0, a), Ok);
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430M", 1, b), Ok);
  std::thread other([&] { EXPECT_EQ(b->Initialize(), Ok); });
  EXPECT_EQ(a->Initialize(), Ok);
  other.join();
  EXPECT_EQ(quvi->CountCalls("is_GetFrameTimeRange"), 2);  // rows 1 and 2
  for (int row : {1, 2}) {
    EXPECT_GT(RateOf(a->GetMode(row)), 0.0f);
    EXPECT_EQ(RateOf(a->GetMode(row)), RateOf(b->GetMode(row)));
  }
  EXPECT_EQ(RateOf(a->GetMode(0)), 45.0f);
  a->Uninitialize();
  b->Uninitialize();

  // A later open measures nothing either.
  quvi->ClearCallLog();
  camera = a;
  id = first;
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(quvi->CountCalls("is_GetFrameTimeRange"), 0);
}

// ---------------------------------------------------------------- QZ460

class Qz460Test : public ModelTest {
 protected:
  void Open(quvi::CameraSetup setup = quvi::SensorSetup(575)) { OpenModel(L"Tavren QZ460", setup); }
};

TEST_F(Qz460Test, ModesClocksAndTemperature) {
  auto setup = quvi::SensorSetup(575);
  setup.temperatureWord = 0x8190;
  Open(setup);
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"Full resolution", "4K", "Square 1:1", "2x2 subsampling",
                                                   "2x2 Binning", "Full-HD (Center Crop)"}));
  EXPECT_EQ(camera->GetStatusLampCtrl(), nullptr);
  const auto& clocks = dynamic_cast<CVRNBaseCamera&>(*camera).Properties()->clocks;
  ASSERT_EQ(clocks.size(), 2u);
  EXPECT_TRUE(clocks.count(395) && clocks.count(197));

  struct Case {
    std::uint64_t exposure;
    std::int64_t clock;
  };
  for (const Case c : {Case{7000 * kMs, 197}, Case{6999 * kMs, 395}, Case{15'000 * kMs, 197}}) {
    auto settings = Settings();
    ASSERT_EQ(settings->SetExposureTime(c.exposure), Ok);
    ASSERT_EQ(camera->SetSettings(settings), Ok);
    EXPECT_EQ(quvi->Query(id, "clock"), c.clock) << c.exposure;
  }

  double degrees = 0;
  ASSERT_EQ(camera->GetTemperatureCtrl()->GetTemperature(0, &degrees), Ok);
  EXPECT_NEAR(degrees, -27.1, 1e-9);
}

TEST_F(Qz460Test, SwitchBetweenSubsamplingAndBinning) {
  Open();
  auto subsampled = Settings();
  ASSERT_EQ(subsampled->SetModeIndex(3), Ok);
  ASSERT_EQ(subsampled->SetRoi(0, 0, 2052, 1086), Ok);
  auto binned = subsampled->Clone();
  ASSERT_EQ(binned->SetModeIndex(4), Ok);
  ASSERT_EQ(HardwareAreaOf(subsampled.get()), HardwareAreaOf(binned.get()));
  // 185 + 85 + 120 ms, and one counted change (the mode): 5 + 30 ms.
  EXPECT_EQ(TimingOf(subsampled)->GetSettingsSwitchTime(binned.get()), 425'000'000u);
  EXPECT_EQ(TimingOf(binned)->GetSettingsSwitchTime(subsampled.get()), 425'000'000u);
  EXPECT_EQ(TimingOf(binned)->GetSettingsSwitchTime(binned->Clone().get()), 0u);
}

// ---------------------------------------------------------------- PVC7710M

class Pvc7710mTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResetPVC7710MTableForTests();
  }
  void Open(quvi::CameraSetup setup = quvi::SensorSetup(566, 1808)) { OpenModel(L"Tavren ZRM800-CAM-M", setup); }
};

TEST_F(Pvc7710mTest, ModesOfTwelveBitMonochrome) {
  Open();
  EXPECT_EQ(ModeNames(),
            (std::vector<std::string>{"Full resolution", "Square 1:1", "2x2 Binning", "2x2 subsampling", "Full-HD"}));
  const int timing[] = {30, 30, 120, 30, 30};
  for (int i = 0; i < 5; ++i) {
    const auto mode = camera->GetMode(i);
    EXPECT_EQ(mode->GetColorType(), 1);
    EXPECT_EQ(mode->GetBitDepth(), 12);
    std::uint16_t channels = 0, bytes = 0;
    std::int32_t a = 0, b = 0;
    mode->GetPixelFormat(&channels, &bytes, &a, &b);
    EXPECT_EQ(bytes, 2);
    std::int32_t value = 0;
    mode->GetTimingValue(&value);
    EXPECT_EQ(value, timing[i]) << i;
    EXPECT_EQ(mode->GetWhiteBalanceCapabilities(), nullptr);
  }
  EXPECT_GT(RateOf(camera->GetMode(2)), 0.0f);
  EXPECT_GT(RateOf(camera->GetMode(3)), 0.0f);
  EXPECT_EQ(camera->GetInterfaceVersion(), 3);
}

TEST_F(Pvc7710mTest, RefusedClockLeavesRatesUnmeasured) {
  // The open sets 395 MHz once; the measurement's attempt is refused.
  quvi->InjectResultAfter("is_PixelClock 6 395", 1, 125, 1);
  Open();
  EXPECT_EQ(RateOf(camera->GetMode(2)), -1.0f);
  EXPECT_EQ(RateOf(camera->GetMode(3)), -1.0f);
  EXPECT_EQ(quvi->CountCalls("is_GetFrameTimeRange"), 0);
}

TEST_F(Pvc7710mTest, SwitchTimes) {
  Open();
  auto full = Settings();
  auto binned = Settings();
  binned->SetModeIndex(2);
  ASSERT_EQ(binned->SetRoi(0, 0, 1544, 1038), Ok);
  // Another binning and other sensor areas, one counted change (the mode).
  EXPECT_EQ(TimingOf(full)->GetSettingsSwitchTime(binned.get()), 340'000'000u);

  ASSERT_EQ(full->SetTriggerMode(2), Ok);
  auto longer = full->Clone();
  ASSERT_EQ(longer->SetExposureTime(2 * kMs), Ok);
  EXPECT_EQ(TimingOf(full)->GetSettingsSwitchTime(longer.get()), 35'000'000u);
  EXPECT_EQ(TimingOf(full)->GetSettingsSwitchTime(full->Clone().get()), 0u);
}

}  // namespace
