#pragma once
// What the tests over the real camera API, the USB3 Vision producer and the simulated microscope
// cameras share: the producer's folder, plugging cameras, their request logs, and a camera of the
// plug-in's factory list held as a host holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "crest_camera.h"
#include "exports.h"
#include "model_cameras.h"
#include "platform/debug_output.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "platform/text_sink.h"
#include "signal_receiver.h"
#include "u3vsim.h"

namespace genicamroad {

using namespace kvi::cdk;
using namespace std::chrono_literals;

inline std::filesystem::path OutputFolder() {
  if (const char* dir = std::getenv("QZ_OUTPUT_DIR")) return dir;
  return platform::programFolder();
}

// The camera API finds only the system's own USB3 Vision producer, in a
// folder of the test program's own, so no test producer adds devices.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("genicamdrv_road_" + std::to_string(::getpid()));
    // A program of the same process id that ended before its teardown (killed at its time-out) left
    // its folder behind: it is not taken over.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "gentl");
    std::filesystem::create_symlink(OutputFolder() / "tavren_u3vgentlk.cti", folder_ / "gentl" / "tavren_u3vgentlk.cti");
    setenv("GENICAM_GENTL64_PATH", (folder_ / "gentl").c_str(), 1);
    SetModuleSettingsPathForTests(folder_ / "genicamdrv.ini");
    vision::Library::Initialize();
  }
  void TearDown() override {
    vision::Library::Close();
    platform::unloadInstalledDrivers();
    SetModuleSettingsPathForTests({});
    unsetenv("GENICAM_GENTL64_PATH");
    std::filesystem::remove_all(folder_);
  }
  static std::filesystem::path Folder() { return folder_; }

 private:
  static inline std::filesystem::path folder_;
};

using fakecamera::Receiver;

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = platform::setDebugOutputSink(&sink);
    Settings("");
  }
  void TearDown() override {
    for (auto& camera : cameras_)
      if (camera->IsConnected()) camera->Uninitialize();
    cameras_.clear();
    for (int id : plugged_) EXPECT_EQ(u3vsim_unplug(id, 0), 0);
    Update();  // the device manager forgets them
    EXPECT_TRUE(vision::DeviceManager::Instance().Devices().empty());
    platform::setDebugOutputSink(previousSink_);
  }

  static void Update() {
    vision::DeviceManager::Instance().Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  }
  static void Settings(const std::string& general) {
    std::ofstream(Environment::Folder() / "genicamdrv.ini") << "[GENERAL]\n" << general;
  }
  // Plugs a microscope camera; the n-th camera of a test has serial number
  // "AB1234567" + n and GUID "GUIDR000000" + n.
  int Plug(const std::string& profile) {
    const std::string n = std::to_string(++count_);
    return PlugExactly(profile + ";guid=GUIDR000000" + n + ";serial=AB1234567" + n);
  }
  int PlugExactly(const std::string& profile) {
    lastProfile_ = profile;
    const int id = u3vsim_plug(profile.c_str());
    EXPECT_GT(id, 0) << profile;
    plugged_.push_back(id);
    return id;
  }
  void Unplug(int id, bool surprise) {
    EXPECT_EQ(u3vsim_unplug(id, surprise), 0);
    plugged_.erase(std::find(plugged_.begin(), plugged_.end(), id));
  }
  std::shared_ptr<CVRN_CrestCamera> Make(std::int32_t type, std::int32_t index = 0) {
    cameras_.push_back(std::make_shared<CVRN_CrestCamera>(index, type, GetModelDescription(type)));
    return cameras_.back();
  }
  // The model camera the plug-in's factory makes.
  std::shared_ptr<CCrestModelCamera> MakeModel(std::int32_t type, std::int32_t index = 0) {
    auto camera = std::make_shared<CCrestModelCamera>(index, type);
    cameras_.push_back(camera);
    return camera;
  }
  // The last state the driver wrote to the camera's LED ("" for none).
  static std::string LastLed(int id) {
    std::string led;
    for (const auto& w : Writes(id))
      if (w.rfind("LEDTriggerSource=", 0) == 0) led = w.substr(17);
    return led;
  }
  // The camera's whole request log.
  static std::string Log(int camera) {
    std::string log(u3vsim_log(camera, nullptr, 0) + 1, '\0');
    log.resize(u3vsim_log(camera, log.data(), log.size()));
    return log;
  }
  // Fails with the requests the camera got since its log read `before`, if it got any.
  static void ExpectNoRequestSince(int camera, const std::string& before) {
    const std::string now = Log(camera);
    if (now == before) return;
    const auto from = std::mismatch(before.begin(), before.end(), now.begin(), now.end()).second;
    ADD_FAILURE() << "the closed camera was asked:\n" << std::string(from, now.end()).substr(0, 400);
  }
  // The feature writes and commands of the camera's log ("Name=value", "Name").
  static std::vector<std::string> Writes(int id) {
    std::string log(u3vsim_log(id, nullptr, 0) + 1, '\0');
    log.resize(u3vsim_log(id, log.data(), log.size()));
    std::istringstream lines(log);
    std::vector<std::string> writes;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("SET ", 0) == 0 || line.rfind("EXEC ", 0) == 0) writes.push_back(line.substr(line.find(' ') + 1));
      if (line == "RESET") writes.push_back(line);
    }
    return writes;
  }
  static size_t IndexOf(const std::vector<std::string>& list, const std::string& text, size_t from = 0) {
    return static_cast<size_t>(std::find(list.begin() + static_cast<std::ptrdiff_t>(std::min(from, list.size())),
                                         list.end(), text) -
                               list.begin());
  }
  static bool Contains(const std::vector<std::string>& list, const std::string& text) {
    return IndexOf(list, text) < list.size();
  }
  std::string DebuggerOutput() {
    std::string all;
    for (const auto& text : sink.texts()) all += text;
    return all;
  }
  bool Logged(const std::string& prefix) {
    for (const auto& text : sink.texts())
      if (text.rfind(prefix, 0) == 0) return true;
    return false;
  }

  platform::CollectingTextSink sink;
  std::string lastProfile_;  // with its GUID and serial number

 private:
  platform::TextSink* previousSink_ = nullptr;
  std::vector<int> plugged_;
  int count_ = 0;
  std::vector<std::shared_ptr<CVRN_CrestCamera>> cameras_;
};

