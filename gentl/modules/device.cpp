#include "modules/device.h"

#include <functional>
#include <utility>
#include <vector>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "capi/producer_state.h"
#include "modules/description_file.h"
#include "modules/system.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

namespace {

constexpr uint64_t kLargestDescriptionFile = uint64_t{64} << 20;

GC_ERROR NotAvailable(std::string& out, const char* what) {
  out = "[Not Available]";
  return Fail(GC_ERR_NOT_AVAILABLE, what, " is not available!");
}

}  // namespace

// ---- remote port ----

bool RemotePort::IsReadable() {
  auto keep = Owner();
  return keep && device_->IsOpenDevice();
}

bool RemotePort::IsWritable() {
  auto keep = Owner();
  return keep && device_->IsOpenReadWrite();
}

std::string RemotePort::GetPortID() {
  auto keep = Owner();
  return keep ? device_->GetID() : std::string();
}

std::string RemotePort::GetPortVendor() {
  auto keep = Owner();
  return keep ? device_->VendorName() : std::string();
}

std::string RemotePort::GetPortTLType() {
  auto keep = Owner();
  return keep ? device_->TLType() : std::string();
}

std::string RemotePort::GetPortModule() {
  auto keep = Owner();
  return keep ? device_->GetModuleKind() : std::string();
}

std::string RemotePort::GetPortVersion() { return GetProducerVersion(); }

// ---- device ----

Device::~Device() = default;

GC_ERROR Device::GetSerialNumber(std::string& out) { return NotAvailable(out, "Serial Number"); }
GC_ERROR Device::GetUserDefinedName(std::string& out, bool) { return NotAvailable(out, "User Defined Name"); }
GC_ERROR Device::GetFamilyName(std::string& out) { return NotAvailable(out, "Family Name"); }
GC_ERROR Device::GetDeviceVersion(std::string& out) { return NotAvailable(out, "Version"); }
GC_ERROR Device::GetManufacturerInfo(std::string& out) { return NotAvailable(out, "Manufacturer Info"); }

// No lock: the stream asks under its own lock, which a device close takes after the device's.
bool Device::IsOpenDevice() {
  const int32_t status = GetOpenAccessStatus();
  return status == DEVICE_ACCESS_STATUS_OPEN_READWRITE || status == DEVICE_ACCESS_STATUS_OPEN_READONLY;
}

bool Device::IsOpenReadWrite() {
  return GetOpenAccessStatus() == DEVICE_ACCESS_STATUS_OPEN_READWRITE;
}

GC_ERROR Device::EnableEvent(uint32_t) {
  if (!IsOpen()) return Fail(GC_ERR_ACCESS_DENIED, "Device module ", GetID(), " is not open!");
  if (!IsWritable())
    return Fail(GC_ERR_ACCESS_DENIED, "No write access on remote device port!");
  return GC_ERR_SUCCESS;
}

GC_ERROR Device::DisableEvent(uint32_t event) { return Device::EnableEvent(event); }

void Device::RefreshCachedAccessStatus() {
  Lock guard(lock);
  cachedAccessStatus = GetAccessStatus();
}

int32_t Device::GetCachedAccessStatus() {
  Lock guard(lock);
  return cachedAccessStatus;
}

