#pragma once
// The GenTL interface module: the object behind an IF handle, parent of the
// device modules. How devices are found belongs to the transport's class;
// the information answers, the register map and the list of open devices
// are common to all.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/composite_module.h"

namespace VRN_GenTL {

class Device;

class Interface : public FltrdCompositeModule {
 public:
  // Register addresses of the interface's map.
  enum : uint64_t {
    kInterfaceID = 0x0000,
    kInterfaceDisplayName = 0x0040,
    kInterfaceType = 0x00C0,
    kInterfaceTLVersionMajor = 0x00C4,
    kInterfaceTLVersionMinor = 0x00C8,
    kDeviceUpdateList = 0x00E4,
    kDeviceUpdateTimeoutMin = 0x00E8,
    kDeviceUpdateTimeoutMax = 0x00EC,
    kDeviceUpdateTimeout = 0x00F0,
    kDeviceCount = 0x00F4,
    kDeviceSelector = 0x00F8,
    kDeviceType = 0x00FC,
    kDeviceID = 0x0100,
    kDeviceVendorName = 0x0140,
    kDeviceModelName = 0x0180,
    kDeviceAccessStatus = 0x01C0,
    kDeviceSerialNumber = 0x01C4,
    kDeviceUserID = 0x0204,
    kDeviceTLVersionMajor = 0x0244,
    kDeviceTLVersionMinor = 0x0248,
    kSaveRemoteDeviceXML = 0x02D0,
    kDescription = 0x02D4,
  };

  using FltrdCompositeModule::FltrdCompositeModule;
  ~Interface() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  std::string GetModuleKind() override { return "TLInterface"; }
  std::string GetPortName() override { return "InterfacePort"; }
  virtual std::string GetDisplayName() { return displayName; }

  // The open and close notifications the interface gives its devices.
  static void AddOpenDevice(const std::shared_ptr<Object>& device, void* context);
  static void RemoveOpenDevice(const std::shared_ptr<Object>& device, void* context);
  size_t OpenDeviceCount();

 protected:
  GC_ERROR InitRegisters() override;
  uint16_t GetDescriptionResourceId() override { return 104; }
  uint64_t GetDescriptionAddress() override { return kDescription; }
  GC_ERROR OnClose() override;
  void OnChildListChanged() override;
  virtual void OnDeviceSelected(Device*) {}
  virtual uint32_t GetTLVersionMajor() { return 0; }
  virtual uint32_t GetTLVersionMinor() { return 0; }
  virtual uint32_t GetDeviceUpdateTimeoutMin() { return 0; }
  virtual uint32_t GetDeviceUpdateTimeoutMax() { return 0; }
  virtual uint32_t GetDeviceUpdateTimeout() { return 0; }

  std::string tlType;
  std::string displayName;

 private:
  static VRN_LibUtil::NTSTATUS OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context);
  VRN_LibUtil::NTSTATUS SelectDevice(uint32_t index);
  Device* VisibleDevice(uint32_t index);
  // Takes the list out under its lock; the references are dropped by the caller, outside it.
  std::vector<std::shared_ptr<Object>> TakeOpenDevices();

  // A device's close edits this list without the interface's lock, so the
  // list has a lock of its own, never held while a device is dropped.
  std::mutex openDevicesLock_;
  std::vector<std::shared_ptr<Object>> openDevices_;
};

}  // namespace VRN_GenTL
