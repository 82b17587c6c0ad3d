#include "modules/interface.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "modules/device.h"
#include "modules/system.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

Interface::~Interface() {
  auto dropped = TakeOpenDevices();
  dropped.clear();
}

std::vector<std::shared_ptr<Object>> Interface::TakeOpenDevices() {
  std::lock_guard<std::mutex> guard(openDevicesLock_);
  return std::exchange(openDevices_, {});
}

void Interface::AddOpenDevice(const std::shared_ptr<Object>& device, void* context) {
  auto* self = static_cast<Interface*>(context);
  std::lock_guard<std::mutex> guard(self->openDevicesLock_);
  self->openDevices_.push_back(device);
}

void Interface::RemoveOpenDevice(const std::shared_ptr<Object>& device, void* context) {
  auto* self = static_cast<Interface*>(context);
  std::shared_ptr<Object> dropped;  // released after the lock
  std::lock_guard<std::mutex> guard(self->openDevicesLock_);
  auto& list = self->openDevices_;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& entry) { return entry.get() == device.get(); });
  if (it == list.end()) return;
  dropped = std::move(*it);
  list.erase(it);
}

size_t Interface::OpenDeviceCount() {
  std::lock_guard<std::mutex> guard(openDevicesLock_);
  return openDevices_.size();
}

GC_ERROR Interface::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  switch (command) {
    case INTERFACE_INFO_ID: return StringAnswer(GetID(), piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME: return StringAnswer(GetDisplayName(), piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE: return StringAnswer(tlType, piType, pBuffer, piSize);
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", command, " is not implemented!");
  }
}

GC_ERROR Interface::InitRegisters() {
  auto text = [&](uint64_t address, uint64_t length, const std::string& value) {
    return AddStringRegister(address, kAccessRead, value.c_str(), length, nullptr, nullptr, nullptr);
  };
  auto word = [&](uint64_t address, uint32_t access, uint32_t value, bool callback = false) {
    return AddRegister(address, access, value, callback ? &Interface::OnRegisterWrite : nullptr, nullptr, this);
  };
  // In this order; the first that fails stops the build.
  const RegisterTable table = {
      {"InterfaceID", [&] { return text(kInterfaceID, 64, GetID()); }},
      {"InterfaceDisplayName", [&] { return text(kInterfaceDisplayName, 128, GetDisplayName()); }},
      {"InterfaceType", [&] { return word(kInterfaceType, kAccessRead, GetTLTypeCode()); }},
      {"InterfaceTLVersionMajor", [&] { return word(kInterfaceTLVersionMajor, kAccessRead, GetTLVersionMajor()); }},
      {"InterfaceTLVersionMinor", [&] { return word(kInterfaceTLVersionMinor, kAccessRead, GetTLVersionMinor()); }},
      {"DeviceUpdateList", [&] { return word(kDeviceUpdateList, kAccessWrite, 0, true); }},
      {"DeviceUpdateTimeoutMin",
       [&] { return word(kDeviceUpdateTimeoutMin, kAccessReadWrite, GetDeviceUpdateTimeoutMin()); }},
      {"DeviceUpdateTimeoutMax",
       [&] { return word(kDeviceUpdateTimeoutMax, kAccessReadWrite, GetDeviceUpdateTimeoutMax()); }},
      {"DeviceUpdateTimeout", [&] { return word(kDeviceUpdateTimeout, kAccessReadWrite, GetDeviceUpdateTimeout()); }},
      {"DeviceCount", [&] { return word(kDeviceCount, kAccessRead, 0); }},
      {"DeviceSelector", [&] { return word(kDeviceSelector, kAccessReadWrite, 0, true); }},
      {"DeviceType", [&] { return word(kDeviceType, kAccessRead, 0); }},
      {"DeviceID", [&] { return text(kDeviceID, 64, ""); }},
      {"DeviceVendorName", [&] { return text(kDeviceVendorName, 64, ""); }},
      {"DeviceModelName", [&] { return text(kDeviceModelName, 64, ""); }},
      {"DeviceAccessStatus", [&] { return word(kDeviceAccessStatus, kAccessRead, 0); }},
      {"DeviceSerialNumber", [&] { return text(kDeviceSerialNumber, 64, ""); }},
      {"DeviceUserID", [&] { return text(kDeviceUserID, 64, ""); }},
      {"DeviceTLVersionMajor", [&] { return word(kDeviceTLVersionMajor, kAccessRead, 0); }},
      {"DeviceTLVersionMinor", [&] { return word(kDeviceTLVersionMinor, kAccessRead, 0); }},
      {"SaveRemoteDeviceXML", [&] { return word(kSaveRemoteDeviceXML, kAccessWrite, 0, true); }},
  };
  // DeviceID alone reports the register map's own status.
  auto codeFor = [](const char* name, NTSTATUS status) {
    return std::string(name) == "DeviceID" ? StatusToGenTLError(status) : GC_ERR_CUSTOM_ID;
  };
  if (const GC_ERROR declared = DeclareRegisters(table, codeFor); declared != GC_ERR_SUCCESS) return declared;
  if (const NTSTATUS status = RegisterMap::Write(kDeviceSelector, 0); status < 0)
    return Fail(GC_ERR_CUSTOM_ID, "Initializing the device selector failed! Code: ", Hex{uint32_t(status)}, ".");
  return GC_ERR_SUCCESS;
}

Device* Interface::VisibleDevice(uint32_t index) { return dynamic_cast<Device*>(GetChildByIndex(index).get()); }

NTSTATUS Interface::OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context) {
  auto* self = static_cast<Interface*>(context);
  switch (address) {
    case kDeviceUpdateList: return self->UpdateFromRegister(value, kDeviceUpdateTimeout);
    case kDeviceSelector: return self->SelectDevice(value);
    case kSaveRemoteDeviceXML: {
      if (value != 1) return STATUS_SUCCESS;
      uint32_t selected = 0;
      self->GetValue(kDeviceSelector, selected);
      auto keep = self->GetChildByIndex(selected);
      auto* device = dynamic_cast<Device*>(keep.get());
      if (!device) return STATUS_SUCCESS;
      ChildCall call(*self, device);  // the file is read from the camera
      return device->SaveRemoteDescriptionFile();
    }
    default: return STATUS_SUCCESS;
  }
}

