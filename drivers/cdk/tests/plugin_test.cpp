// The kit as the camera layer meets it: a driver plug-in loaded by file name,
// its factory list, camera cache and camera state machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "cdk/repositories.h"
#include "platform/module.h"
#include "scripted_camera.h"
#include "test_plugin.h"

namespace {

using namespace kvi::cdk;
using cdktest::IScriptedCamera;

// The plug-in stays loaded for the whole test program, as a camera layer keeps its drivers.
struct Plugin {
  std::unique_ptr<platform::Module> module;
  ICameraFactory* factory = nullptr;
  cdktest::IPluginControl* control = nullptr;
};

Plugin& plugin() {
  static Plugin p = [] {
    Plugin loaded;
    std::string error;
    loaded.module = platform::Module::load(platform::programFolder() / platform::moduleFileName(cdktest::kPluginBaseName),
                                           &error);
    if (!loaded.module) return loaded;
    auto entry = reinterpret_cast<GetICameraFactoryFunction>(loaded.module->symbol(GetICameraFactoryName));
    auto control = reinterpret_cast<cdktest::GetControlFunction>(loaded.module->symbol(cdktest::kControlFunction));
    if (entry) loaded.factory = entry();
    if (control) loaded.control = control();
    return loaded;
  }();
  return p;
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin().module, nullptr) << "test plug-in not found beside the test program";
    ASSERT_NE(plugin().factory, nullptr);
    factory = plugin().factory;
  }
  ICameraFactory* factory = nullptr;
};

std::wstring NameAt(ICameraFactory* factory, std::uint32_t index) {
  wchar_t buffer[64] = {};
  std::size_t length = 64;
  if (factory->GetCameraName(index, &length, buffer) != Ok) return L"?";
  return buffer;
}

TEST_F(PluginTest, ListsModelsInReverseConstructionOrder) {
  EXPECT_EQ(factory->GetInterfaceVersion(), 2);
  EXPECT_EQ(NameAt(factory, 0), L"Model C");
  EXPECT_EQ(NameAt(factory, 1), L"Model B");
  EXPECT_EQ(NameAt(factory, 2), L"Model A");
  std::size_t length = 64;
  wchar_t buffer[64];
  EXPECT_EQ(factory->GetCameraName(3, &length, buffer), OutOfRange);
}

TEST_F(PluginTest, LoadAndUnloadNotificationsMarkHeadAndTail) {
  plugin().control->ClearFactoryLog();
  factory->NotifyLoaded();
  factory->NotifyUnloading();
  const std::vector<std::string> expected{"OnLoaded C 1",    "OnLoaded B 0",    "OnLoaded A 0",
                                          "OnUnloading C 0", "OnUnloading B 0", "OnUnloading A 1"};
  EXPECT_EQ(plugin().control->FactoryLog(), expected);
}

TEST_F(PluginTest, CameraNameCapacity) {
  // "Model C" has 7 characters.
  wchar_t buffer[16];
  std::wmemset(buffer, L'#', 16);
  std::size_t length = 7;
  EXPECT_EQ(factory->GetCameraName(0, &length, buffer), BufferTooSmall);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(buffer[0], L'#');
  length = 8;
  EXPECT_EQ(factory->GetCameraName(0, &length, buffer), Ok);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(buffer, L"Model C");
}

TEST_F(PluginTest, CameraCacheHoldsWhileTheCallerHolds) {
  std::shared_ptr<ICamera> first, second;
  ASSERT_EQ(factory->GetCamera(L"Model A", 0, first), Ok);
  ASSERT_EQ(factory->GetCamera(L"Model A", 0, second), Ok);
  EXPECT_EQ(first.get(), second.get());
  const int serial = dynamic_cast<IScriptedCamera&>(*first).Serial();
  first.reset();
  second.reset();
  std::shared_ptr<ICamera> third;
  ASSERT_EQ(factory->GetCamera(L"Model A", 0, third), Ok);
  EXPECT_NE(dynamic_cast<IScriptedCamera&>(*third).Serial(), serial);

  std::shared_ptr<ICamera> other;
  ASSERT_EQ(factory->GetCamera(L"Model A", 2, other), Ok);
  EXPECT_NE(other.get(), third.get());
}

