// The producer's module tree: producer library, system, interfaces, devices
// with their remote device and data streams, each level a descriptor and an
// opened module. Systems and interfaces keep the descriptors their updates
// found, by key, until the camera API reports them lost.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/acquisition.h"
#include "vision/callbacks.h"
#include "vision/core.h"

namespace vision::core {

class ProducerLibrary;
class SystemDescriptor;
class System;
class InterfaceDescriptor;
class Interface;
class DeviceDescriptor;
class Device;
class RemoteDevice;
class DataStreamDescriptor;

// GenTL device access flags, passed through unchanged.
enum class DeviceAccessType : int32_t { ReadOnly = 2, Control = 3, Exclusive = 4 };

class ModuleDescriptor {
 public:
  virtual ~ModuleDescriptor() = default;
  std::string ID() const;

 private:
  virtual VISION_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const = 0;
};

class ProducerLibrary : public InitOnce, public std::enable_shared_from_this<ProducerLibrary> {
 public:
  static std::shared_ptr<ProducerLibrary> Open(const std::string& path);
  ~ProducerLibrary() override;
  std::shared_ptr<SystemDescriptor> System() const;
  const std::string& Key() const { return key_; }

 protected:
  explicit ProducerLibrary(VISION_PRODUCER_LIBRARY* handle);

 private:
  void Initialize() const override;

  VISION_PRODUCER_LIBRARY* const handle_;
  mutable std::shared_ptr<SystemDescriptor> systemDescriptor_;
  std::string key_;
};

class SystemDescriptor : public ModuleDescriptor {
 public:
  std::shared_ptr<core::System> OpenSystem();
  const std::string& Key() const { return key_; }

 protected:
  SystemDescriptor(VISION_SYSTEM_DESCRIPTOR* handle, const std::weak_ptr<ProducerLibrary>& parent);

 private:
  VISION_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

  VISION_SYSTEM_DESCRIPTOR* const handle_;
  std::weak_ptr<ProducerLibrary> parent_;
  std::weak_ptr<core::System> opened_;
  std::string key_;
};

class InterfaceDescriptor : public ModuleDescriptor {
 public:
  std::shared_ptr<Interface> OpenInterface();
  const std::string& Key() const { return key_; }
  std::shared_ptr<core::System> ParentSystem() const;

 protected:
  InterfaceDescriptor(VISION_INTERFACE_DESCRIPTOR* handle, const std::weak_ptr<core::System>& parent);

 private:
  VISION_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

  VISION_INTERFACE_DESCRIPTOR* const handle_;
  std::weak_ptr<core::System> parent_;
  std::weak_ptr<Interface> opened_;
  std::string key_;
};

class DeviceDescriptor : public ModuleDescriptor {
 public:
  using InformationChangedCallback = std::function<void(const std::vector<int32_t>& roles)>;
  using DeviceOpenedObserver = std::function<void(const std::shared_ptr<Device>&)>;

  ~DeviceDescriptor() override;
  // Tells every device-opened observer of the new device before returning it.
  std::shared_ptr<Device> OpenDevice(DeviceAccessType accessType);
  std::string ModelName() const;
  const std::string& Key() const { return key_; }
  std::shared_ptr<Interface> ParentInterface() const;
  // Observers stay for the descriptor's life.
  void AddDeviceOpenedObserver(const DeviceOpenedObserver& observer);
  InformationChangedCallback* RegisterInformationChangedCallback(const InformationChangedCallback& callback);
  void UnregisterInformationChangedCallback(InformationChangedCallback* handle);

 protected:
  DeviceDescriptor(VISION_DEVICE_DESCRIPTOR* handle, const std::weak_ptr<Interface>& parent);

 private:
  struct InformationChangedContext {
    InformationChangedCallback callback;
  };
  static void InformationChangedTrampoline(const int32_t* roles, size_t count, void* context);
  VISION_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

  VISION_DEVICE_DESCRIPTOR* const handle_;
  std::weak_ptr<Interface> parent_;
  std::weak_ptr<Device> opened_;
  std::unique_ptr<CallbackManager<InformationChangedCallback*, InformationChangedContext>> informationChanged_;
  std::unordered_map<const void*, std::unique_ptr<DeviceOpenedObserver>> observers_;
  std::mutex observerMutex_;
  std::string key_;
};

class DataStreamDescriptor : public ModuleDescriptor {
 public:
  std::shared_ptr<DataStream> OpenDataStream();
  const std::string& Key() const { return key_; }

 protected:
  DataStreamDescriptor(VISION_DATA_STREAM_DESCRIPTOR* handle, const std::weak_ptr<Device>& parent);

 private:
  VISION_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

  VISION_DATA_STREAM_DESCRIPTOR* const handle_;
  std::weak_ptr<Device> parent_;
  std::weak_ptr<DataStream> opened_;
  std::string key_;
};

using LostCallback = std::function<void(const std::string& id)>;

// The descriptors an owner (a system or an interface) has been told of:
// in the order first seen, by key, and each ID's key for the lost reports.
template <typename Descriptor>
class FoundDescriptors {
 public:
  std::vector<std::shared_ptr<Descriptor>> List() const;
  // The cached descriptor of the key readKey gives, else a new one from make.
  std::shared_ptr<Descriptor> GetOrAdd(const std::function<std::string()>& readKey,
                                       const std::function<std::shared_ptr<Descriptor>()>& make);
  // Forgets the descriptor of a lost ID; an unknown ID is std::out_of_range.
  void Lose(const std::string& id);