NTSTATUS Interface::SelectDevice(uint32_t index) {
  auto keep = GetChildByIndex(index);
  auto* device = dynamic_cast<Device*>(keep.get());
  std::string serial, userName;
  bool userNameAvailable = true;
  if (device) {
    if (const GC_ERROR code = device->GetSerialNumber(serial); code < 0) return GenTLErrorToStatus(code);
    if (const GC_ERROR code = device->GetUserDefinedName(userName, false); code < 0) {
      if (code != GC_ERR_NOT_AVAILABLE) return GenTLErrorToStatus(code);
      userNameAvailable = false;
    }
  }
  NTSTATUS vendor = STATUS_SUCCESS, model = STATUS_SUCCESS, access = STATUS_SUCCESS, major = STATUS_SUCCESS,
           minor = STATUS_SUCCESS;
  if (device) {
    SetValue(kDeviceType, device->GetTLTypeCode());
    if (const NTSTATUS status = SetString(kDeviceID, device->GetID().c_str()); status < 0) return status;
    vendor = SetString(kDeviceVendorName, device->VendorName().c_str());
    model = SetString(kDeviceModelName, device->ModelName().c_str());
    access = SetValue(kDeviceAccessStatus, static_cast<uint32_t>(device->GetCachedAccessStatus()));
    major = SetValue(kDeviceTLVersionMajor, device->GetTLVersionMajor());
    minor = SetValue(kDeviceTLVersionMinor, device->GetTLVersionMinor());
  } else {
    SetValue(kDeviceType, 0);
    if (const NTSTATUS status = SetString(kDeviceID, ""); status < 0) return status;
    vendor = SetString(kDeviceVendorName, "");
    model = SetString(kDeviceModelName, "");
    access = SetValue(kDeviceAccessStatus, 0);
    major = SetValue(kDeviceTLVersionMajor, 0);
    minor = SetValue(kDeviceTLVersionMinor, 0);
  }
  const NTSTATUS serialSet = SetString(kDeviceSerialNumber, serial.c_str());
  const NTSTATUS userSet = userNameAvailable ? SetString(kDeviceUserID, userName.c_str()) : STATUS_SUCCESS;
  OnDeviceSelected(device);
  for (NTSTATUS status : {userSet, serialSet, minor, major, access, model, vendor})
    if (status < 0) return status;
  return STATUS_SUCCESS;
}

void Interface::OnChildListChanged() {
  RegisterMap::Write(kDeviceSelector, 0);
  SetValue(kDeviceCount, static_cast<uint32_t>(children.size()));
}

GC_ERROR Interface::OnClose() {
  auto dropped = TakeOpenDevices();
  dropped.clear();
  return FltrdCompositeModule::OnClose();
}

}  // namespace VRN_GenTL
