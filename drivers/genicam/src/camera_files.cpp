// The camera's user-data files through the GenICam file-access features, and
// the prototype mark in "UserData2".
#include <algorithm>
#include <cstring>

#include "crest_camera.h"
#include "platform/debug_output.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;

namespace {

void Log(const char* operation, const std::exception& e) {
  platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
}

constexpr char kSuccess[] = "EnumEntry_FileOperationStatus_Success";
constexpr char kPrototypeMark[] = "ZRM800Prototype";  // 15 bytes, no terminating zero in the file

}  // namespace

bool Hidden::OpenCameraFile(int file, bool forRead) {
  try {
    SetEnumValue("FileSelector", file == 1 ? "EnumEntry_FileSelector_UserData1" : "EnumEntry_FileSelector_UserData2");
    SetEnumValue("FileOperationSelector", "EnumEntry_FileOperationSelector_Open");
    SetEnumValue("FileOpenMode", forRead ? "EnumEntry_FileOpenMode_Read" : "EnumEntry_FileOpenMode_Write");
    ExecuteCommand("FileOperationExecute", true);
    std::string status;
    GetEnumValue("FileOperationStatus", &status);
    if (status != kSuccess) return false;
    GetEnumValue("FileOpenStatus", &status);
    return status == (forRead ? "EnumEntry_FileOpenStatus_OpenRead" : "EnumEntry_FileOpenStatus_OpenWrite");
  } catch (const std::exception& e) {
    Log("OpenCameraFile", e);
    return false;
  }
}

bool Hidden::CloseCameraFile() {
  // After an open, read or write the camera did not answer it is asked nothing more.
  if (!Answering()) return false;
  try {
    std::string status;
    GetEnumValue("FileOpenStatus", &status);
    if (status != "EnumEntry_FileOpenStatus_OpenRead" && status != "EnumEntry_FileOpenStatus_OpenWrite") return true;
    SetEnumValue("FileOperationSelector", "EnumEntry_FileOperationSelector_Close");
    ExecuteCommand("FileOperationExecute", true);
    GetEnumValue("FileOperationStatus", &status);
    if (status != kSuccess) return false;
    GetEnumValue("FileOpenStatus", &status);
    return status == "EnumEntry_FileOpenStatus_Close";
  } catch (const std::exception& e) {
    Log("CloseCameraFile", e);
    return false;
  }
}

bool Hidden::GetFileSize(std::int64_t* size) {
  try {
    GetIntegerValue("FileSize", size);
    return true;
  } catch (const std::exception& e) {
    Log("GetFileSize", e);
    return false;
  }
}

namespace {
// The chunk size of one file operation; below 1 no transfer can make progress.
std::int64_t ChunkSize(Hidden& hidden) {
  IntegerRange range;
  hidden.GetIntegerRange("FileAccessLength", &range);
  if (range.maximum < 1)
    throw vision::core::InvalidArgumentException("FileAccessLength allows no byte (maximum " +
                                                 std::to_string(range.maximum) + ").");
  return range.maximum;
}

// Runs one read or write of the selected file: it must succeed and move all n bytes.
bool MovedAll(Hidden& hidden, const char* operation, std::int64_t n) {
  hidden.SetEnumValue("FileOperationSelector", operation);
  hidden.ExecuteCommand("FileOperationExecute", true);
  std::string status;
  hidden.GetEnumValue("FileOperationStatus", &status);
  if (status != kSuccess) return false;
  std::int64_t moved = 0;
  hidden.GetIntegerValue("FileOperationResult", &moved);
  return moved == n;
}
}  // namespace

bool Hidden::ReadCameraFile(std::int64_t length, std::uint64_t offset, std::vector<std::uint8_t>& destination) {
  try {
    const std::int64_t chunk = ChunkSize(*this);
    std::int64_t remaining = length;
    do {
      SetIntegerValue("FileAccessOffset", static_cast<std::int64_t>(offset));
      const std::int64_t n = std::min(chunk, remaining);
      SetIntegerValue("FileAccessLength", n);
      if (!MovedAll(*this, "EnumEntry_FileOperationSelector_Read", n)) return false;
      std::vector<std::uint8_t> bytes;
      ReadRegisterNode("FileAccessBuffer", &bytes, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
      destination.insert(destination.end(), bytes.begin(), bytes.end());
      remaining -= n;
      offset += static_cast<std::uint64_t>(n);
    } while (remaining > 0);
    return true;
  } catch (const std::exception& e) {
    Log("ReadCameraFile", e);
    return false;
  }
}

bool Hidden::WriteCameraFile(std::uint64_t length, std::uint64_t offset, const std::vector<std::uint8_t>& source) {
  try {
    const auto chunk = static_cast<std::uint64_t>(ChunkSize(*this));
    if (length > source.size()) throw vision::core::InvalidArgumentException("The source holds fewer bytes than asked.");
    std::uint64_t remaining = length, done = 0;
    do {
      const std::uint64_t n = std::min(chunk, remaining);
      SetIntegerValue("FileAccessOffset", static_cast<std::int64_t>(offset));
      SetIntegerValue("FileAccessLength", static_cast<std::int64_t>(n));
      WriteRegisterNode("FileAccessBuffer",
                        std::vector<std::uint8_t>(source.begin() + static_cast<std::ptrdiff_t>(done),
                                                  source.begin() + static_cast<std::ptrdiff_t>(done + n)));
      if (!MovedAll(*this, "EnumEntry_FileOperationSelector_Write", static_cast<std::int64_t>(n))) return false;
      remaining -= n;
      done += n;
      offset += n;
    } while (remaining > 0);
    return true;
  } catch (const std::exception& e) {
    Log("WriteCameraFile", e);
    return false;
  }
}

bool Hidden::ReadCameraPrototype(bool* isPrototype) {
  *isPrototype = false;
  try {
    bool result = false;
    if (OpenCameraFile(2, true)) {
      std::int64_t size = 0;
      GetIntegerValue("FileSize", &size);
      if (size != 15) {
        result = true;
      } else {
        std::vector<std::uint8_t> content;
        result = ReadCameraFile(15, 0, content);
        if (result) *isPrototype = content.size() == 15 && std::memcmp(content.data(), kPrototypeMark, 15) == 0;
      }
    }
    const bool closed = CloseCameraFile();
    return result && closed;
  } catch (const std::exception& e) {
    Log("ReadCameraPrototype", e);
    return false;
  }
}

bool Hidden::CheckForPrototype(std::uint32_t deviceIndex, std::int32_t& type, bool openDevice) {
  if (type != kModelQZ430M) return true;
  if (!GetModuleSettingsPath()) return false;
  if (ModuleSetting("Accept_ZRM800-CAM-M_Prototype", 0) != 1) return true;
  bool result = false;
  try {
    if (openDevice) {
      const auto devices = vision::DeviceManager::Instance().Devices();
      device = devices.at(deviceIndex)->OpenDevice(vision::core::DeviceAccessType::Control);
      const auto maps = device->RemoteDevice()->NodeMaps();
      if (maps.empty()) throw vision::core::NotAvailableException("The camera has no node map.");
      remoteNodeMap = maps.front();
    }
    bool isPrototype = false;
    result = ReadCameraPrototype(&isPrototype);
    if (result && isPrototype) type = kModelZRM800;
  } catch (const std::exception& e) {
    Log("CheckForPrototype", e);
    result = false;
  }
  if (openDevice) {
    try {
      remoteNodeMap.reset();
      device.reset();
    } catch (const std::exception& e) {
      Log("CheckForPrototype", e);
    }
  }
  return result;
}

}  // namespace kvi::cdk
