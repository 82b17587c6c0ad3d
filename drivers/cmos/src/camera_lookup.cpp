#include "camera_lookup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "platform/registry.h"
#include "platform/version_info.h"
#include "quvi_api.h"
#include "settings_files.h"

namespace cmos {
namespace {

constexpr const char* kServiceKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";

struct LookupState {
  std::mutex lock;
  std::vector<std::string> serialOrder;
  std::optional<bool> firmware;
  std::optional<bool> extended;
};

LookupState& state() {
  static LookupState s;
  return s;
}

bool RegistryValuePresent(const char* name) { return platform::registry::getValue(kServiceKey, name).has_value(); }

}  // namespace

std::optional<std::vector<quvi::CameraListEntry>> ListCameras() {
  quvi::CameraList head{};
  head.count = 0;
  if (uc::is_ListCameras(&head) != quvi::IS_SUCCESS) return std::nullopt;
  const std::uint32_t count = head.count;
  if (count == 0) return std::vector<quvi::CameraListEntry>{};
  std::vector<std::uint8_t> buffer(4 + std::size_t{count} * sizeof(quvi::CameraListEntry));
  auto* list = reinterpret_cast<quvi::CameraList*>(buffer.data());
  list->count = count;
  if (uc::is_ListCameras(list) != quvi::IS_SUCCESS) return std::nullopt;
  const std::uint32_t got = std::min(list->count, count);
  return std::vector<quvi::CameraListEntry>(list->entries, list->entries + got);
}

std::string EntrySerial(const quvi::CameraListEntry& entry) {
  return std::string(entry.serial, strnlen(entry.serial, sizeof entry.serial));
}

bool FindCameraEntry(int n, int kind, bool* prototype, quvi::CameraListEntry* entry) {
  auto& s = state();
  std::unique_lock lock(s.lock);
  if (s.serialOrder.empty() && !uc::LibraryLoads()) return false;
  auto listed = ListCameras();
  if (!listed || listed->size() < static_cast<std::size_t>(std::max(n, 0))) return false;

  std::vector<quvi::CameraListEntry> ordered;
  if (s.serialOrder.empty()) {
    ordered = *listed;
    for (const auto& e : ordered) s.serialOrder.push_back(EntrySerial(e));
  } else if (listed->size() == 1) {
    ordered = *listed;
  } else {
    std::vector<quvi::CameraListEntry> rest = *listed;
    for (const auto& serial : s.serialOrder) {
      auto it = std::find_if(rest.begin(), rest.end(), [&](const auto& e) { return EntrySerial(e) == serial; });
      if (it == rest.end()) continue;
      ordered.push_back(*it);
      rest.erase(it);
    }
    for (const auto& e : rest) {
      ordered.push_back(e);
      s.serialOrder.push_back(EntrySerial(e));
    }
  }
  lock.unlock();  // identification may open a camera

  int i = 0;
  for (const auto& e : ordered) {
    int entryKind = KindOfSensor(e.sensorId);
    bool proto = false;
    if (!IdentifyCameraModel(static_cast<std::uint16_t>(e.status >> 16), &entryKind, e.deviceId, &proto)) continue;
    if (entryKind != kind) continue;
    if (++i != n) continue;
    if (e.inUse != 0) return false;
    if (prototype) *prototype = proto;
    if (entry) *entry = e;
    return true;
  }
  return false;
}

bool IdentifyCameraModel(std::uint16_t variant, int* kind, std::uint32_t deviceId, bool* prototype) {
  if (*kind != kZRM800) return true;
  if (variant == 1808) return true;
  if (variant == 1807) {
    *kind = kQZ430M;
    return true;
  }
  *prototype = true;
  if (ModuleSetting("Accept_ZRM800-CAM-M_Prototype", 0) != 1) return false;
  if (ModuleSetting("CheckForPrototype", 0) != 1) return true;
  quvi::HCAM camera = 0;
  if (OpenCameraWithRetry(&camera, deviceId) != quvi::IS_SUCCESS) return false;
  std::uint8_t area[64] = {};
  quvi::UserMemoryAccess access{0, sizeof area, 0, area};
  const bool read = uc::is_UserMemory(camera, quvi::IS_USER_MEMORY_CMD_READ_IDENTIFICATION, &access,
                                      static_cast<std::uint32_t>(sizeof access)) == quvi::IS_SUCCESS;
  static constexpr char kMark[] = "QZ430MPrototype";
  if (read && std::memcmp(area, kMark, sizeof kMark - 1) == 0) *kind = kQZ430M;
  uc::is_CloseCamera(camera);
  return read;
}

int OpenCameraWithRetry(quvi::HCAM* camera, std::uint32_t deviceId) {
  *camera = deviceId | quvi::IS_USE_DEVICE_ID;
  int result = uc::is_InitCamera(camera, nullptr);
  if (result == quvi::IS_SUCCESS) return result;
  uc::is_ResetDevice(deviceId | quvi::IS_USE_DEVICE_ID, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  *camera = deviceId | quvi::IS_USE_DEVICE_ID;
  result = uc::is_InitCamera(camera, nullptr);
  if (result != quvi::IS_SUCCESS) *camera = 0;
  return result;
}

int CheckDriverInstallation(bool extended) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (extended && s.extended) return *s.extended ? 3 : 4;
  if (!extended && s.firmware) return *s.firmware ? 3 : 4;
  if (!s.firmware) s.firmware = RegistryValuePresent("Usb3FirmwarePath") && RegistryValuePresent("Usb3AddonFirmwarePath");
  bool complete = *s.firmware;
  if (extended) {
    s.extended = RegistryValuePresent("SonyAdditional10BitPixelclockSupported");
    complete = complete && *s.extended;
  }
  return complete ? 1 : 2;
}

bool CheckLinkSpeed(quvi::HCAM camera, int kind) {
  const int expected = (kind == kTK320 || (kind >= kTK340 && kind <= kQZ430M)) ? 8 : 4;
  return uc::is_QueryBusSpeed(camera, 0, 0) == expected;
}

std::array<std::uint32_t, 4> GetColorProfileId(int kind) {
  switch (kind) {
    case kTK310:
    case kRB240: return {0x896463f9, 0x149c3701, 0x38d06343, 0x37635297};
    case kRB220: return {0x08b097d1, 0xaaa8b047, 0xd77b8eb9, 0x196d2e50};
    case kTK330: return {0xe49c6a2c, 0x8af07eeb, 0xff1d60e2, 0x0b50c0e4};
    case kTK320: return {0xcb65ee20, 0x1629cdc4, 0x549e0e25, 0xfeb1668b};
    case kTK340: return {0x35846a61, 0x6cf1490a, 0xe2fa9d2b, 0x2702964c};
    case kQZ430: return {0x11112693, 0x38904d20, 0xd3ab7edb, 0x4455c78b};
    case kQZ460: return {0x96753acf, 0xfa4c8fda, 0x0b8d9493, 0xdb1e792e};
    default: return {0, 0, 0, 0};
  }
}

namespace {

int ProductId(int kind, bool prototype) {
  switch (kind) {
    case kTK310: return 0x1465;
    case kRB220: return 0x1555;
    case kTK330: return 0x1495;
    case kTK320: return 0xc00e;
    case kRB240: return 0xc010;
    case kTK340: return 0x3590;
    case kKS512C:
    case kKS512M: return 0x3280;
    case kKS536M: return 0x30a0;
    case kKS524M: return 0x32a0;
    case kQZ430: return 0x3880;
    case kQZ460: return 0x3290;
    case kZRM800: return prototype ? 0x3880 : 0xc014;
    case kQZ430M: return prototype ? 0x3880 : 0xc013;
    default: return 0;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

bool GetDriverVersionText(int kind, bool prototype, std::string* text) {
  const int product = ProductId(kind, prototype);
  if (product == 0) return false;
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "\\vid_1409&pid_%x", product);
  for (const auto& device : platform::registry::presentDevices()) {
    const auto slash = device.firstHardwareId.find('\\');
    if (slash == std::string::npos) continue;
    if (Lower(device.firstHardwareId.substr(slash)).rfind(pattern, 0) != 0) continue;
    const auto image = platform::registry::getValue(
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + device.service, "ImagePath");
    if (!image) return false;
    std::string relative = *image;
    static constexpr std::string_view kRoot = "\\SystemRoot";
    if (relative.rfind(kRoot, 0) == 0) relative.erase(0, kRoot.size());
    else if (relative.empty() || relative.front() != '\\') relative.insert(0, "\\");
    // Windows paths in the registry; here the folder separator is '/'.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string file = platform::registry::windowsFolder().string() + relative;
    const auto info = platform::readVersionInfo(file);
    const auto version = info ? info->find("FileVersion") : decltype(info->find(""))();
    const auto parts = info && version != info->end() ? platform::parseFileVersion(version->second) : std::nullopt;
    if (!parts) {
      *text = "-";
      return true;
    }
    *text = std::to_string((*parts)[0] & 0xffff) + "." + std::to_string((*parts)[1] & 0xffff) + "." +
            std::to_string((*parts)[2] & 0xffff) + "." + std::to_string((*parts)[3] & 0xffff);
    return true;
  }
  return false;
}

std::string GetLibraryVersionText() {
  const auto value = static_cast<std::uint32_t>(uc::is_GetLibraryVersion());
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xff) + "." +
         std::to_string(value & 0xffff);
}

void ResetLookupStateForTests() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  s.serialOrder.clear();
  s.firmware.reset();
  s.extended.reset();
}

}  // namespace cmos