GC_ERROR Device::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // The getters' answers; a failing getter gives its own code with an empty answer.
  auto fromGetter = [&](GC_ERROR (Device::*getter)(std::string&)) {
    std::string text;
    if (const GC_ERROR code = (this->*getter)(text); code < 0) {
      if (piType) *piType = INFO_DATATYPE_STRING;
      if (piSize) *piSize = 0;
      return code;
    }
    return StringAnswer(text, piType, pBuffer, piSize);
  };
  switch (command) {
    case DEVICE_INFO_ID: return StringAnswer(GetID(), piType, pBuffer, piSize);
    case DEVICE_INFO_VENDOR: return StringAnswer(vendorName, piType, pBuffer, piSize);
    case DEVICE_INFO_MODEL: return StringAnswer(modelName, piType, pBuffer, piSize);
    case DEVICE_INFO_TLTYPE: return StringAnswer(tlType, piType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME: return StringAnswer(displayName, piType, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
      return CopyValueOut(GetAccessStatus(), INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    case DEVICE_INFO_USER_DEFINED_NAME: {
      std::string text;
      if (const GC_ERROR code = GetUserDefinedName(text, true); code < 0) {
        if (piType) *piType = INFO_DATATYPE_STRING;
        if (piSize) *piSize = 0;
        return code;
      }
      return StringAnswer(text, piType, pBuffer, piSize);
    }
    case DEVICE_INFO_SERIAL_NUMBER: return fromGetter(&Device::GetSerialNumber);
    case DEVICE_INFO_VERSION: return fromGetter(&Device::GetDeviceVersion);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
      if (piType) *piType = INFO_DATATYPE_UINT64;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_AVAILABLE, "DEVICE_INFO_TIMESTAMP_FREQUENCY is not available!");
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", static_cast<int32_t>(command), " is not implemented!");
  }
}

GC_ERROR Device::InitRegisters() {
  uint8_t reconnect = 0;
  NotifyParent(this, 1, &reconnect);
  reconnectSupported = reconnect != 0;
  // The getters fill the text even when they report an error; their results are not used here.
  auto getterText = [&](GC_ERROR (Device::*getter)(std::string&)) {
    LastErrorGuard quiet;
    std::string text;
    (this->*getter)(text);
    return text;
  };
  auto text = [&](uint64_t address, const std::string& value) {
    return AddStringRegister(address, kAccessRead, value.c_str(), 64, nullptr, nullptr, nullptr);
  };
  auto word = [&](uint64_t address, uint32_t access, uint32_t value, bool write = false, bool read = false) {
    return AddRegister(address, access, value, write ? &Device::OnRegisterWrite : nullptr,
                       read ? &Device::OnRegisterRead : nullptr, this);
  };
  RegisterTable table = {
      {"DeviceID", [&] { return text(kDeviceID, GetID()); }},
      {"DeviceSerialNumber", [&] { return text(kDeviceSerialNumber, getterText(&Device::GetSerialNumber)); }},
      {"DeviceUserID",
       [&] {
         LastErrorGuard quiet;
         std::string name;
         GetUserDefinedName(name, true);
         return text(kDeviceUserID, name);
       }},
      {"DevVendorName", [&] { return text(kDevVendorName, vendorName); }},
      {"DevModelName", [&] { return text(kDevModelName, modelName); }},
      {"DeviceFamilyName", [&] { return text(kDeviceFamilyName, getterText(&Device::GetFamilyName)); }},
      {"DeviceVersion", [&] { return text(kDeviceVersion, getterText(&Device::GetDeviceVersion)); }},
      {"DeviceManufacturerInfo",
       [&] { return text(kDeviceManufacturerInfo, getterText(&Device::GetManufacturerInfo)); }},
      {"DeviceType", [&] { return word(kDeviceType, kAccessRead, GetTLTypeCode()); }},
      {"DeviceDisplayName", [&] { return text(kDeviceDisplayName, displayName); }},
      {"DeviceAccessStatus",
       [&] { return word(kDeviceAccessStatus, kAccessRead, static_cast<uint32_t>(GetOpenAccessStatus())); }},
      {"StreamCount", [&] { return word(kStreamCount, kAccessRead, 0); }},
      {"StreamSelector", [&] { return word(kStreamSelector, kAccessReadWrite, 0, true); }},
      {"StreamID", [&] { return text(kStreamID, ""); }},
      {"SaveRemoteDescriptionFile", [&] { return word(kSaveRemoteDescriptionFile, kAccessWrite, 0, true); }},
      {"NumCtrlChTimeouts", [&] { return word(kNumCtrlChTimeouts, kAccessRead, 0, false, true); }},
      {"NumCtrlChRejects", [&] { return word(kNumCtrlChRejects, kAccessRead, 0, false, true); }},
      {"CtrlChRuntimeStatsAvailable",
       [&] { return word(kCtrlChRuntimeStatsAvailable, kAccessRead, IsCtrlChRuntimeStatsAvailable() ? 1 : 0); }},
  };
  if (IsCtrlChRuntimeStatsAvailable()) {
    static const char* const names[] = {"CtrlChReadCount",       "CtrlChReadRuntimeMean",  "CtrlChReadRuntimeMin",
                                        "CtrlChReadRuntimeMax",  "CtrlChWriteCount",       "CtrlChWriteRuntimeMean",
                                        "CtrlChWriteRuntimeMin", "CtrlChWriteRuntimeMax"};
    for (uint64_t i = 0; i < 8; ++i)
      table.push_back({names[i], [&, i] { return word(kCtrlChReadCount + 4 * i, kAccessRead, 0, false, true); }});
  }
  table.push_back(
      {"IsReconnectSupported", [&] { return word(kIsReconnectSupported, kAccessRead, reconnectSupported ? 1 : 0); }});
  if (reconnectSupported) {
    table.push_back({"IsReconnectEnabled", [&] { return word(kIsReconnectEnabled, kAccessRead, 0, false, true); }});
    table.push_back({"RemoteDeviceDetachmentCount",
                     [&] { return word(kIsReconnectEnabled + 4, kAccessRead, 0, false, true); }});
    table.push_back({"RemoteDeviceReattachmentCount",
                     [&] { return word(kIsReconnectEnabled + 8, kAccessRead, 0, false, true); }});
  }
  table.push_back({"IsCtrlChRetrySupported",
                   [&] { return word(kIsCtrlChRetrySupported, kAccessRead, IsCtrlChRetrySupported() ? 1 : 0); }});
  if (IsCtrlChRetrySupported()) {
    table.push_back(
        {"CtrlChRetryOnBusyCount", [&] { return word(kCtrlChRetryOnBusyCount, kAccessRead, 0, false, true); }});
    table.push_back({"CtrlChRetryOnTimeoutCount",
                     [&] { return word(kCtrlChRetryOnBusyCount + 4, kAccessRead, 0, false, true); }});
    table.push_back(
        {"CtrlChNumRetriesOnTimeout", [&] { return word(kCtrlChNumRetriesOnTimeout, kAccessReadWrite, 0, true); }});
  }
  table.push_back({"SimulateDiscoveryMiss", [&] { return word(kSimulateDiscoveryMiss, kAccessReadWrite, 0, true); }});
  if (const GC_ERROR declared = DeclareRegisters(table); declared != GC_ERR_SUCCESS) return declared;
  if (const NTSTATUS status = RegisterMap::Write(kStreamSelector, 0); status < 0)
    return Fail(GC_ERR_CUSTOM_ID, "Initializing stream selector failed! Code: ", Hex{uint32_t(status)}, ".");
  return GC_ERR_SUCCESS;
}

NTSTATUS Device::OnRegisterRead(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<Device*>(context);
  switch (address) {
    case kNumCtrlChTimeouts: value = self->GetNumCtrlChTimeouts(); return STATUS_SUCCESS;
    case kNumCtrlChRejects: value = self->GetNumCtrlChRejects(); return STATUS_SUCCESS;
    case kIsReconnectEnabled:
      if (!self->reconnectSupported) return STATUS_NOT_IMPLEMENTED;
      value = self->IsReconnectEnabled() ? 1 : 0;
      return STATUS_SUCCESS;
    case kIsReconnectEnabled + 4:
      if (!self->reconnectSupported) return STATUS_NOT_IMPLEMENTED;
      value = self->GetRemoteDeviceDetachmentCount();
      return STATUS_SUCCESS;
    case kIsReconnectEnabled + 8:
      if (!self->reconnectSupported) return STATUS_NOT_IMPLEMENTED;
      value = self->GetRemoteDeviceReattachmentCount();
      return STATUS_SUCCESS;
    case kCtrlChRetryOnBusyCount: value = self->GetCtrlChRetryOnBusyCount(); return STATUS_SUCCESS;
    case kCtrlChRetryOnBusyCount + 4: value = self->GetCtrlChRetryOnTimeoutCount(); return STATUS_SUCCESS;
    default:
      if (address >= kCtrlChReadCount && address < kCtrlChReadCount + 32) {
        if (!self->IsCtrlChRuntimeStatsAvailable()) return STATUS_NOT_IMPLEMENTED;
        value = self->GetCtrlChStatistic(address);
      }
      return STATUS_SUCCESS;
  }
}

NTSTATUS Device::OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<Device*>(context);
  switch (address) {
    case kStreamSelector: return self->SelectStream(value);
    case kSaveRemoteDescriptionFile: {
      if (value != 1) return STATUS_SUCCESS;
      value = 0;  // the register reads 0 after a save
      return self->SaveRemoteDescriptionFile();
    }
    case kCtrlChNumRetriesOnTimeout:
      if (!self->IsCtrlChRetrySupported()) return STATUS_NOT_IMPLEMENTED;
      self->SetCtrlChNumRetriesOnTimeout(static_cast<uint8_t>(value));
      return STATUS_SUCCESS;
    case kSimulateDiscoveryMiss:
      if (value == 1) {
        self->discoveryMissPending.exchange(true);
        value = 0;
      }
      return STATUS_SUCCESS;
    default: return STATUS_SUCCESS;
  }
}

