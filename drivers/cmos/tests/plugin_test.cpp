// The plug-in as the camera layer loads it: factory list and exported queries.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cmos_fixture.h"
#include "platform/debug_output.h"
#include "platform/regular_file.h"
#include "platform/text_sink.h"

namespace {

using namespace cmostest;
using kvi::cdk::ICameraFactory;

struct Plugin {
  std::unique_ptr<platform::Module> module;
  ICameraFactory* factory = nullptr;
  int (*count)(int) = nullptr;
  int (*serial)(const char*, char*, unsigned) = nullptr;
  int (*hotPixels)(void*, int*) = nullptr;

  explicit Plugin(const std::filesystem::path& file) : module(platform::Module::load(file)) {
    if (!module) return;
    auto entry = reinterpret_cast<kvi::cdk::GetICameraFactoryFunction>(module->symbol("cdk_GetICameraFactory"));
    if (entry) factory = entry();
    count = reinterpret_cast<int (*)(int)>(module->symbol("VRNGetCameraCount"));
    serial = reinterpret_cast<int (*)(const char*, char*, unsigned)>(module->symbol("VRNGetCompleteSerialNumber"));
    hotPixels = reinterpret_cast<int (*)(void*, int*)>(module->symbol("VRNGetStoredHotPixelCount"));
  }
};

Plugin& Built() {
  static Plugin p(platform::programFolder() / platform::moduleFileName("cmosdrv"));
  return p;
}

class CmosPlugin : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_NE(Built().factory, nullptr);
    ASSERT_TRUE(Built().count && Built().serial && Built().hotPixels);
  }
};

TEST_F(CmosPlugin, ListsTheModelsHeadFirst) {
  const std::vector<std::wstring> expected{
      L"Tavren ZRM800-CAM-M", L"RB220",   L"RB210",   L"TK320",        L"TK340",         L"TK330",       L"RB240",
      L"TK310",               L"KS-512C", L"KS-524M", L"KS-536M",      L"Tavren QZ460",  L"Tavren QZ430M", L"Tavren QZ430"};
  ICameraFactory* factory = Built().factory;
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    wchar_t name[64];
    std::size_t length = 64;
    ASSERT_EQ(factory->GetCameraName(i, &length, name), kvi::cdk::Ok);
    EXPECT_EQ(std::wstring(name), expected[i]) << i;
  }
  std::size_t length = 64;
  wchar_t name[64];
  EXPECT_EQ(factory->GetCameraName(14, &length, name), kvi::cdk::OutOfRange);
}

TEST_F(CmosPlugin, CountsCamerasBySensorType) {
  quvi->AddCamera(CameraSetupOf(567, "4102000001"));
  EXPECT_EQ(Built().count(4), 1);
  EXPECT_EQ(Built().count(0), 0);
  EXPECT_EQ(Built().count(3), 0);
  EXPECT_EQ(Built().count(6), 0);
  quvi->AddCamera(CameraSetupOf(566, "4102000002", 1807));
  quvi->AddCamera(CameraSetupOf(566, "4102000003", 1808));
  auto inUse = CameraSetupOf(567, "4102000004");
  inUse.inUse = true;
  quvi->AddCamera(inUse);
  EXPECT_EQ(Built().count(6), 2);
  EXPECT_EQ(Built().count(4), 2);  // cameras in use count too
}

TEST_F(CmosPlugin, QueriesWithoutAnInitialisedCamera) {
  char out[32];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Built().serial("4102000001", out, sizeof out), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(Built().hotPixels(nullptr, nullptr), 0);
  int count = -5;
  EXPECT_EQ(Built().hotPixels(nullptr, &count), 0);
  EXPECT_EQ(count, -5);
}

TEST_F(CmosPlugin, WithoutTheCameraLibraryThereIsNoCamera) {
  quvi->AddCamera(CameraSetupOf(567, "4102000001"));
  // A copy of the plug-in in a folder without the library beside it.
  const auto copy = folder / platform::moduleFileName("cmosdrv");
  std::filesystem::copy_file(platform::programFolder() / platform::moduleFileName("cmosdrv"), copy);
  Plugin alone(copy);
  ASSERT_NE(alone.count, nullptr);
  EXPECT_EQ(alone.count(4), 0);
  EXPECT_EQ(Built().count(4), 1);
}

TEST_F(CmosPlugin, UnknownModelsAnswerNoCamera) {
  std::shared_ptr<kvi::cdk::ICamera> camera;
  EXPECT_EQ(Built().factory->GetCamera(L"NoSuchModel", 0, camera), kvi::cdk::InvalidArgument);
  EXPECT_EQ(camera, nullptr);
}

// Another program takes the lock of the file the first RB210 open measures
// its timing into, and never lets go: the open waits for it once, not once per
// key, returns within about that one bound (10 s), and names every key it
// could not write; the file stays as it was and the camera opens.
TEST_F(CmosPlugin, AFirstOpenBesideAProgramThatHoldsTheTimingFilesLockReturnsWithinOneBound) {
  const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";
  for (const char* name : {"Usb3FirmwarePath", "Usb3AddonFirmwarePath", "SonyAdditional10BitPixelclockSupported"})
    platform::registry::setValue(key, name, "1");
  Built().factory->SetConfigDirectory(configDirectory.c_str());
  const auto file = folder / "RB210.ini";
  const std::string before = "[RB210]\n";
  ASSERT_TRUE(platform::writeRegularFile(file, before));
  const int holder = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  quvi->AddCamera(quvi::SensorSetup(37));
  std::shared_ptr<kvi::cdk::ICamera> camera;
  ASSERT_EQ(Built().factory->GetCamera(L"RB210", 0, camera), kvi::cdk::Ok);
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  const auto start = std::chrono::steady_clock::now();
  auto* opened = camera.get();
  const auto result = Within(std::chrono::seconds(400), "Initialize", [opened] { return opened->Initialize(); });
  const auto took = std::chrono::steady_clock::now() - start;
  platform::setDebugOutputSink(previous);
  ::close(holder);
  EXPECT_EQ(result, kvi::cdk::Ok);
  EXPECT_LT(took, std::chrono::seconds(15));
  std::string after;
  EXPECT_EQ(platform::readRegularFile(file, 1 << 20, &after), platform::FileRead::Read);
  EXPECT_EQ(after, before);
  const auto texts = sink.texts();
  const auto report = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("RB210 open: settings not written, their file's lock was held elsewhere past 10 s:", 0) == 0;
  });
  ASSERT_NE(report, texts.end());
  int named = 0;
  for (int binning = 1; binning <= 2; ++binning)
    for (int clock = 5; clock <= 20; ++clock) {
      const std::string setting = file.string() + " [RB210] " + std::to_string(binning) + ":" + std::to_string(clock);
      named += report->find("\n  " + setting + "\n") != std::string::npos;
    }
  EXPECT_EQ(named, 32) << *report;
  camera->Uninitialize();
  Built().factory->SetConfigDirectory(nullptr);
}

}  // namespace
