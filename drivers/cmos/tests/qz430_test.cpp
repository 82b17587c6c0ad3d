// The QZ430 through the kit's interfaces, over the quvi stand-in.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "platform/debug_output.h"
#include "platform/events.h"
#include "qz430.h"
#include "runtime_log.h"
#include "testing/runtime_log_testing.h"

namespace {

using namespace cmostest;
using namespace kvi::cdk;

constexpr std::uint64_t kMs = 1'000'000;

quvi::CameraSetup Qz430(const std::string& serial = "4102000001") {
  auto setup = CameraSetupOf(567, serial);
  setup.extendedClock = true;  // no re-enumeration at open
  return setup;
}

class Qz430Test : public ModelTest {
 protected:
  void Open(quvi::CameraSetup setup = Qz430()) { OpenModel(L"Tavren QZ430", setup); }
};

struct RawBuffer {
  RawBuffer() : bytes(std::size_t{3088} * 2076 * 2, 0xEE) {
    frame.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    frame.SetSize(3088, 2076);
    frame.SetBytesPerSample(2);
    frame.SetChannelCount(1);
    frame.SetBitsPerSample(10);
    frame.SetStatus(-1);
  }
  std::vector<std::uint8_t> bytes;
  CCamRawFrame frame;
};

TEST_F(Qz430Test, OpensAndBuildsItsModes) {
  Open();
  std::shared_ptr<ICamera> second;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 1, second), Ok);
  EXPECT_EQ(second->Initialize(), NoMode);  // no second camera

  ASSERT_EQ(camera->GetModeCount(), 5u);
  const char* names[] = {"Full resolution", "Square 1:1", "2x2 subsampling", "2x2 Binning", "Full-HD"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Mode(i), names[i]);

  auto hd = camera->GetMode(4);
  std::uint16_t w = 0, h = 0;
  hd->GetImageSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  const auto* qz = dynamic_cast<const CQZ430Mode*>(hd.get());
  ASSERT_NE(qz, nullptr);
  EXPECT_EQ(qz->ReadoutWidth(), 2880);
  EXPECT_EQ(qz->ReadoutHeight(), 1620);
  std::int32_t bw = 0, bh = 0;
  hd->GetBinnedPixelSize(&bw, &bh);
  EXPECT_EQ(bw, 3600);  // 1.5 x the 2400 nm pitch
  EXPECT_EQ(bh, 3600);

  struct Props {
    int mode;
    bool has7;
    int value7;
    bool has15;
    int timing;
  };
  for (const Props p : {Props{0, false, 0, false, 7}, Props{1, true, 15, false, 7}, Props{2, false, 0, true, 7},
                        Props{3, false, 0, false, 30}, Props{4, true, 12, false, 7}}) {
    auto mode = camera->GetMode(p.mode);
    std::int32_t value = 0;
    EXPECT_EQ(mode->GetModeProperty(7, &value), p.has7) << p.mode;
    if (p.has7) {
      EXPECT_EQ(value, p.value7);
    }
    EXPECT_EQ(mode->GetModeProperty(15, &value), p.has15) << p.mode;
    std::int32_t timing = 0;
    mode->GetTimingValue(&timing);
    EXPECT_EQ(timing, p.timing) << p.mode;
    EXPECT_TRUE(mode->SupportsHardwareRoi());
  }
  EXPECT_EQ(Settings()->GetExposureTime(), 1'000'000u);
}