NTSTATUS Device::SelectStream(uint32_t index) {
  // Also runs inside the open, before the module counts as open: the child
  // list is read directly instead of through the open-checked queries.
  LastErrorGuard quiet;
  Lock guard(lock);
  auto child = GetChildByIndex(index);
  auto* module = dynamic_cast<Module*>(child.get());
  return SetString(kStreamID, module ? module->GetID().c_str() : "");
}

void Device::OnChildListChanged() {
  SetValue(kStreamCount, static_cast<uint32_t>(children.size()));
  RegisterMap::Write(kStreamSelector, 0);
}

GC_ERROR Device::OnOpen(uint32_t openFlags) {
  if (openFlags < DEVICE_ACCESS_READONLY)
    return Fail(GC_ERR_INVALID_PARAMETER, "Open flags ", openFlags, " is invalid!");
  if (openFlags > DEVICE_ACCESS_EXCLUSIVE)
    return Fail(GC_ERR_INVALID_PARAMETER, "Open flags ", openFlags, " is out of bounds!");
  GC_ERROR result = OpenTransport(openFlags);
  if (result >= 0 && remotePort) {
    remotePort->Attach(weak_from_this());
    result = remotePort->Init();
    if (result >= 0) Handles().Register(remotePort);
  }
  if (result < 0) {
    LastErrorGuard quiet;
    CompositeModule::OnClose();
    StopRemotePort();
    return result;
  }
  return remotePort ? GC_ERR_SUCCESS : result;
}

