#pragma once
// An opened interface module and the descriptors of the devices it lists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "moduletree/role_monitor.h"
#include "moduletree/system.h"

namespace vision::internal {

class Interface;
class Device;

// A device known by its ID under an opened interface: the information GenTL
// answers before the device is opened.
class DeviceDescriptor : public TGenTLInfoAccessor<GenTL::DEVICE_INFO_CMD_LIST>,
                         public ModuleDescriptor,
                         public TRoleBasedPropertyMonitor<DeviceDescriptor, int, void*> {
 public:
  DeviceDescriptor(const std::string& id, const std::shared_ptr<Interface>& parent,
                   const std::shared_ptr<GenTLProxy>& producer);
  // The monitor stops first: its poll uses the ID, parent and producer.
  ~DeviceDescriptor() override;
  // The raw bytes of one DEVICE_INFO command, as the monitor compares them.
  std::vector<std::uint8_t> ReadInformationRole(int role) { return GetInfo(role).bytes; }
  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "IFGetDeviceInfo"; }
  std::string GetID() override;
  std::string GetKey() const { return key; }
  std::shared_ptr<Interface> GetParentInterface() const;

  std::string GetVendorName();
  std::string GetModelName();
  std::string GetTLType();
  std::string GetDisplayName();
  std::string GetUserDefinedName();
  std::string GetSerialNumber();
  std::string GetVersion();
  std::int32_t GetAccessStatus();
  std::uint64_t GetTimestampTickFrequency();
  GenTLRawInfo GetInfo(std::int32_t command);
  // Whether an open with this access can succeed now; access values other
  // than read-only, control and exclusive are never openable and ask nothing.
  bool GetIsOpenable(std::int32_t access);
  bool GetIsAccessible();
  std::shared_ptr<Device> OpenDevice(std::int32_t access);

 private:
  template <class Body>
  decltype(auto) Framed(Body&& body);
  std::string GetString(std::int32_t command);

  std::shared_ptr<GenTLProxy> producer;
  std::weak_ptr<Interface> parent;
  std::string key;
  std::string id;
};

class Interface : public TGenTLInfoAccessor<GenTL::INTERFACE_INFO_CMD_LIST>,
                  public TGenTLChildManager<DeviceDescriptor, std::string, unsigned int, Interface>,
                  public EventSupportingModule {
 public:
  Interface(GenTL::IF_HANDLE handle, const std::string& id, const std::shared_ptr<System>& system,
            const std::shared_ptr<GenTLProxy>& producer);
  ~Interface() override;
  // Children first: the devices opened from it, then its events, then IFClose.
  // Later calls are refused; a second close waits for the first (see CloseOnce).
  void Close();
  void AdoptDevice(const std::shared_ptr<Device>& device);

  GenTL::GC_ERROR CallGetInfo(std::int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size) override;
  std::string GetInfoFunctionName() const override { return "IFGetInfo"; }
  GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) override;
  GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override;
  GenTL::GC_ERROR CallGetChildID(unsigned int position, std::string& id) override;
  std::string UpdateListFunctionName() const override { return "IFUpdateDeviceList"; }
  std::string GetNumChildrenFunctionName() const override { return "IFGetNumDevices"; }
  std::string GetChildIDFunctionName() const override { return "IFGetDeviceID"; }
  std::shared_ptr<Interface> GetSelf() override;
  std::shared_ptr<EventSupportingModule> GetParentModule() override;

  std::shared_ptr<System> GetParentSystem() const;
  std::string GetKey() const { return key; }
  std::string GetID() const;
  GenTLRawInfo GetInfo(std::int32_t command);
  std::string GetDisplayName();
  std::string GetTLType();
  std::vector<std::shared_ptr<DeviceDescriptor>> GetDevices();
  void UpdateDevices(std::uint64_t timeout);
  VISION_CALLBACK_HANDLE RegisterDeviceFoundCallback(const FoundCallback& callback);
  VISION_CALLBACK_HANDLE RegisterDeviceLostCallback(const LostCallback& callback);
  void UnregisterDeviceFoundCallback(VISION_CALLBACK_HANDLE handle);
  void UnregisterDeviceLostCallback(VISION_CALLBACK_HANDLE handle);

  LostRegistryWatchers& GetLostRegistryWatchers() { return watchers; }

 private:
  template <class Body>
  decltype(auto) Framed(Body&& body) const;

  std::shared_ptr<GenTLProxy> proxy;
  std::weak_ptr<System> parent;
  std::string key;
  std::string id;
  LostRegistryWatchers watchers;
  // IFClose, once; true when the producer answered success.
  bool CloseHandle();

  OpenChildren<Device> devices;
  CloseOnce closing;
};

}  // namespace vision::internal