TEST_F(Qz430Test, StreamsRawFrames) {
  Open();
  auto settings = Settings();
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  std::uint32_t x = 0, y = 0, w = 0, hgt = 0, line = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  ASSERT_EQ(Settings()->GetHardwareRoiGeometry(&x, &y, &w, &hgt, &line, &format, &bits, &total), Ok);
  EXPECT_EQ(w, 3088u);
  EXPECT_EQ(hgt, 2076u);
  EXPECT_EQ(line, 3088u * 2);
  EXPECT_EQ(bits, 10);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  RawBuffer raw;
  ASSERT_EQ(camera->AcquireRawFrame(&raw.frame, 5'000'000'000), Ok);
  EXPECT_EQ(raw.frame.GetStatus(), 0);
  std::uint16_t maximum = 0;
  for (std::size_t i = 0; i < raw.bytes.size(); i += 2) {
    std::uint16_t v = 0;
    std::memcpy(&v, &raw.bytes[i], 2);
    maximum = std::max(maximum, v);
  }
  EXPECT_GT(maximum, 0);
  EXPECT_LE(maximum, 1023);  // ten significant bits
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

TEST_F(Qz430Test, FrameWaitEndings) {
  Open();
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  quvi->FailTransfers(1000);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  RawBuffer raw;
  EXPECT_EQ(camera->AcquireRawFrame(&raw.frame, 999'999), 18u);

  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    camera->StopAcquisition();
  });
  EXPECT_EQ(camera->AcquireRawFrame(&raw.frame, 30'000'000'000), 19u);
  stopper.join();

  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    quvi->Remove(id);
  });
  EXPECT_EQ(camera->AcquireRawFrame(&raw.frame, 30'000'000'000), 1u);
  remover.join();
}

TEST_F(Qz430Test, LongExposuresUseTheSlowClock) {
  Open();
  struct Case {
    std::uint64_t exposure;
    std::int64_t clock;
  };
  for (const Case c : {Case{7000 * kMs, 118}, Case{10 * kMs, 395}, Case{12000 * kMs, 118}, Case{6999 * kMs, 395}}) {
    auto settings = Settings();
    ASSERT_EQ(settings->SetExposureTime(c.exposure), Ok);
    ASSERT_EQ(camera->SetSettings(settings), Ok);
    EXPECT_EQ(quvi->Query(id, "clock"), c.clock) << c.exposure;
    EXPECT_EQ(quvi->Query(id, "exposureUs"), static_cast<std::int64_t>(c.exposure / 1000));
  }
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  camera->GetMode(0)->GetExposureLimits(&minimum, &maximum, &step);
  EXPECT_EQ(maximum, 15000 * kMs);
}

TEST_F(Qz430Test, OnlyWhatChangedIsSent) {
  Open();
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  auto settings = Settings();
  ASSERT_EQ(settings->SetParameter(1, 2.0), Ok);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  EXPECT_EQ(quvi->CallLog(), std::vector<std::string>{"is_GainFactor 32772 200"});
  EXPECT_EQ(quvi->Query(id, "gain"), 198);  // the nearest factor of the sensor

  // Forced, every step runs.
  ASSERT_EQ(camera->Uninitialize(), Ok);
  ASSERT_EQ(camera->Initialize(), Ok);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  for (const char* call : {"is_SetTriggerMode", "is_ExposureTime", "is_SetBinningMode", "is_SetSubsamplingMode",
                           "is_AOI", "is_GainFactor"})
    EXPECT_GE(quvi->CountCalls(call), 1) << call;
}

TEST_F(Qz430Test, TransferToBinningDividesTheExposureByFour) {
  Open();
  auto full = Settings();
  ASSERT_EQ(full->SetExposureTime(10'000'050), Ok);
  auto binned = Settings();
  ASSERT_EQ(binned->SetModeIndex(3), Ok);
  ASSERT_EQ(full->TransferTo(binned), Ok);
  // 2,500,012 ns lies between 2,500,000 and 2,510,000 on the 10 us grid of the fast clock.
  EXPECT_EQ(binned->GetExposureTime(), 2'500'000u);
  CamRect roi;
  binned->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  EXPECT_EQ(roi, (CamRect{0, 0, 1544, 1038}));
}

TEST_F(Qz430Test, TimingEstimates) {
  Open();
  auto full = Settings();
  auto timing = std::dynamic_pointer_cast<ICameraTimingSettings>(full->GetSubSettings(1));
  ASSERT_NE(timing, nullptr);
  // The 44 frames per second of "Full resolution" outlast readout (2076 x 10 us), transfer and exposure.
  EXPECT_EQ(timing->GetFrameTime(), 22'727'272u);
  auto binned = Settings();
  ASSERT_EQ(binned->SetModeIndex(3), Ok);
  ASSERT_EQ(full->TransferTo(binned), Ok);
  // Another binning and another area, one counted change (the mode).
  EXPECT_EQ(timing->GetSettingsSwitchTime(binned.get()), 320'000'000u);
  EXPECT_TRUE(timing->RequiresRestart(binned.get()));
  EXPECT_FALSE(timing->RequiresRestart(Settings().get()));
  ASSERT_EQ(full->SetTriggerMode(2), Ok);
  // Software trigger: readout + transfer + exposure.
  EXPECT_EQ(timing->GetFrameTime(), 2076ull * 10'000 + 3088ull * 2076 * 1000 / 336 + 1'000'000);
}

TEST_F(Qz430Test, SoftwareTriggerRestartTakesOneDummyFrame) {
  Open();
  auto settings = Settings();
  ASSERT_EQ(settings->SetTriggerMode(2), Ok);
  ASSERT_EQ(settings->SetExposureTime(20 * kMs), Ok);
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(quvi->CountCalls("is_CaptureFrame 1"), 1);
  EXPECT_EQ(quvi->Query(id, "exposureUs"), 20000);  // restored after the dummy frame
  ASSERT_EQ(camera->StopAcquisition(), Ok);

  // Same settings again: no dummy frame.
  ASSERT_EQ(camera->SetSettings(Settings()), Ok);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(quvi->CountCalls("is_CaptureFrame 1"), 0);
  ASSERT_EQ(camera->StopAcquisition(), Ok);

  // Another mode: one again.
  auto other = Settings();
  ASSERT_EQ(other->SetModeIndex(4), Ok);
  ASSERT_EQ(other->SetRoi(0, 0, 1920, 1080), Ok);
  ASSERT_EQ(camera->SetSettings(other), Ok);
  quvi->ClearCallLog();
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(quvi->CountCalls("is_CaptureFrame 1"), 1);
}

TEST_F(Qz430Test, InformationTemperatureAndReceivers) {
  Open();
  wchar_t text[64];
  std::size_t length = 64;
  ASSERT_EQ(camera->GetInfoString(3, &length, text, nullptr), Ok);
  EXPECT_STREQ(text, L"-");
  length = 64;
  ASSERT_EQ(camera->GetInfoString(9, &length, text, nullptr), Ok);
  EXPECT_STREQ(text, L"");
  length = 64;
  ASSERT_EQ(camera->GetInfoString(2, &length, text, nullptr), Ok);
  EXPECT_STREQ(text, L"02000001");
  length = 64;
  ASSERT_EQ(camera->GetInfoString(6, &length, text, nullptr), Ok);
  EXPECT_STREQ(text, L"Tavren QZ430");

  auto temperature = camera->GetTemperatureCtrl();
  ASSERT_NE(temperature, nullptr);
  double degrees = 0;
  ASSERT_EQ(temperature->GetTemperature(0, &degrees), Ok);
  EXPECT_DOUBLE_EQ(degrees, 22.0);
  EXPECT_EQ(temperature->GetTemperature(1, &degrees), NotSupported);

  class Receiver : public ICamSignalReceiver {
   public:
    std::int32_t GetSignalType() const override { return 2; }
    void OnSignal(std::int32_t, std::uint64_t, void*) override {}
    void* GetEventHandle() const override { return const_cast<platform::Event*>(&event); }
    platform::Event event{platform::Event::Reset::Auto};
  } first, second;
  EXPECT_EQ(camera->GetSignalType(), 2);
  EXPECT_EQ(camera->RegisterSignalReceiver(nullptr), InvalidArgument);
  EXPECT_EQ(camera->RegisterSignalReceiver(&first), Ok);
  EXPECT_EQ(camera->RegisterSignalReceiver(&second), NotSupported);
  camera->UnregisterSignalReceiver(&first);
  EXPECT_EQ(camera->RegisterSignalReceiver(&second), Ok);
  camera->UnregisterSignalReceiver(&second);

  // A receiver that has another thread ask the camera while it is asked for its event: the
  // registration holds no lock of the camera's meanwhile, so the other call is answered.
  struct AskingReceiver : Receiver {
    ICamera* camera = nullptr;
    mutable std::atomic<bool> answered{false}, done{false};
    void* GetEventHandle() const override {
      std::thread([this] {
        wchar_t name[64];
        std::size_t size = 64;
        camera->GetInfoString(6, &size, name, nullptr);
        answered = true;
        done = true;
        done.notify_all();
      }).detach();
      for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
           !answered && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return Receiver::GetEventHandle();
    }
  } asking;
  asking.camera = camera.get();
  EXPECT_EQ(camera->RegisterSignalReceiver(&asking), Ok);
  EXPECT_TRUE(asking.answered) << "the camera was locked while the receiver was asked";
  asking.done.wait(false);
  camera->UnregisterSignalReceiver(&asking);

  char serial[32] = "untouched";
  auto* numbers = dynamic_cast<ISerialNumber*>(camera.get());
  ASSERT_NE(numbers, nullptr);
  EXPECT_FALSE(numbers->GetCompleteSerialNumber("02000001", serial, 15));
  EXPECT_STREQ(serial, "untouched");
  EXPECT_TRUE(numbers->GetCompleteSerialNumber("02000001", serial, 16));
  EXPECT_STREQ(serial, "4102000001");
}

TEST_F(Qz430Test, SlowLinkSwitchesTheLampOffAndCloses) {
  auto setup = Qz430();
  setup.busSpeed = 4;
  id = quvi->AddCamera(setup);
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 0, camera), Ok);
  EXPECT_EQ(camera->Initialize(), 30u);
  EXPECT_EQ(quvi->CountCalls("is_LedControl 9 3"), 1);
  EXPECT_EQ(quvi->Query(id, "open"), 0);  // closed: the camera can be found again
  camera.reset();

  quvi->Reset();
  ModuleSetting("DisableLED", "1");
  Open();
  EXPECT_EQ(quvi->Query(id, "led"), 3);
}

TEST_F(Qz430Test, FailingOpenStepsAreReportedToTheDebugger) {
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  id = quvi->AddCamera(Qz430());
  quvi->InjectResult("is_SetHardwareGain", 125, 1);
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 0, camera), Ok);
  EXPECT_EQ(camera->Initialize(), NoMode);
  platform::setDebugOutputSink(previous);
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_EQ(sink.texts()[0].rfind("Error 125 (is_SetHardwareGain(m_hCam, 0, 0, 0, 0)) in file "
                                  "Platform\\Camera\\Driver\\cmosdrv\\VRNBaseCamera line: ",
                                  0),
            0u);
  EXPECT_EQ(quvi->Query(id, "open"), 0);
  EXPECT_EQ(camera->Initialize(), Ok);  // nothing left open
}

TEST_F(Qz430Test, DestroyedWithoutUninitialize) {
  Open();
  camera.reset();  // the sampler is joined, the device closed
  EXPECT_EQ(quvi->Query(id, "open"), 0);
}

// ---------------------------------------------------------------- base rules

std::shared_ptr<CVRNBaseMode> BaseMode(std::shared_ptr<SharedModeProperties> props) {
  CCameraModeBase kit({{e_ShutterType, 0}});
  kit.SetExposureLimits(0, 0, NoExposureGrid);
  return std::make_shared<CVRNBaseMode>(kit, std::move(props), 1, 0, 0, -1.0f, 0);
}

TEST(VrnBaseMode, ClockDependentRounding) {
  auto props = std::make_shared<SharedModeProperties>();
  props->clocks[100] = {100, 1000, 10};
  auto mode = BaseMode(props);
  struct Case {
    std::uint64_t value;
    bool up;
    std::uint64_t out;
    ResultCode result;
  };
  for (const Case c : {Case{250, true, 260, Ok}, Case{255, true, 260, Ok}, Case{50, true, 100, Ok},
                       Case{250, false, 240, Ok}, Case{255, false, 250, Ok}, Case{2000, false, 1000, Ok},
                       Case{5000, true, 1000, OutOfRange}, Case{105, false, 100, OutOfRange}}) {
    std::uint64_t out = 0;
    EXPECT_EQ(c.up ? mode->RoundExposureUp(c.value, &out) : mode->RoundExposureDown(c.value, &out), c.result);
    EXPECT_EQ(out, c.out) << (c.up ? "up " : "down ") << c.value;
  }
  // Two clocks: a short exposure stays on the fast clock's grid.
  props->clocks[50] = {7'000'000, 15'000'000, 20};
  std::uint64_t out = 0;
  EXPECT_EQ(mode->RoundExposureUp(250, &out), Ok);
  EXPECT_EQ(out, 260u);
}

TEST(VrnBaseMode, GainAsRangeOrList) {
  auto props = std::make_shared<SharedModeProperties>();
  for (int i = 0; i <= 100; ++i) props->gainFactors.push_back(1.0f + 0.25f * i);
  props->gainStep = 0.25f;
  auto mode = BaseMode(props);
  double minimum = 0, maximum = 0, step = 0, value = 0;
  std::int32_t kind = -1;
  ASSERT_EQ(mode->GetParameterRange(1, &minimum, &maximum, &step, &kind), Ok);
  EXPECT_EQ(minimum, 1.0);
  EXPECT_EQ(maximum, 26.0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(mode->GetParameterListValue(1, 3, &value), NotSupported);
  EXPECT_EQ(mode->GetParameterRange(2, &minimum, &maximum, &step, &kind), NotSupported);

  props->gainFactors.clear();
  for (int i = 0; i <= 100; ++i) props->gainFactors.push_back(1.0f + 0.01f * i * i);
  props->gainStep = 0.0f;
  ASSERT_EQ(mode->GetParameterRange(1, &minimum, &maximum, &step, &kind), Ok);
  EXPECT_EQ(minimum, 0.0);
  EXPECT_EQ(maximum, 100.0);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(mode->GetParameterListValue(1, 2, &value), Ok);
  EXPECT_FLOAT_EQ(static_cast<float>(value), 1.04f);
  EXPECT_EQ(mode->GetParameterListValue(1, 101, &value), InvalidArgument);
}

class AreaCamera : public CVRNBaseCamera {
 public:
  AreaCamera() : CVRNBaseCamera(0, cmos::kQZ430) {}
  bool IsUsablePixelClock(std::uint32_t) override { return true; }
  using CCameraBase::AddMode;
};

TEST(VrnBaseSettings, HardwareAreaAlignment) {
  struct Case {
    int imageWidth, imageHeight;
    CamRect expected;
  };
  // The last: an image whose height is off the size grid is taken whole, never past its end.
  for (const Case c : {Case{400, 100, {8, 0, 112, 12}}, Case{116, 100, {0, 0, 112, 12}}, Case{400, 10, {8, 0, 112, 10}}}) {
    AreaCamera camera;
    CCameraModeBase kit({{e_ShutterType, 0}});
    kit.SetImageSize(static_cast<std::uint16_t>(c.imageWidth), static_cast<std::uint16_t>(c.imageHeight));
    auto mode = std::make_shared<CQZ430Mode>(CVRNBaseMode(kit, camera.Properties(), 1, 0, 0, -1.0f, 0),
                                             static_cast<std::uint16_t>(c.imageWidth),
                                             static_cast<std::uint16_t>(c.imageHeight));
    camera.AddMode(mode);
    auto params = std::make_shared<SharedParams>();
    (*params)[AreaKey{0, 1, 1}] = {16, 4, 32, 4, c.imageWidth, c.imageHeight, 8, 2};
    CQZ430Settings settings(camera, 0, kMs, CamRect{13, 0, 100, 10}, params);
    ASSERT_EQ(settings.SetRoi(13, 0, 100, 10), Ok);
    EXPECT_EQ(settings.GetHardwareArea(), c.expected) << c.imageWidth;
  }
}

// ---------------------------------------------------------------- run-time log

using runtimelogtesting::FakeTemperature;
using runtimelogtesting::LocalTime;

// A sampler whose first `minutes` waits time out at once; later ones wait for the stop.
struct FakeMinutes {
  std::shared_ptr<std::atomic<int>> left = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::time_t> clock = std::make_shared<std::time_t>(0);
  kvi::cdk::CRunTimeLog::Timing timing() {
    auto l = left;
    auto c = clock;
    return {[c] { return *c; },
            [l](platform::Event& stop) { return l->fetch_sub(1) > 0 ? false : stop.wait(std::chrono::seconds(60)); }};
  }
};

class RunTimeLogTest : public DriverTest {
 protected:
  std::string Read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // One open/close cycle with `minutes` timed samples, `seconds` apart from start to stop.
  void Cycle(kvi::cdk::CRunTimeLog& log, FakeMinutes& fake, std::time_t start, long seconds, int minutes,
             std::shared_ptr<ICameraTemperatureCtrl> control) {
    *fake.left = minutes;
    *fake.clock = start;
    log.Start(control);
    // Every timed wait has been used once the sampler waits for the stop.
    while (*fake.left >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *fake.clock = start + seconds;
    log.Finish(L"QZ430", L"4102000001");
  }
};

TEST_F(RunTimeLogTest, WithinAMinuteNothingIsWritten) {
  FakeMinutes fake;
  kvi::cdk::CRunTimeLog log(kvi::cdk::CRunTimeLog::Rules::SampledPeriods, fake.timing());
  Cycle(log, fake, LocalTime(2026, 3, 7, 9, 5), 50, 0, std::make_shared<FakeTemperature>(40.0));
  EXPECT_FALSE(std::filesystem::exists(folder / "QZ430-4102000001.log"));
}

TEST_F(RunTimeLogTest, LinesAfterTheHeader) {
  FakeMinutes fake;
  kvi::cdk::CRunTimeLog log(kvi::cdk::CRunTimeLog::Rules::SampledPeriods, fake.timing());
  Cycle(log, fake, LocalTime(2026, 3, 7, 9, 5), 150, 2, std::make_shared<FakeTemperature>(45.26));
  EXPECT_EQ(log.SampleCount(), 3u);
  std::string text = Read("QZ430-4102000001.log");
  ASSERT_GE(text.size(), 84u);
  EXPECT_EQ(text.substr(0, 84),
            "Start time\tStop time\tRun time(h:mm)\tPeak temperature (\xB0"
            "C)\tAverage temperature (\xB0"
            "C)\r\n");
  EXPECT_EQ(text.substr(84), "3/7/26 09:05\t3/7/26 09:07\t0:02\t45.3\t45.3\r\n");

  Cycle(log, fake, LocalTime(2009, 12, 24, 23, 0), 3 * 3600 + 1800, 3, std::make_shared<FakeTemperature>(-5.0));
  text = Read("QZ430-4102000001.log");
  EXPECT_EQ(text.substr(84 + 42), "12/24/9 23:00\t12/25/9 02:30\t3:30\t0.0\t-5.0\r\n");
}

TEST_F(RunTimeLogTest, NoTemperatureNoLine) {
  FakeMinutes fake;
  kvi::cdk::CRunTimeLog log(kvi::cdk::CRunTimeLog::Rules::SampledPeriods, fake.timing());
  Cycle(log, fake, LocalTime(2026, 3, 7, 9, 5), 300, 3, std::make_shared<FakeTemperature>(1.0, false));
  EXPECT_EQ(log.SampleCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "QZ430-4102000001.log"));
}

}  // namespace