 private:
  std::vector<std::shared_ptr<Descriptor>> list_;
  std::unordered_map<std::string, std::shared_ptr<Descriptor>> byKey_;
  std::unordered_map<std::string, std::string> keyByID_;
  mutable std::mutex mutex_;
};

class System : public EventSupportingModule, public std::enable_shared_from_this<System> {
 public:
  using InterfaceFoundCallback = std::function<void(const std::shared_ptr<InterfaceDescriptor>&)>;

  ~System() override;
  // The camera API reports appeared and vanished interfaces during the call.
  void UpdateInterfaces(Timeout timeout);
  InterfaceFoundCallback* RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback);
  void UnregisterInterfaceFoundCallback(InterfaceFoundCallback* handle);
  LostCallback* RegisterInterfaceLostCallback(const LostCallback& callback);
  void UnregisterInterfaceLostCallback(LostCallback* handle);
  // A copy, in the order the interfaces were first found.
  std::vector<std::shared_ptr<InterfaceDescriptor>> Interfaces() const { return found_.List(); }
  std::shared_ptr<ProducerLibrary> ParentLibrary() const;
  const std::string& Key() const { return key_; }
  VISION_SYSTEM* Handle() const { return handle_; }

 protected:
  System(VISION_SYSTEM* handle, const std::weak_ptr<ProducerLibrary>& parent);

 private:
  struct FoundContext {
    std::weak_ptr<System> owner;
    InterfaceFoundCallback callback;
  };
  struct LostContext {
    LostCallback callback;
  };
  static void InterfaceFoundTrampoline(VISION_INTERFACE_DESCRIPTOR* descriptor, void* context);
  static void InterfaceLostTrampoline(const char* id, size_t idSize, void* context);
  void InitializeUpdateMechanismIfNecessary();
  std::shared_ptr<InterfaceDescriptor> GetOrAddFoundInterface(VISION_INTERFACE_DESCRIPTOR* handle);
  VISION_MODULE* ModuleHandle() const override;
  VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

  VISION_SYSTEM* const handle_;
  std::weak_ptr<ProducerLibrary> parent_;
  std::unique_ptr<CallbackManager<InterfaceFoundCallback*, FoundContext>> interfaceFound_;
  std::unique_ptr<CallbackManager<LostCallback*, LostContext>> interfaceLost_;
  FoundDescriptors<InterfaceDescriptor> found_;
  std::once_flag updateMechanism_;
  std::string key_;
};

class Interface : public EventSupportingModule, public std::enable_shared_from_this<Interface> {
 public:
  using DeviceFoundCallback = std::function<void(const std::shared_ptr<DeviceDescriptor>&)>;

  ~Interface() override;
  void UpdateDevices(Timeout timeout);
  DeviceFoundCallback* RegisterDeviceFoundCallback(const DeviceFoundCallback& callback);
  void UnregisterDeviceFoundCallback(DeviceFoundCallback* handle);
  LostCallback* RegisterDeviceLostCallback(const LostCallback& callback);
  void UnregisterDeviceLostCallback(LostCallback* handle);
  std::vector<std::shared_ptr<DeviceDescriptor>> Devices() const { return found_.List(); }
  std::shared_ptr<core::System> ParentSystem() const;
  const std::string& Key() const { return key_; }
  VISION_INTERFACE* Handle() const { return handle_; }

 protected:
  Interface(VISION_INTERFACE* handle, const std::weak_ptr<core::System>& parent);

 private:
  struct FoundContext {
    std::weak_ptr<Interface> owner;
    DeviceFoundCallback callback;
  };
  struct LostContext {
    LostCallback callback;
  };
  static void DeviceFoundTrampoline(VISION_DEVICE_DESCRIPTOR* descriptor, void* context);
  static void DeviceLostTrampoline(const char* id, size_t idSize, void* context);
  void InitializeUpdateMechanismIfNecessary();
  std::shared_ptr<DeviceDescriptor> GetOrAddFoundDevice(VISION_DEVICE_DESCRIPTOR* handle);
  VISION_MODULE* ModuleHandle() const override;
  VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

  VISION_INTERFACE* const handle_;
  std::weak_ptr<core::System> parent_;
  std::unique_ptr<CallbackManager<DeviceFoundCallback*, FoundContext>> deviceFound_;
  std::unique_ptr<CallbackManager<LostCallback*, LostContext>> deviceLost_;
  FoundDescriptors<DeviceDescriptor> found_;
  std::once_flag updateMechanism_;
  std::string key_;
};

class Device : public EventSupportingModule, public std::enable_shared_from_this<Device> {
 public:
  ~Device() override;
  std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams() const;
  std::shared_ptr<core::RemoteDevice> RemoteDevice() const;
  std::string DisplayName() const;
  std::shared_ptr<Interface> ParentInterface() const;
  const std::string& Key() const { return key_; }
  VISION_DEVICE* Handle() const { return handle_; }

 protected:
  Device(VISION_DEVICE* handle, const std::weak_ptr<Interface>& parent);

 private:
  void Initialize() const override;
  VISION_MODULE* ModuleHandle() const override;
  VISION_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

  VISION_DEVICE* const handle_;
  std::weak_ptr<Interface> parent_;
  mutable std::vector<std::shared_ptr<DataStreamDescriptor>> dataStreams_;
  mutable std::shared_ptr<core::RemoteDevice> remoteDevice_;
  std::string key_;
};

// The camera itself: its node maps hold the camera's own features.
class RemoteDevice : public Module {
 public:
  std::shared_ptr<Device> ParentDevice() const;

 protected:
  RemoteDevice(VISION_REMOTE_DEVICE* handle, const std::weak_ptr<Device>& parent)
      : handle_(handle), parent_(parent) {}

 private:
  VISION_MODULE* ModuleHandle() const override;

  VISION_REMOTE_DEVICE* const handle_;
  std::weak_ptr<Device> parent_;
};

}  // namespace vision::core
