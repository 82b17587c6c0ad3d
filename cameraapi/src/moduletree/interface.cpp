#include "moduletree/interface.h"

#include "moduletree/device.h"

#include "guards.h"
#include "producer/gentl_call.h"
#include "producer/gentl_error.h"

namespace vision::internal {

// ---- DeviceDescriptor ----

DeviceDescriptor::DeviceDescriptor(const std::string& deviceId, const std::shared_ptr<Interface>& owner,
                                   const std::shared_ptr<GenTLProxy>& proxy)
    : TGenTLInfoAccessor(proxy),
      TRoleBasedPropertyMonitor({GenTL::DEVICE_INFO_ACCESS_STATUS, GenTL::DEVICE_INFO_USER_DEFINED_NAME,
                                 GenTL::DEVICE_INFO_TIMESTAMP_FREQUENCY}),
      producer(proxy),
      parent(owner),
      id(deviceId) {
  key = LockOrThrow(parent)->GetKey() + "|" + GetID();
}

DeviceDescriptor::~DeviceDescriptor() { StopMonitoring(); }

std::string DeviceDescriptor::GetID() {
  const auto locked = LockOrThrow(parent);
  return id;
}

std::shared_ptr<Interface> DeviceDescriptor::GetParentInterface() const { return LockOrThrow(parent); }

GenTL::GC_ERROR DeviceDescriptor::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer,
                                              size_t* size) {
  const auto owner = LockOrThrow(parent);
  const PortGate::Pass pass(*owner->GetPort()->GetGate());
  return GenTLCall::IFGetDeviceInfo(*producer, owner->GetGenTLHandle(), id.c_str(), command, type, buffer, size);
}

template <class Body>
decltype(auto) DeviceDescriptor::Framed(Body&& body) {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(std::forward<Body>(body));
}

std::string DeviceDescriptor::GetString(std::int32_t command) {
  return Framed([&] { return GetInfoString(command, GenTL::INFO_DATATYPE_STRING); });
}

std::string DeviceDescriptor::GetVendorName() { return GetString(GenTL::DEVICE_INFO_VENDOR); }
std::string DeviceDescriptor::GetModelName() { return GetString(GenTL::DEVICE_INFO_MODEL); }
std::string DeviceDescriptor::GetTLType() { return GetString(GenTL::DEVICE_INFO_TLTYPE); }
std::string DeviceDescriptor::GetDisplayName() { return GetString(GenTL::DEVICE_INFO_DISPLAYNAME); }
std::string DeviceDescriptor::GetUserDefinedName() { return GetString(GenTL::DEVICE_INFO_USER_DEFINED_NAME); }
std::string DeviceDescriptor::GetSerialNumber() { return GetString(GenTL::DEVICE_INFO_SERIAL_NUMBER); }
std::string DeviceDescriptor::GetVersion() { return GetString(GenTL::DEVICE_INFO_VERSION); }

std::int32_t DeviceDescriptor::GetAccessStatus() {
  return Framed([&] { return GetInfoValue<std::int32_t>(GenTL::DEVICE_INFO_ACCESS_STATUS, GenTL::INFO_DATATYPE_INT32); });
}

std::uint64_t DeviceDescriptor::GetTimestampTickFrequency() {
  return Framed([&] {
    return GetInfoValue<std::uint64_t>(GenTL::DEVICE_INFO_TIMESTAMP_FREQUENCY, GenTL::INFO_DATATYPE_UINT64);
  });
}

GenTLRawInfo DeviceDescriptor::GetInfo(std::int32_t command) {
  return Framed([&] { return GetRawInfo(command); });
}

bool DeviceDescriptor::GetIsOpenable(std::int32_t access) {
  switch (access) {
    case GenTL::DEVICE_ACCESS_READONLY:
      return GetIsAccessible();
    case GenTL::DEVICE_ACCESS_CONTROL:
    case GenTL::DEVICE_ACCESS_EXCLUSIVE:
      return GetAccessStatus() == GenTL::DEVICE_ACCESS_STATUS_READWRITE;
    default:
      return false;
  }
}

bool DeviceDescriptor::GetIsAccessible() {
  const auto status = GetAccessStatus();
  return status == GenTL::DEVICE_ACCESS_STATUS_READWRITE || status == GenTL::DEVICE_ACCESS_STATUS_READONLY;
}

// Until the remote device has node maps there is no description to negotiate
// over: opening only creates the remote device, whose failures other than
// internal ones fail the open.
std::shared_ptr<Device> DeviceDescriptor::OpenDevice(std::int32_t access) {
  return Framed([&] {
    const auto owner = LockOrThrow(parent);
    GenTL::DEV_HANDLE handle = nullptr;
    std::shared_ptr<Device> device;
    {
      const PortGate::Pass pass(*owner->GetPort()->GetGate());
      const GenTL::GC_ERROR result = GenTLCall::IFOpenDevice(*producer, owner->GetGenTLHandle(), id.c_str(),
                                                             static_cast<GenTL::DEVICE_ACCESS_FLAGS>(access), &handle);
      if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall("IFOpenDevice", result, producer);
      try {
        device = std::make_shared<Device>(handle, id, owner, producer);
        owner->AdoptDevice(device);
      } catch (...) {
        // No object owns the new handle: closed here, or never.
        GenTLCall::DevClose(*producer, handle);
        throw;
      }
    }
    if (HasUsableRemoteNodeMap(device)) NegotiateGVCPCommandLength(device);
    return device;
  });
}