TEST_F(PluginTest, UnknownModelsAndMissingCameras) {
  std::shared_ptr<ICamera> camera;
  EXPECT_EQ(factory->GetCamera(L"model a", 0, camera), InvalidArgument);
  EXPECT_EQ(camera, nullptr);
  EXPECT_EQ(factory->GetCamera(L"Model A", 7, camera), InvalidArgument);  // the factory makes none
  EXPECT_EQ(camera, nullptr);

  std::shared_ptr<ICameraFrameProcessor> processor;
  EXPECT_EQ(factory->CreateFrameProcessor(L"Model X", 0, processor), NotSupported);
  EXPECT_EQ(factory->CreateFrameProcessor(L"Model B", 0, processor), Failed);
  EXPECT_EQ(factory->CreateFrameProcessor(L"Model C", 0, processor), Ok);
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(processor->GetInterfaceVersion(), 2);
  EXPECT_EQ(processor->MeasureFrame(nullptr, nullptr, nullptr), NotSupported);
  EXPECT_EQ(processor->ProcessFrame(nullptr, nullptr, nullptr), NotSupported);
}

TEST_F(PluginTest, AuxiliaryObjectIndexIsCutTo16Bits) {
  std::shared_ptr<void> object;
  std::uint32_t index = 65539;
  ASSERT_EQ(factory->CreateAuxiliaryObject(L"Model A", static_cast<std::uint16_t>(index), object), Ok);
  EXPECT_EQ(*std::static_pointer_cast<int>(object), 3);
  std::shared_ptr<void> none;
  EXPECT_EQ(factory->CreateAuxiliaryObject(L"Model B", 0, none), Failed);
  EXPECT_EQ(factory->CreateAuxiliaryObject(L"Nobody", 0, none), NotSupported);
}

TEST_F(PluginTest, ReferenceRepositoryPerPath) {
  std::shared_ptr<ICameraReferenceFrameRepository> a, b, c;
  EXPECT_EQ(factory->GetReferenceFrameRepository(L"/refs/one", 1, a), Ok);
  EXPECT_EQ(factory->GetReferenceFrameRepository(L"/refs/one", 2, b), Ok);
  EXPECT_EQ(factory->GetReferenceFrameRepository(L"/refs/two", 1, c), Ok);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
}

// ---------------------------------------------------------------- camera state machine

class CameraTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_EQ(factory->GetCamera(L"Model B", 0, camera), Ok);
    script = dynamic_cast<IScriptedCamera*>(camera.get());
    ASSERT_NE(script, nullptr);
  }
  void TearDown() override {
    if (camera && script->CameraState() != StateCreated) camera->Uninitialize();
  }
  std::shared_ptr<ICameraSettings> Settings() {
    std::shared_ptr<ICameraSettings> settings;
    EXPECT_EQ(camera->GetSettings(settings), Ok);
    return settings;
  }
  std::shared_ptr<ICamera> camera;
  IScriptedCamera* script = nullptr;
};

TEST_F(CameraTest, InitializeOnlyOnce) {
  std::shared_ptr<ICameraSettings> settings;
  EXPECT_EQ(camera->GetSettings(settings), WrongState);
  EXPECT_EQ(camera->Uninitialize(), WrongState);
  EXPECT_EQ(camera->GetModeCount(), 0u);
  EXPECT_EQ(camera->GetMode(0), nullptr);

  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->Initialize(), WrongState);
  EXPECT_EQ(camera->GetModeCount(), 2u);
  EXPECT_EQ(camera->GetMode(1)->GetModeIndex(), 1);
  EXPECT_EQ(camera->GetMode(-1)->GetModeIndex(), 0);
  EXPECT_EQ(camera->GetMode(2), nullptr);  // no dynamic modes

  ASSERT_EQ(camera->Uninitialize(), Ok);
  EXPECT_EQ(camera->GetModeCount(), 0u);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->GetModeCount(), 2u);  // rebuilt from empty
}

TEST_F(CameraTest, FailingInitCameraStaysCreated) {
  script->QueueResults("InitCamera", {0xffff});
  EXPECT_EQ(camera->Initialize(), Failed);
  EXPECT_EQ(script->CameraState(), StateCreated);
  EXPECT_EQ(camera->Initialize(), Ok);
}