// A camera of the plug-in's factory list, held only through the kit's interfaces as a host holds
// it, and uninitialised at the end of the test whatever happened.
struct HostCase {
  const char* profile;
  const wchar_t* model;
  bool detectsHotPixels;  // in every frame
};

inline const HostCase kHostCases[] = {{"microscope=QZ430", L"Tavren QZ430", false},
                               {"microscope=QZ430M", L"Tavren QZ430M", false},
                               {"microscope=QZ460", L"Tavren QZ460", false},
                               {"microscope=ZRM800-CAM-M", L"Tavren ZRM800-CAM-M", false},
                               {"microscope=KS-524M", L"KS-524M", false},
                               {"microscope=KS-512C", L"KS-512C", false},
                               {"microscope=RB250", L"Tavren RB250", true}};

// A row's name: the model of its profile, letters and digits only.
inline std::string RowName(const HostCase& c) {
  std::string n = c.profile;
  n.erase(0, n.find('=') + 1);
  n.erase(std::remove_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }),
          n.end());
  return n;
}

// A camera of a model taken from the plug-in's factory as a host takes it.
class HostCamera : public Road {
 protected:
  void TearDown() override {
    if (camera) camera->Uninitialize();
    camera.reset();
    Road::TearDown();
  }
  void OpenModel(const HostCase& c) {
    id = Plug(c.profile);
    ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(c.model, 0, camera), Ok);
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
  }
  std::shared_ptr<ICameraSettings> Current() {
    std::shared_ptr<ICameraSettings> s;
    EXPECT_EQ(camera->GetSettings(s), Ok);
    return s;
  }
  // A copy of the settings with twice their exposure, as the current mode rounds it.
  std::shared_ptr<ICameraSettings> WithLongerExposure(const ICameraSettings& s) {
    auto longer = s.Clone();
    std::uint64_t time = 0;
    EXPECT_EQ(camera->GetMode(-1)->RoundExposureUp(s.GetExposureTime() * 2, &time), Ok);
    EXPECT_EQ(longer->SetExposureTime(time), Ok);
    return longer;
  }
  struct Geometry {
    ResultCode result = Failed;
    std::uint32_t x = 0, y = 0, width = 0, height = 0, stride = 0;
    std::int32_t format = 0;
    std::uint16_t bits = 0;
    std::uint64_t total = 0;
  };
  static Geometry GeometryOf(const ICameraSettings& s) {
    Geometry g;
    g.result = s.GetHardwareRoiGeometry(&g.x, &g.y, &g.width, &g.height, &g.stride, &g.format, &g.bits, &g.total);
    return g;
  }
  bool Mirrored() { return dynamic_cast<CVRN_CrestCamera&>(*camera).Hidden().mirrored; }
  // Waits (bounded) until the device list no longer holds the camera; the camera's own answer
  // waits for a frame call in progress, the device list does not.
  static bool GoneWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!vision::DeviceManager::Instance().Devices().empty()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  std::int64_t Node(const char* name) {
    std::int64_t value = -1;
    dynamic_cast<CVRN_CrestCamera&>(*camera).Hidden().GetIntegerValue(name, &value);
    return value;
  }
  // A raw frame of the announced geometry over memory filled with a mark, delivered; the guard
  // samples behind the frame keep their mark.
  ResultCode Acquire(std::uint32_t width, std::uint32_t height, std::vector<std::uint16_t>& memory,
                     std::uint64_t timeoutNs = 5'000'000'000) {
    constexpr std::size_t kGuard = 4096;
    std::vector<std::uint16_t> guarded(std::size_t{width} * height + kGuard, kMark);
    CCamRawFrame frame;
    frame.SetData(reinterpret_cast<std::uint8_t*>(guarded.data()),
                  static_cast<std::uint32_t>((guarded.size() - kGuard) * 2));
    frame.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    const ResultCode r = camera->AcquireRawFrame(&frame, timeoutNs);
    EXPECT_EQ(std::count(guarded.end() - kGuard, guarded.end(), kMark), static_cast<std::ptrdiff_t>(kGuard));
    guarded.resize(guarded.size() - kGuard);
    memory = std::move(guarded);
    return r;
  }
  static constexpr std::uint16_t kMark = 0xBEEF;  // above every sample of 10 and 12 bits

  std::shared_ptr<ICamera> camera;
  int id = 0;
};

// A host camera of a plug-in the host has loaded: its device update thread looks for cameras.
class LoadedHostCamera : public HostCamera {
 protected:
  void SetUp() override {
    HostCamera::SetUp();
    cdk_GetICameraFactory()->NotifyLoaded();
  }
  void TearDown() override {
    HostCamera::TearDown();
    cdk_GetICameraFactory()->NotifyUnloading();
  }
};

}  // namespace genicamroad
