#pragma once
// The GenTL device module: the object behind a device handle. It carries what
// does not depend on the transport: the DEVICE_INFO answers, the open-flag
// check, its own register map, the remote port's handle while open, the data
// streams as children, and the save of the camera's description file. The
// transport's class supplies the access status, the camera's strings and the
// remote port itself.

#include <atomic>
#include <memory>
#include <string>

#include "modules/composite_module.h"

namespace VRN_GenTL {

class Device;

// The camera's own port, answering its identity from its device module.
class RemotePort : public Port {
 public:
  explicit RemotePort(Device* device) : device_(device) { initialised = true; }

  bool IsReadable() override;
  bool IsWritable() override;
  std::string GetPortID() override;
  std::string GetPortVendor() override;
  std::string GetPortModel() override { return "Device"; }
  std::string GetPortTLType() override;
  std::string GetPortModule() override;
  std::string GetPortVersion() override;
  std::string GetPortName() override { return "Device"; }
  bool HasDescription() override { return true; }

  // Set by the device's open: a call still running on the port after the
  // device has gone finds it expired instead of reaching freed memory.
  void Attach(std::weak_ptr<Object> device) { owner_ = std::move(device); }

 protected:
  // The device while it exists; null afterwards.
  std::shared_ptr<Object> Owner() { return owner_.lock(); }
  Device* const device_;

 private:
  std::weak_ptr<Object> owner_;
};

class Device : public CompositeModule {
 public:
  // Register addresses of the device's map.
  enum : uint64_t {
    kDeviceID = 0x000,
    kDeviceSerialNumber = 0x040,
    kDeviceUserID = 0x080,
    kDevVendorName = 0x100,
    kDevModelName = 0x140,
    kDeviceFamilyName = 0x180,
    kDeviceVersion = 0x1C0,
    kDeviceManufacturerInfo = 0x200,
    kDeviceType = 0x240,
    kDeviceDisplayName = 0x244,
    kDeviceAccessStatus = 0x284,
    kStreamCount = 0x29C,
    kStreamSelector = 0x2A0,
    kStreamID = 0x2A4,
    kSaveRemoteDescriptionFile = 0x3E4,
    kNumCtrlChTimeouts = 0x3F0,
    kNumCtrlChRejects = 0x3F4,
    kCtrlChRuntimeStatsAvailable = 0x3F8,
    kCtrlChReadCount = 0x3FC,
    kIsReconnectSupported = 0x438,
    kIsReconnectEnabled = 0x43C,
    kIsCtrlChRetrySupported = 0x448,
    kCtrlChRetryOnBusyCount = 0x44C,
    kCtrlChNumRetriesOnTimeout = 0x454,
    kSimulateDiscoveryMiss = 0x4AC,
    kDescription = 0x4B0,
  };

  using CompositeModule::CompositeModule;
  ~Device() override;

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
  bool IsReadable() override { return IsOpenDevice(); }
  bool IsWritable() override { return IsOpenReadWrite(); }
  std::string GetModuleKind() override { return "TLDevice"; }
  std::string GetPortName() override { return "DevicePort"; }

  // The camera's own port; null while the device has none.
  RemotePort* GetRemotePort() { return remotePort; }

  const std::string& TLType() const { return tlType; }
  const std::string& VendorName() const { return vendorName; }
  const std::string& ModelName() const { return modelName; }
  const std::string& DisplayName() const { return displayName; }

  virtual GC_ERROR GetSerialNumber(std::string& out);
  virtual GC_ERROR GetUserDefinedName(std::string& out, bool fromCamera);
  virtual GC_ERROR GetFamilyName(std::string& out);
  virtual GC_ERROR GetDeviceVersion(std::string& out);
  virtual GC_ERROR GetManufacturerInfo(std::string& out);
  // 5 (read-write) or 6 (read-only) while open, else 0; answered without the device lock.
  virtual int32_t GetOpenAccessStatus() = 0;
  bool IsOpenDevice();
  bool IsOpenReadWrite();
  virtual uint32_t GetTLVersionMajor() = 0;
  virtual uint32_t GetTLVersionMinor() = 0;
  virtual bool IsCtrlChRetrySupported() { return false; }
  virtual GC_ERROR EnableEvent(uint32_t event);
  virtual GC_ERROR DisableEvent(uint32_t event);
  virtual void SetCtrlChNumRetriesOnTimeout(uint8_t) {}
  // What access the device would grant, also while closed.
  virtual int32_t GetAccessStatus() { return GenTL::DEVICE_ACCESS_STATUS_UNKNOWN; }
  virtual uint32_t GetNumCtrlChTimeouts() { return 0; }
  virtual uint32_t GetNumCtrlChRejects() { return 0; }
  virtual bool IsCtrlChRuntimeStatsAvailable() { return false; }
  virtual uint32_t GetCtrlChStatistic(uint64_t) { return 0; }
  virtual uint32_t GetRemoteDeviceDetachmentCount() { return 0; }
  virtual uint32_t GetRemoteDeviceReattachmentCount() { return 0; }
  virtual bool IsReconnectEnabled() { return false; }
  virtual uint32_t GetCtrlChRetryOnBusyCount() { return 0; }
  virtual uint32_t GetCtrlChRetryOnTimeoutCount() { return 0; }

  void RefreshCachedAccessStatus();
  int32_t GetCachedAccessStatus();
  // A status for the register map; records no error of its own.
  VRN_LibUtil::NTSTATUS SaveRemoteDescriptionFile();
  // Read and cleared by the interface's device-list update.
  bool TakeDiscoveryMiss() { return discoveryMissPending.exchange(false); }
  bool DiscoveryMissPending() const { return discoveryMissPending.load(); }

 protected:
  GC_ERROR InitRegisters() override;
  uint16_t GetDescriptionResourceId() override { return 105; }
  uint64_t GetDescriptionAddress() override { return kDescription; }
  GC_ERROR OnOpen(uint32_t openFlags) override;
  GC_ERROR OnOpened() override;
  GC_ERROR OnClose() override;
  void OnChildListChanged() override;
  virtual GC_ERROR OpenTransport(uint32_t openFlags) = 0;
  virtual void CloseTransport() = 0;

  std::string tlType;
  std::string vendorName;
  std::string modelName;
  std::string displayName;
  int32_t cachedAccessStatus = 0;
  RemotePort* remotePort = nullptr;
  bool reconnectSupported = false;
  std::atomic<bool> discoveryMissPending{false};

 private:
  static VRN_LibUtil::NTSTATUS OnRegisterWrite(const uint64_t& address, uint32_t& value, void* context);
  static VRN_LibUtil::NTSTATUS OnRegisterRead(const uint64_t& address, uint32_t& value, void* context);
  VRN_LibUtil::NTSTATUS SelectStream(uint32_t index);
  // The remote port's handle and events go away; then the transport closes.
  void StopRemotePort();
};

}  // namespace VRN_GenTL