TEST_F(CameraTest, ModesKnowTheirCamera) {
  ASSERT_EQ(camera->Initialize(), Ok);
  auto mode = camera->GetMode(1);
  std::int32_t w = 0, h = 0;
  mode->GetBinnedPixelSize(&w, &h);
  EXPECT_EQ(w, 6900);
  EXPECT_EQ(h, 6900);
  auto* base = dynamic_cast<CCameraModeBase*>(mode.get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->OwningCamera(), camera.get());
}

TEST_F(CameraTest, StopAcquisitionStates) {
  EXPECT_EQ(camera->StartAcquisition(), WrongState);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->StopAcquisition(), WrongState);

  script->QueueResults("StartCamera", {0xffff});
  EXPECT_EQ(camera->StartAcquisition(), Failed);
  EXPECT_EQ(script->CameraState(), StateInitialized);

  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(script->CameraState(), StateAcquiring);
  script->ClearCalls();
  script->QueueResults("StopCamera", {1, 1});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(script->Calls(), (std::vector<std::string>{"StopCamera", "StopCamera", "StopCamera"}));
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_EQ(script->CameraState(), StateInitialized);
}

// A stop while a frame call still holds the camera (its driver winds the device down after the stop
// ended its wait) returns at once: the camera is stopped, the call ends as stopped and leaves the
// state as the stop set it, and the camera starts again.
TEST_F(CameraTest, AStopDoesNotWaitForAFrameCallThatStillHoldsTheCamera) {
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  script->HoldRawFrameCallPastStop(std::chrono::milliseconds(1500));
  std::vector<std::uint8_t> memory(std::size_t{cdktest::kWidth} * cdktest::kHeight);
  CCamRawFrame frame;
  frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  frame.SetSize(cdktest::kWidth, cdktest::kHeight);
  auto call = std::async(std::launch::async, [&] { return camera->AcquireRawFrame(&frame, 5'000'000'000); });
  for (int i = 0; i < 500 && script->CameraState() != StateInFrameCall; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(script->CameraState(), StateInFrameCall);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(script->CameraState(), StateInitialized);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), 19u);
  EXPECT_EQ(script->CameraState(), StateInitialized);
  EXPECT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(script->CameraState(), StateAcquiring);
}

TEST_F(CameraTest, ExitCameraResults) {
  ASSERT_EQ(camera->Initialize(), Ok);
  script->QueueResults("ExitCamera", {5});
  EXPECT_EQ(camera->Uninitialize(), 5u);
  EXPECT_EQ(script->CameraState(), StateInitialized);

  script->QueueResults("ExitCamera", {1});
  EXPECT_EQ(camera->Uninitialize(), 1u);
  EXPECT_EQ(script->CameraState(), StateCreated);
}

TEST_F(CameraTest, UninitializeStopsAcquisitionFirst) {
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  script->ClearCalls();
  EXPECT_EQ(camera->Uninitialize(), Ok);
  EXPECT_EQ(script->Calls(), (std::vector<std::string>{"StopCamera", "ExitCamera"}));
  EXPECT_EQ(script->CameraState(), StateCreated);
}

// A call under way inside the driver when Uninitialize comes: the device closes only once the call
// has left it, and a call that began before the close ends with the closed answer unless it was a
// stop; calls that come while the camera closes answer 15 and reach no hook; the camera opens again.
struct CallAtClose {
  const char* name;
  const char* hook;
  bool opened, acquiring;
  ResultCode (*call)(ICamera&, const std::shared_ptr<ICameraSettings>&);
  ResultCode answer;
  std::vector<std::string> hooks;  // from the held call on
};

void PrintTo(const CallAtClose& c, std::ostream* os) { *os << c.name; }

class CallUnderWayAtUninitialize : public CameraTest, public ::testing::WithParamInterface<CallAtClose> {};

TEST_P(CallUnderWayAtUninitialize, TheDeviceClosesAfterItAndNothingLaterReachesIt) {
  const CallAtClose& c = GetParam();
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto settings = Settings();
  ASSERT_EQ(camera->SetSettings(settings), Ok);  // the forced first apply
  if (!c.opened) {
    ASSERT_EQ(camera->Uninitialize(), Ok);
  }
  if (c.acquiring) {
    ASSERT_EQ(camera->StartAcquisition(), Ok);
  }
  script->ClearCalls();
  script->HoldHook(c.hook);
  auto call = std::async(std::launch::async, [&] { return c.call(*camera, settings); });
  ASSERT_TRUE(script->WaitHookHeld(std::chrono::seconds(5)));
  auto closing = std::async(std::launch::async, [&] { return camera->Uninitialize(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  const auto held = script->Calls();
  EXPECT_EQ(std::count(held.begin(), held.end(), "ExitCamera"), 0) << "closed under the call";

  std::vector<std::uint8_t> memory(std::size_t{cdktest::kWidth} * cdktest::kHeight);
  CCamRawFrame frame;
  frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  frame.SetSize(cdktest::kWidth, cdktest::kHeight);
  EXPECT_EQ(camera->SetSettings(settings), WrongState);
  EXPECT_EQ(camera->StartAcquisition(), WrongState);
  EXPECT_EQ(camera->StopAcquisition(), WrongState);
  EXPECT_EQ(camera->AcquireRawFrame(&frame, cdktest::kMillisecond), WrongState);
  EXPECT_EQ(camera->Uninitialize(), WrongState);
  EXPECT_EQ(camera->Initialize(), WrongState);

  script->ReleaseHook();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), c.answer);
  EXPECT_EQ(closing.get(), Ok);
  EXPECT_EQ(script->Calls(), c.hooks);
  EXPECT_EQ(script->CameraState(), StateCreated);
  std::shared_ptr<ICameraSettings> none;
  EXPECT_EQ(camera->GetSettings(none), WrongState);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->SetSettings(Settings()), Ok);
  EXPECT_EQ(camera->StartAcquisition(), Ok);
}

const CallAtClose kCallsAtClose[] = {
    {"Initialize", "OnInitialized", false, false,
     [](ICamera& camera, const std::shared_ptr<ICameraSettings>&) { return camera.Initialize(); }, WrongState,
     {"InitCamera", "OnInitialized", "ExitCamera"}},
    {"SetSettings", "ApplySettings", true, false,
     [](ICamera& camera, const std::shared_ptr<ICameraSettings>& s) { return camera.SetSettings(s); }, WrongState,
     {"ApplySettings", "ExitCamera"}},
    {"SetSettingsAcquiring", "ApplySettings", true, true,
     [](ICamera& camera, const std::shared_ptr<ICameraSettings>& s) { return camera.SetSettings(s); }, WrongState,
     {"ApplySettings", "StopCamera", "ExitCamera"}},
    {"StartAcquisition", "StartCamera", true, false,
     [](ICamera& camera, const std::shared_ptr<ICameraSettings>&) { return camera.StartAcquisition(); }, WrongState,
     {"StartCamera", "StopCamera", "ExitCamera"}},
    {"StopAcquisition", "StopCamera", true, true,
     [](ICamera& camera, const std::shared_ptr<ICameraSettings>&) { return camera.StopAcquisition(); }, Ok,
     {"StopCamera", "StopCamera", "ExitCamera"}},
};

INSTANTIATE_TEST_SUITE_P(Calls, CallUnderWayAtUninitialize, ::testing::ValuesIn(kCallsAtClose),
                         [](const auto& info) { return std::string(info.param.name); });

// A setter and a start queued behind a setter under way when Uninitialize comes answer 15 as soon as
// it has left, and reach no hook: the close waits for the call under way only.
TEST_F(CameraTest, CallsQueuedBehindASetterAnswerTheCloseAtOnce) {
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto settings = Settings();
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  script->ClearCalls();
  script->HoldHook("ApplySettings");
  auto first = std::async(std::launch::async, [&] { return camera->SetSettings(settings); });
  ASSERT_TRUE(script->WaitHookHeld(std::chrono::seconds(5)));
  auto second = std::async(std::launch::async, [&] { return camera->SetSettings(settings); });
  auto start = std::async(std::launch::async, [&] { return camera->StartAcquisition(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both wait behind the first
  auto closing = std::async(std::launch::async, [&] { return camera->Uninitialize(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  script->ReleaseHook();
  for (auto* call : {&first, &second, &start, &closing})
    ASSERT_EQ(call->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get(), WrongState);
  EXPECT_EQ(second.get(), WrongState);
  EXPECT_EQ(start.get(), WrongState);
  EXPECT_EQ(closing.get(), Ok);
  EXPECT_EQ(script->Calls(), (std::vector<std::string>{"ApplySettings", "ExitCamera"}));
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->SetSettings(Settings()), Ok);
}

// A start while the first settings after Initialize are being applied waits for them: it neither
// applies the old settings forced nor streams before the new ones are in; the setter's answer and
// the force flag it cleared stand.
TEST_F(CameraTest, AStartWaitsForASetterUnderWay) {
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto settings = Settings();
  script->ClearCalls();
  script->HoldHook("ApplySettings(force)");
  auto setter = std::async(std::launch::async, [&] { return camera->SetSettings(settings); });
  ASSERT_TRUE(script->WaitHookHeld(std::chrono::seconds(5)));
  auto start = std::async(std::launch::async, [&] { return camera->StartAcquisition(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(start.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  script->ReleaseHook();
  ASSERT_EQ(setter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(start.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(setter.get(), Ok);
  EXPECT_EQ(start.get(), Ok);
  EXPECT_EQ(script->Calls(), (std::vector<std::string>{"ApplySettings(force)", "StartCamera"}));
}

TEST_F(CameraTest, SettingsNeedingRestartWhileAcquiring) {
  ASSERT_EQ(camera->Initialize(), Ok);
  auto binned = Settings();
  ASSERT_EQ(binned->SetModeIndex(1), Ok);
  ASSERT_EQ(binned->SetRoi(0, 0, 32, 24), Ok);

  // Right after Initialize the settings are forced through.
  script->ClearCalls();
  ASSERT_EQ(camera->SetSettings(binned), Ok);
  EXPECT_EQ(script->Calls(), std::vector<std::string>{"ApplySettings(force)"});

  auto full = Settings();
  ASSERT_EQ(full->SetModeIndex(0), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  script->ClearCalls();
  EXPECT_EQ(camera->SetSettings(full), RestartRequired);
  EXPECT_TRUE(script->Calls().empty());
  EXPECT_EQ(camera->GetMode(-1)->GetModeIndex(), 1);

  // A change that needs no restart is applied while acquiring, not forced.
  auto gain = Settings();
  ASSERT_EQ(gain->SetParameter(1, 2.0), Ok);
  EXPECT_EQ(camera->SetSettings(gain), Ok);
  EXPECT_EQ(script->Calls(), std::vector<std::string>{"ApplySettings"});

  ASSERT_EQ(camera->StopAcquisition(), Ok);
  EXPECT_EQ(camera->SetSettings(full), Ok);
  EXPECT_EQ(camera->GetMode(-1)->GetModeIndex(), 0);
}

TEST_F(CameraTest, FailingApplyKeepsTheCurrentSettings) {
  ASSERT_EQ(camera->Initialize(), Ok);
  auto settings = Settings();
  settings->SetExposureTime(50 * cdktest::kMillisecond);
  script->QueueResults("ApplySettings(force)", {9});
  EXPECT_EQ(camera->SetSettings(settings), OutOfRange);
  EXPECT_EQ(Settings()->GetExposureTime(), 10 * cdktest::kMillisecond);
  // Still forced, since nothing was applied.
  script->ClearCalls();
  EXPECT_EQ(camera->SetSettings(settings), Ok);
  EXPECT_EQ(script->Calls(), std::vector<std::string>{"ApplySettings(force)"});
}

TEST_F(CameraTest, GetSettingsGivesIndependentCopies) {
  ASSERT_EQ(camera->Initialize(), Ok);
  auto a = Settings();
  auto b = Settings();
  EXPECT_NE(a.get(), b.get());
  a->SetExposureTime(20 * cdktest::kMillisecond);
  EXPECT_EQ(Settings()->GetExposureTime(), 10 * cdktest::kMillisecond);
  EXPECT_EQ(b->GetExposureTime(), 10 * cdktest::kMillisecond);
}

TEST_F(CameraTest, FlagValue2KeepsTheExposureWhileAcquiring) {
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  auto settings = Settings();
  ASSERT_EQ(settings->SetFlagValue(2), Ok);
  ASSERT_EQ(settings->SetExposureTime(40 * cdktest::kMillisecond), Ok);
  ASSERT_EQ(camera->SetSettings(settings), Ok);
  EXPECT_EQ(Settings()->GetExposureTime(), 10 * cdktest::kMillisecond);
}

class CapturingFrame {
 public:
  CapturingFrame(std::uint16_t width, std::uint16_t height, std::uint16_t stride)
      : buffer_(static_cast<std::size_t>(stride) * height, 0xEE) {
    frame.SetData(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
    frame.SetSize(width, height);
    frame.SetBytesPerSample(1);
    frame.SetChannelCount(1);
    frame.SetLineStride(stride);
  }
  std::uint8_t At(int x, int y) const { return buffer_[static_cast<std::size_t>(y) * frame.GetLineStride() + x]; }
  CCamFrame frame;

 private:
  std::vector<std::uint8_t> buffer_;
};

// Acquires with the region (5, 7, 20, 10): the driver acquires the whole image or just the region.
void StartWithRegion(ICamera& camera, IScriptedCamera& script, bool wholeImage) {
  ASSERT_EQ(camera.Initialize(), Ok);
  std::shared_ptr<ICameraSettings> settings;
  ASSERT_EQ(camera.GetSettings(settings), Ok);
  ASSERT_EQ(settings->SetRoi(5, 7, 20, 10), Ok);
  ASSERT_EQ(camera.SetSettings(settings), Ok);
  script.AcquireWholeImage(wholeImage);
  ASSERT_EQ(camera.StartAcquisition(), Ok);
}

TEST_F(CameraTest, RegionSmallerThanTheAcquiredAreaDeliversExactlyItsRows) {
  StartWithRegion(*camera, *script, true);

  // Rows padded to 32 bytes: the padding must stay as it was.
  CapturingFrame out(20, 10, 32);
  ASSERT_EQ(camera->AcquireFrame(&out.frame, 1'000'000'000, nullptr), Ok);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(out.At(x, y), cdktest::PatternByte(x + 5, y + 7, 0)) << x << "," << y;
    for (int x = 20; x < 32; ++x) ASSERT_EQ(out.At(x, y), 0xEE) << "padding " << x << "," << y;
  }
  EXPECT_EQ(script->CameraState(), StateAcquiring);
}

TEST_F(CameraTest, RegionEqualToTheAreaIsWrittenDirectly) {
  StartWithRegion(*camera, *script, false);
  CapturingFrame out(20, 10, 20);
  ASSERT_EQ(camera->AcquireFrame(&out.frame, 1'000'000'000, nullptr), Ok);
  // The driver wrote the area itself, from its origin.
  EXPECT_EQ(out.At(0, 0), cdktest::PatternByte(0, 0, 0));
  EXPECT_EQ(out.At(19, 9), cdktest::PatternByte(19, 9, 0));
}

TEST_F(CameraTest, CallerBufferTooSmallForTheRegionIsRefused) {
  StartWithRegion(*camera, *script, true);
  CapturingFrame out(20, 9, 20);  // one row short
  EXPECT_EQ(camera->AcquireFrame(&out.frame, 1'000'000'000, nullptr), InvalidArgument);
}

TEST_F(CameraTest, FrameCallsNeedAcquisition) {
  CapturingFrame out(20, 10, 20);
  EXPECT_EQ(camera->AcquireFrame(&out.frame, 0, nullptr), WrongState);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(camera->AcquireFrame(&out.frame, 0, nullptr), WrongState);
  EXPECT_EQ(camera->AcquireRawFrame(&out.frame, 0), WrongState);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  script->ClearCalls();
  script->QueueResults("AcquireRawFrameImpl", {18});
  EXPECT_EQ(camera->AcquireRawFrame(&out.frame, 0), 18u);
  EXPECT_EQ(script->Calls(), std::vector<std::string>{"AcquireRawFrameImpl"});
  EXPECT_EQ(script->CameraState(), StateAcquiring);
}

class Histogram : public IFrameHistogram {
 public:
  explicit Histogram(std::int32_t kind) : kind_(kind) {}
  std::int32_t GetHistogramKind() const override { return kind_; }
  std::uint32_t GetBinCount() const override { return 0; }
  std::uint32_t GetChannelCount() const override { return 0; }
  std::uint32_t* GetChannelBins(std::int32_t) override { return nullptr; }

 private:
  std::int32_t kind_;
};

TEST_F(CameraTest, HistogramOfAnotherKindIsRefused) {
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  CapturingFrame out(cdktest::kWidth, cdktest::kHeight, cdktest::kWidth);
  Histogram wrong(3), right(0);
  script->ClearCalls();
  EXPECT_EQ(camera->AcquireFrame(&out.frame, 0, &wrong), InvalidArgument);
  EXPECT_TRUE(script->Calls().empty());
  EXPECT_EQ(camera->AcquireFrame(&out.frame, 0, &right), Ok);
}

TEST_F(CameraTest, InfoStrings) {
  wchar_t buffer[8];
  std::size_t length = 7;  // "Model B" has 7 characters
  EXPECT_EQ(camera->GetInfoString(8, &length, buffer, nullptr), BufferTooSmall);
  EXPECT_EQ(length, 8u);
  length = 8;
  EXPECT_EQ(camera->GetInfoString(8, &length, buffer, nullptr), Ok);
  EXPECT_STREQ(buffer, L"Model B");

  wchar_t path[4096];
  length = 4096;
  ASSERT_EQ(camera->GetInfoString(10, &length, path, nullptr), Ok);
  EXPECT_EQ(std::filesystem::path(path).filename(), platform::moduleFileName(cdktest::kPluginBaseName));

  length = 8;
  EXPECT_EQ(camera->GetInfoString(2, &length, buffer, nullptr), Ok);
  EXPECT_STREQ(buffer, L"SN-0001");
}

TEST_F(CameraTest, DescriptionsFallBackToEnglishAndTheDefaultLanguage) {
  struct Case {
    int id;
    std::int32_t language;
    std::size_t capacity;
    const wchar_t* text;
    std::int32_t languageUsed;
  };
  const Case cases[] = {
      {cdktest::kDescriptionId, 1031, 64, L"Skriptkamera", 1031},
      {cdktest::kDescriptionId, 1033, 64, L"Scripted test camera", 1033},
      {cdktest::kDescriptionId, 1036, 64, L"Scripted test camera", 1033},  // empty in French
      {cdktest::kDescriptionId, 1041, 64, L"Scripted test camera", 1033},  // no Japanese block
      {cdktest::kDescriptionId, 1033, 5, L"Scri", 1033},                   // cut to the capacity
      {cdktest::kGermanOnlyId, 1033, 64, L"Nur deutsch", 0},               // default language
      {cdktest::kGermanOnlyId, 1041, 64, L"Nur deutsch", 0},
      {cdktest::kMissingId, 1031, 64, L"", 0},  // nowhere: ends, empty
  };
  for (const Case& c : cases) {
    script->SetDescription(3, c.id);
    std::int32_t kind = 0, language = c.language;
    std::size_t length = c.capacity;
    wchar_t buffer[64];
    std::wmemset(buffer, L'#', 64);
    ASSERT_EQ(camera->GetDescription(&kind, &language, &length, buffer), Ok);
    EXPECT_EQ(kind, 3);
    EXPECT_STREQ(buffer, c.text) << c.id << " in " << c.language;
    EXPECT_EQ(length, std::wcslen(c.text));
    EXPECT_EQ(language, c.languageUsed) << c.id << " in " << c.language;
  }
  std::int32_t kind = 0, language = 1033;
  std::size_t length = 0;
  wchar_t buffer[4] = {L'#'};
  EXPECT_EQ(camera->GetDescription(&kind, &language, &length, buffer), Ok);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], L'#');
}

class Receiver : public ICamSignalReceiver {
 public:
  explicit Receiver(std::int32_t type) : type_(type) {}
  std::int32_t GetSignalType() const override { return type_; }
  void OnSignal(std::int32_t, std::uint64_t, void*) override { ++signals; }
  void* GetEventHandle() const override { return nullptr; }
  int signals = 0;

 private:
  std::int32_t type_;
};

TEST_F(CameraTest, SignalReceivers) {
  Receiver receiver(1);
  EXPECT_EQ(camera->GetSignalType(), 0);
  EXPECT_EQ(camera->RegisterSignalReceiver(&receiver), NotSupported);

  // Camera index 1 of each model reports exposure starts.
  std::shared_ptr<ICamera> signalling;
  ASSERT_EQ(factory->GetCamera(L"Model B", 1, signalling), Ok);
  EXPECT_EQ(signalling->GetSignalType(), 1);
  Receiver wrongType(2), second(1);
  EXPECT_EQ(signalling->RegisterSignalReceiver(nullptr), NotSupported);
  EXPECT_EQ(signalling->RegisterSignalReceiver(&wrongType), NotSupported);
  EXPECT_EQ(signalling->RegisterSignalReceiver(&receiver), Ok);
  EXPECT_EQ(signalling->RegisterSignalReceiver(&second), Ok);  // replaces the first
  signalling->UnregisterSignalReceiver(&receiver);               // not the stored one: no change
  signalling->UnregisterSignalReceiver(&second);
}

TEST_F(CameraTest, BaseAnswersOfOptionalParts) {
  EXPECT_EQ(camera->GetInterfaceVersion(), 2);
  EXPECT_EQ(camera->GetTemperatureCtrl(), nullptr);
  EXPECT_EQ(camera->GetStatusLampCtrl(), nullptr);
  std::int32_t state = 0;
  EXPECT_EQ(camera->GetAcquisitionState(&state), NotSupported);
  EXPECT_EQ(camera->InvokeOptionalFeature(1, nullptr, nullptr), NotSupported);
  // A camera without a hot-pixel repository empties the caller's pointer, releasing what it held.
  const std::shared_ptr<ICameraHotPixelsRepository> held = CCameraHotPixelsRepository::Create(L"Model B", 0);
  std::shared_ptr<ICameraHotPixelsRepository> repository = held;
  EXPECT_EQ(camera->GetHotPixelsRepository(repository), NotSupported);
  EXPECT_EQ(repository, nullptr);
  EXPECT_EQ(held.use_count(), 1);
  std::uint16_t w = 0, h = 0;
  EXPECT_EQ(camera->GetSensorSize(&w, &h), Ok);
  EXPECT_EQ(w, cdktest::kWidth);
}

TEST(CameraBase, TransientWhiteBalanceModesReset) {
  // A driver camera asks for the reset after each frame; here through a camera of the test's own.
  class Camera : public cdktest::CScriptedCamera {
   public:
    using CScriptedCamera::CScriptedCamera;
    using CScriptedCamera::ResetTransientWhiteBalanceMode;
  };
  struct Case {
    std::int32_t mode;
    std::int32_t after;
  };
  for (const Case c : {Case{4, 0}, Case{8, 0}, Case{1, 1}, Case{2, 2}}) {
    auto local = std::make_shared<Camera>(L"Local", 0);
    ASSERT_EQ(local->Initialize(), Ok);
    std::shared_ptr<ICameraSettings> settings;
    ASSERT_EQ(local->GetSettings(settings), Ok);
    auto balance = std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(settings->GetSubSettings(3));
    ASSERT_NE(balance, nullptr);
    balance->SetWhiteBalanceMode(c.mode);
    ASSERT_EQ(local->SetSettings(settings), Ok);
    local->ResetTransientWhiteBalanceMode();
    ASSERT_EQ(local->GetSettings(settings), Ok);
    std::int32_t mode = -1;
    std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(settings->GetSubSettings(3))->GetWhiteBalanceMode(&mode);
    EXPECT_EQ(mode, c.after) << c.mode;
  }
}

TEST_F(CameraTest, ConcurrentCacheQueriesWhileCamerasAreCreated) {
  // The plug-in's queries walk the cache from other threads while the camera layer creates cameras.
  std::atomic<bool> stop{false};
  std::thread walker([&] {
    while (!stop) plugin().control->IsCameraCached(L"Model C", 3);
  });
  for (int i = 0; i < 200; ++i) {
    std::shared_ptr<ICamera> c;
    EXPECT_EQ(factory->GetCamera(L"Model C", static_cast<std::uint32_t>(i % 4), c), Ok);
  }
  stop = true;
  walker.join();
  std::shared_ptr<ICamera> held;
  ASSERT_EQ(factory->GetCamera(L"Model C", 3, held), Ok);
  EXPECT_TRUE(plugin().control->IsCameraCached(L"Model C", 3));
  held.reset();
  EXPECT_FALSE(plugin().control->IsCameraCached(L"Model C", 3));
}

}  // namespace
