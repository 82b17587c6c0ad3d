#pragma once
// What the driver's tests share: the quvi stand-in's control surface, and a
// fixture that gives each test its own registry, settings files and
// configuration directory.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "camera_lookup.h"
#include "cdk/factory.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quvi/quvi_standin.h"
#include "settings_files.h"

namespace cmostest {

// The result of a call that must return within the limit: one that never does ends its test with
// a message instead of holding the run.
template <class F>
auto Within(std::chrono::seconds limit, const char* what, F call) -> decltype(call()) {
  using Result = decltype(call());
  auto done = std::make_shared<std::promise<Result>>();
  auto result = done->get_future();
  std::thread([call, done] { done->set_value(call()); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
    std::abort();
  }
  return result.get();
}

// The stand-in library the driver loads beside itself (here: beside the test program).
inline quvi::IQuviControl* Quvi() {
  static std::unique_ptr<platform::Module> module =
      platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
  if (!module) return nullptr;
  auto control = reinterpret_cast<quvi::ControlFunction>(module->symbol(quvi::kControlFunction));
  return control ? control() : nullptr;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quvi = Quvi();
    ASSERT_NE(quvi, nullptr) << "quvi stand-in not found beside the test program";
    quvi->Reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::path(::testing::TempDir()) /
             ("cmos_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::registry::setFile(folder / "registry.ini");
    cmos::SetModuleSettingsPathForTests(folder / "cmosdrv.ini");
    configDirectory = platform::utf8ToWide(folder.string() + "/").value();
    cdk_GetICameraFactory()->SetConfigDirectory(configDirectory.c_str());
    cmos::ResetLookupStateForTests();
  }
  void TearDown() override {
    if (quvi) quvi->Reset();
    platform::registry::setFile({});
    cmos::SetModuleSettingsPathForTests({});
    std::filesystem::remove_all(folder);
  }
  void ModuleSetting(const char* key, const char* value) {
    platform::ini::writeString(folder / "cmosdrv.ini", "GENERAL", key, value);
  }
  std::filesystem::path Qynwv() const { return folder / "qynwv.ini"; }

  quvi::IQuviControl* quvi = nullptr;
  std::filesystem::path folder;
  std::wstring configDirectory;
};

// A complete driver installation, and a camera of a model opened through the factory.
class ModelTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";
    for (const char* name : {"Usb3FirmwarePath", "Usb3AddonFirmwarePath", "SonyAdditional10BitPixelclockSupported"})
      platform::registry::setValue(key, name, "1");
  }
  void TearDown() override {
    if (camera) camera->Uninitialize();
    camera.reset();
    DriverTest::TearDown();
  }
  // Plugs the camera in and initialises camera 0 of the model.
  void OpenModel(const wchar_t* model, const quvi::CameraSetup& setup) {
    id = quvi->AddCamera(setup);
    ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(model, 0, camera), kvi::cdk::Ok);
    auto* opened = camera.get();
    ASSERT_EQ(Within(std::chrono::seconds(30), "Initialize", [opened] { return opened->Initialize(); }),
              kvi::cdk::Ok);
  }
  std::shared_ptr<kvi::cdk::ICameraSettings> Settings() {
    std::shared_ptr<kvi::cdk::ICameraSettings> s;
    EXPECT_EQ(camera->GetSettings(s), kvi::cdk::Ok);
    return s;
  }
  std::string Mode(int index) {
    wchar_t name[64] = {};
    std::size_t size = sizeof name;
    camera->GetMode(index)->GetName(&size, name);
    return platform::wideToUtf8(name).value_or("?");
  }
  std::vector<std::string> ModeNames() {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < camera->GetModeCount(); ++i) names.push_back(Mode(static_cast<int>(i)));
    return names;
  }
  // Calls `read` from a thread of its own, over and over, while the camera is closed and opened
  // again three times; answers how many calls `read` did not accept.
  int ReadBesideReopen(const std::function<bool()>& read) {
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, reads{0};
    std::thread reader([&] {
      while (!stop) {
        refused += read() ? 0 : 1;
        ++reads;
      }
    });
    auto* opened = camera.get();
    for (int cycle = 0; cycle < 3; ++cycle) {
      Within(std::chrono::seconds(30), "Uninitialize", [opened] { return opened->Uninitialize(); });
      EXPECT_EQ(Within(std::chrono::seconds(30), "Initialize", [opened] { return opened->Initialize(); }),
                kvi::cdk::Ok);
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    return refused.load();
  }
  std::shared_ptr<kvi::cdk::ICamera> camera;
  std::uint32_t id = 0;
};

inline quvi::CameraSetup CameraSetupOf(std::uint32_t sensor, const std::string& serial, std::uint16_t variant = 0) {
  quvi::CameraSetup setup;
  setup.sensorId = sensor;
  setup.serial = serial;
  setup.variant = variant;
  return setup;
}

}  // namespace cmostest
