#pragma once
// What the camera layer's tests share: the layer initialised with its test
// driver and cmosdrv registered, the quvi stand-in under cmosdrv, and a
// folder of their own for settings and configuration.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kvi/cam/oprel.h"
#include "oprel/oprel_control.h"
#include "oprel/own_folder.h"
#include "oprel/test_driver.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "quvi/quvi_standin.h"

namespace opreltest {

template <typename F>
F Bind(const char* base, const char* symbol) {
  static std::vector<std::unique_ptr<platform::Module>> kept;
  auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName(base));
  if (!module) return nullptr;
  auto f = reinterpret_cast<F>(module->symbol(symbol));
  kept.push_back(std::move(module));
  return f;
}

inline quvi::IQuviControl* Quvi() {
  static quvi::IQuviControl* q = [] {
    auto f = Bind<quvi::ControlFunction>(quvi::kLibraryBaseName, quvi::kControlFunction);
    return f ? f() : nullptr;
  }();
  return q;
}

inline ITestDriverControl* TestDriver() {
  static ITestDriverControl* c = [] {
    auto f = Bind<ControlFunction>(kTestDriverBaseName, kControlFunction);
    return f ? f() : nullptr;
  }();
  return c;
}

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Quvi(), nullptr);
    ASSERT_NE(TestDriver(), nullptr);
    Quvi()->Reset();
    TestDriver()->Reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::path(::testing::TempDir()) /
             ("oprel_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    oprel::UseOwnFolder(folder);
    Oprel_Control()->ClearCallLog();
    kvi::cam::InitOprel(nullptr);
    factory = kvi::cam::GetCameraFactory();
    ASSERT_NE(factory, nullptr);
    factory->RegisterDriver(L"opreltestdrv");
    factory->RegisterDriver(L"cmosdrv");
    std::vector<std::uint64_t> drivers;
    factory->GetDrivers(drivers);
    ASSERT_EQ(drivers.size(), 2u);
    testDriver = drivers[0];
    cmosDriver = drivers[1];
  }
  void TearDown() override {
    factory.reset();
    kvi::cam::ExitOprel();
    Quvi()->Reset();
    platform::registry::setFile({});
    std::filesystem::remove_all(folder);
  }

  // A camera of the test driver with these modes, initialised.
  std::shared_ptr<kvi::cam::ICamera> TestCamera(std::vector<TestMode> modes, const TestScene& scene = {}) {
    TestDriver()->SetModes(std::move(modes));
    TestDriver()->SetScene(scene);
    std::shared_ptr<kvi::cam::ICamera> camera;
    factory->CreateCamera(camera, testDriver, kTestModel, 0);
    EXPECT_NE(camera, nullptr);
    if (camera) {
      EXPECT_EQ(camera->Initialize(nullptr), kvi::cam::CamOk);
    }
    return camera;
  }

  // A QZ430 plugged into the quvi stand-in, through cmosdrv, initialised.
  std::shared_ptr<kvi::cam::ICamera> Qz430() {
    quvi::CameraSetup setup;
    setup.extendedClock = true;  // no re-enumeration at open
    return SensorCamera(L"Tavren QZ430", setup);
  }

  // A camera of a cmosdrv model plugged into the quvi stand-in, initialised.
  std::shared_ptr<kvi::cam::ICamera> SensorCamera(const wchar_t* model, const quvi::CameraSetup& setup) {
    Quvi()->AddCamera(setup);
    std::shared_ptr<kvi::cam::ICamera> camera;
    EXPECT_EQ(factory->CreateCamera(camera, cmosDriver, model, 0), kvi::cam::CamOk);
    if (camera) {
      EXPECT_EQ(camera->Initialize(nullptr), kvi::cam::CamOk);
    }
    return camera;
  }

  std::filesystem::path folder;
  std::shared_ptr<kvi::cam::ICameraFactory> factory;
  std::uint64_t testDriver = 0;
  std::uint64_t cmosDriver = 0;
};

}  // namespace opreltest