// ---- Interface ----

Interface::Interface(GenTL::IF_HANDLE handle, const std::string& interfaceId, const std::shared_ptr<System>& system,
                     const std::shared_ptr<GenTLProxy>& producer)
    : TGenTLInfoAccessor<GenTL::INTERFACE_INFO_CMD_LIST>(producer),
      TGenTLChildManager(producer),
      EventSupportingModule(handle, producer, GateBelow(system)),
      proxy(producer),
      parent(system),
      id(interfaceId) {
  key = LockOrThrow(parent)->GetKey() + "|" + id;
  // The list lives in this object: the callback never outlives it.
  RegisterLostCallback([this](const std::string& lost) { watchers.OnLost(lost); });
}

Interface::~Interface() { Close(); }

void Interface::AdoptDevice(const std::shared_ptr<Device>& device) { devices.Add(device); }

// A close on another thread that finds this one waiting past the grace (a
// device's close held by the camera) ends it with IFClose.
void Interface::Close() {
  const CloseOnce::Turn turn(closing, [this] { CloseHandle(); });
  if (!turn.First()) return;
  const auto& gate = GetPort()->GetGate();
  gate->Shut();
  const auto opened = devices.Live();
  for (const auto& device : opened) device->Close();
  CloseEvents(!gate->HandleCloseBegun());
  gate->CloseWith([this] { CloseHandle(); });
}

// A refused IFClose cannot stop the Interface ending.
bool Interface::CloseHandle() {
  return GetPort()->GetGate()->CloseHandle(
      [this] { return GenTLCall::IFClose(*proxy, GetGenTLHandle()) == GenTL::GC_ERR_SUCCESS; });
}

template <class Body>
decltype(auto) Interface::Framed(Body&& body) const {
  const auto locked = LockOrThrow(parent);
  return GuardModuleCall(std::forward<Body>(body));
}

GenTL::GC_ERROR Interface::CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::IFGetInfo(*proxy, GetGenTLHandle(), command, type, buffer, size);
}

GenTL::GC_ERROR Interface::CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::IFUpdateDeviceList(*proxy, GetGenTLHandle(), changed, timeout);
}

GenTL::GC_ERROR Interface::CallGetNumChildren(std::uint32_t* count) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return GenTLCall::IFGetNumDevices(*proxy, GetGenTLHandle(), count);
}

GenTL::GC_ERROR Interface::CallGetChildID(unsigned int position, std::string& childId) {
  const PortGate::Pass pass(*GetPort()->GetGate());
  return ReadStringID(
      [&](char* buffer, size_t* size) {
        return GenTLCall::IFGetDeviceID(*proxy, GetGenTLHandle(), position, buffer, size);
      },
      childId, GetChildIDFunctionName());
}

std::shared_ptr<Interface> Interface::GetSelf() { return std::dynamic_pointer_cast<Interface>(shared_from_this()); }

std::shared_ptr<EventSupportingModule> Interface::GetParentModule() { return LockOrThrow(parent); }

std::shared_ptr<System> Interface::GetParentSystem() const { return LockOrThrow(parent); }

std::string Interface::GetID() const {
  return Framed([&] { return id; });
}

GenTLRawInfo Interface::GetInfo(std::int32_t command) {
  return Framed([&] { return GetRawInfo(command); });
}

std::string Interface::GetDisplayName() {
  return Framed([&] { return GetInfoString(GenTL::INTERFACE_INFO_DISPLAYNAME, GenTL::INFO_DATATYPE_STRING); });
}

std::string Interface::GetTLType() {
  return Framed([&] { return GetInfoString(GenTL::INTERFACE_INFO_TLTYPE, GenTL::INFO_DATATYPE_STRING); });
}

std::vector<std::shared_ptr<DeviceDescriptor>> Interface::GetDevices() {
  return Framed([&] { return GetChildren(); });
}

void Interface::UpdateDevices(std::uint64_t timeout) {
  Framed([&] { UpdateChildren(timeout); });
}

VISION_CALLBACK_HANDLE Interface::RegisterDeviceFoundCallback(const FoundCallback& callback) {
  return Framed([&] { return RegisterFoundCallback(callback); });
}

VISION_CALLBACK_HANDLE Interface::RegisterDeviceLostCallback(const LostCallback& callback) {
  return Framed([&] { return RegisterLostCallback(callback); });
}

void Interface::UnregisterDeviceFoundCallback(VISION_CALLBACK_HANDLE handle) {
  Framed([&] { UnregisterFoundCallback(handle); });
}

void Interface::UnregisterDeviceLostCallback(VISION_CALLBACK_HANDLE handle) {
  Framed([&] { UnregisterLostCallback(handle); });
}

}  // namespace vision::internal
