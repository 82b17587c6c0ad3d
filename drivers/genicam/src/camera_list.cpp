// The camera list, the camera API's version, the settings file and the
// plug-in's three queries beside the kit's factory entry.
#include <cstring>

#include "cdk/factory.h"
#include "crest_camera.h"
#include "exports.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/version_info.h"

namespace kvi::cdk {

namespace {

std::mutex g_settingsLock;
std::filesystem::path g_testSettingsPath;
std::filesystem::path g_testCameraApiModule;

std::string Narrow(const std::wstring& text) {
  if (auto narrow = platform::wideToUtf8(text)) return *narrow;
  return std::string(text.begin(), text.end());
}

// Calls visit with every initialised, idle camera the factories have made, until it answers true.
template <class Visit>
bool VisitInitialisedCameras(Visit visit) {
  ICameraFactory* factory = CCameraFactoryBase::Head();
  if (factory == nullptr) return false;
  std::vector<wchar_t> name(64);
  for (std::uint32_t i = 0;; ++i) {
    std::size_t length = name.size();
    ResultCode r = factory->GetCameraName(i, &length, name.data());
    if (r == BufferTooSmall) {
      name.resize(length);
      r = factory->GetCameraName(i, &length, name.data());
    }
    if (r != Ok) return false;
    for (int j = 0;; ++j) {
      const auto camera = CCameraFactoryBase::FindCachedCamera(name.data(), j);
      if (!camera) break;
      const auto* base = dynamic_cast<CCameraBase*>(camera.get());
      if (base && base->State() == StateInitialized && visit(*camera)) return true;
    }
  }
}

}  // namespace

bool CVRN_CrestCamera::CDriverHidden::GetCameraList(std::vector<std::string>& list) {
  list.clear();
  try {
    auto& manager = vision::DeviceManager::Instance();
    manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
    for (const auto& device : manager.Devices()) list.push_back(device->ModelName());
    return true;
  } catch (const std::exception& e) {
    platform::outputDebugString(std::string("### GetCameraList: ") + e.what() + "\n");
    return false;
  }
}

// The version of the camera API loaded in this process: the module that holds its exports.
bool CVRN_CrestCamera::CDriverHidden::QueryCameraApiVersion(std::wstring& version) {
  std::filesystem::path module;
  {
    std::lock_guard lock(g_settingsLock);
    module = g_testCameraApiModule;
  }
  if (module.empty()) module = platform::modulePathOf(reinterpret_cast<const void*>(&VISION_Library_Initialize));
  if (module.empty()) return false;
  const auto text = platform::readFileVersion(module.string());
  if (!text) return false;
  const auto parts = platform::parseFileVersion(*text);
  if (!parts) return false;
  std::wstring joined;
  for (std::size_t i = 0; i < parts->size(); ++i)
    joined += (i ? L"." : L"") + std::to_wstring((*parts)[i] & 0xffff);
  version = joined;
  return true;
}

bool CVRN_CrestCamera::GetCompleteSerialNumber(const char* shortSerial, char* buffer, unsigned bufferSize) {
  if (!hidden_ || shortSerial == nullptr || buffer == nullptr) return false;
  std::lock_guard device(deviceLifetime_);  // a re-open writes them anew
  const std::string shortNumber = Narrow(hidden_->shortSerialNumber);
  const std::string complete = Narrow(hidden_->serialNumber);
  if (shortNumber != shortSerial || bufferSize <= complete.size()) return false;
  std::memcpy(buffer, complete.c_str(), complete.size() + 1);
  return true;
}

std::optional<std::filesystem::path> GetModuleSettingsPath() {
  {
    std::lock_guard lock(g_settingsLock);
    if (!g_testSettingsPath.empty()) return g_testSettingsPath;
  }
  const auto module = platform::modulePathOf(GetModuleInstance());
  if (module.empty()) return std::nullopt;
  // "libgenicamdrv.so" here stands for "genicamdrv.dll": the settings are "genicamdrv.ini" beside it.
  return module.parent_path() / "genicamdrv.ini";
}

void SetModuleSettingsPathForTests(const std::filesystem::path& path) {
  std::lock_guard lock(g_settingsLock);
  g_testSettingsPath = path;
}

void SetCameraApiModuleForTests(const std::filesystem::path& path) {
  std::lock_guard lock(g_settingsLock);
  g_testCameraApiModule = path;
}

int ModuleSetting(const char* key, int defaultValue) {
  const auto path = GetModuleSettingsPath();
  return path ? platform::ini::getInt(*path, "GENERAL", key, defaultValue) : defaultValue;
}

}  // namespace kvi::cdk

extern "C" CDK_EXPORT int VRNCrestGetCameraCount(int modelNumber) {
  std::vector<std::string> models;
  if (!kvi::cdk::CVRN_CrestCamera::CDriverHidden::GetCameraList(models)) return 0;
  std::map<std::string, int> numbers;
  const std::pair<const char*, int> known[] = {
      {"TAVREN RB250", 7}, {"TAVREN QZ430", 8}, {"TAVREN QZ430M", 9}, {"TAVREN QZ460", 10}};
  for (const auto& [name, number] : known) {
    numbers[name] = number;
    numbers[std::string(name) + " Digital Microscope Camera"] = number;
  }
  int count = 0;
  for (const auto& model : models) {
    const auto found = numbers.find(model);
    if ((found == numbers.end() ? 0 : found->second) == modelNumber) ++count;
  }
  return count;
}

extern "C" CDK_EXPORT int VRNCrestGetCompleteSerialNumber(const char* shortSerial, char* buffer, unsigned bufferSize) {
  return kvi::cdk::VisitInitialisedCameras([&](kvi::cdk::ICamera& camera) {
           auto* serial = dynamic_cast<kvi::cdk::ISerialNumber*>(&camera);
           return serial && serial->GetCompleteSerialNumber(shortSerial, buffer, bufferSize);
         })
             ? 1
             : 0;
}

extern "C" CDK_EXPORT int VRNCrestGetStoredHotPixelCount(void*, int* count) {
  if (count == nullptr) return 0;
  return kvi::cdk::VisitInitialisedCameras([&](kvi::cdk::ICamera& camera) {
           auto* hot = dynamic_cast<kvi::cdk::IHotPixelFuncs*>(&camera);
           if (!hot) return false;
           *count = hot->GetStoredHotPixelCount();
           return true;
         })
             ? 1
             : 0;
}