GC_ERROR Device::OnOpened() {
  SetValue(kDeviceAccessStatus, static_cast<uint32_t>(GetOpenAccessStatus()));
  bool8_t changed = 0;
  GC_ERROR result = DoUpdateChildList(&changed, 0);
  if (result < 0) return result;
  if (changed) {
    SetValue(kStreamCount, static_cast<uint32_t>(children.size()));
    const NTSTATUS status = RegisterMap::Write(kStreamSelector, 0);
    if (status < 0) return StatusToGenTLError(status);
  }
  childListUpdated = true;
  return GC_ERR_SUCCESS;
}

void Device::StopRemotePort() {
  if (remotePort) {
    remotePort->Deinit();
    Handles().UnregisterObject(remotePort);
  }
  CloseTransport();
}

GC_ERROR Device::OnClose() {
  CompositeModule::OnClose();
  StopRemotePort();
  return GC_ERR_SUCCESS;
}

NTSTATUS Device::SaveRemoteDescriptionFile() {
  LastErrorGuard quiet;
  Lock guard(lock);
  if (!remotePort) return STATUS_ACCESS_DENIED;
  uint32_t url = 0;
  uint64_t address = 0;
  size_t size = sizeof address;
  INFO_DATATYPE type = 0;
  GC_ERROR code = remotePort->GetUrlInfo(0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size);
  if (code < 0) {
    url = 1;
    size = sizeof address;
    code = remotePort->GetUrlInfo(1, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size);
    if (code < 0) return GenTLErrorToStatus(code);
  }
  uint64_t fileSize = 0;
  size = sizeof fileSize;
  code = remotePort->GetUrlInfo(url, URL_INFO_FILE_SIZE, &type, &fileSize, &size);
  if (code < 0) return GenTLErrorToStatus(code);
  size_t nameSize = 0;
  code = remotePort->GetUrlInfo(url, URL_INFO_FILENAME, &type, nullptr, &nameSize);
  if (code < 0) return GenTLErrorToStatus(code);
  std::string name(nameSize, '\0');
  code = remotePort->GetUrlInfo(url, URL_INFO_FILENAME, &type, name.data(), &nameSize);
  if (code < 0) return GenTLErrorToStatus(code);
  // The size is the camera's word, and the file is read whole into memory: a
  // GenICam description, zipped or not, is at most what a zipped one may
  // unpack to (64 MiB), so no more is allocated for it.
  if (fileSize > kLargestDescriptionFile) return STATUS_INVALID_PARAMETER;
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(fileSize, 0);
  } catch (const std::exception&) {
    return STATUS_NO_MEMORY;
  }
  size_t read = bytes.size();
  if (!bytes.empty()) {
    code = remotePort->Read(address, bytes.data(), &read);
    if (code < 0) return GenTLErrorToStatus(code);
    bytes.resize(read);
  }
  return WriteDescriptionFile(RemoteDescriptionPath(GetHomeDirectory(), name), bytes);
}

}  // namespace VRN_GenTL
