#include "vision/module_tree.h"

#include <algorithm>

#include "call_helpers.h"
#include "class_creator.h"

namespace vision::core {

namespace {

template <typename H>
std::string TextOf(H* handle, int (*getKey)(H*, char*, size_t*)) {
  return QueryStringFromCInterfaceFunction([handle, getKey](char* key, size_t* size) { return getKey(handle, key, size); });
}

template <typename To, typename From>
To* Converted(From* handle, int (*convert)(From*, To**)) {
  return QueryValueFromCInterfaceFunction<To*>([handle, convert](To** out) { return convert(handle, out); });
}

// The register and unregister functions of one callback kind of an owner.
template <typename Handle, typename Context, typename Owner, typename Trampoline>
std::unique_ptr<CallbackManager<Handle, Context>> MakeCallbackManager(
    Owner* owner, int (*registerFunction)(Owner*, Trampoline, void*, VISION_CALLBACK_HANDLE*),
    int (*unregisterFunction)(Owner*, VISION_CALLBACK_HANDLE), Trampoline trampoline) {
  return std::make_unique<CallbackManager<Handle, Context>>(
      [owner, registerFunction, trampoline](void* context) {
        return reinterpret_cast<Handle>(QueryValueFromCInterfaceFunction<VISION_CALLBACK_HANDLE>(
            [&](VISION_CALLBACK_HANDLE* handle) { return registerFunction(owner, trampoline, context, handle); }));
      },
      [owner, unregisterFunction](Handle handle) {
        ExecuteCInterfaceFunction(
            [&] { return unregisterFunction(owner, reinterpret_cast<VISION_CALLBACK_HANDLE>(handle)); });
      });
}

// idSize counts the terminating NUL.
void CallLost(const LostCallback& callback, const char* id, size_t idSize) {
  callback(std::string(id, idSize > 0 ? idSize - 1 : 0));
}

}  // namespace

// Found and lost bookkeeping, shared by systems and interfaces. The whole
// look-up holds the lock, camera API calls included, so two reports of one
// key make one descriptor.
template <typename Descriptor>
std::vector<std::shared_ptr<Descriptor>> FoundDescriptors<Descriptor>::List() const {
  std::lock_guard lock(mutex_);
  return list_;
}

template <typename Descriptor>
std::shared_ptr<Descriptor> FoundDescriptors<Descriptor>::GetOrAdd(const std::function<std::string()>& readKey,
                                                                   const std::function<std::shared_ptr<Descriptor>()>& make) {
  std::lock_guard lock(mutex_);
  const std::string key = readKey();
  if (auto cached = byKey_.find(key); cached != byKey_.end()) return cached->second;
  auto descriptor = make();
  list_.push_back(descriptor);
  byKey_.emplace(key, descriptor);
  keyByID_.try_emplace(descriptor->ID(), key);
  return descriptor;
}

template <typename Descriptor>
void FoundDescriptors<Descriptor>::Lose(const std::string& id) {
  std::lock_guard lock(mutex_);
  const std::string key = keyByID_.at(id);
  list_.erase(std::remove_if(list_.begin(), list_.end(), [&key](const auto& d) { return d->Key() == key; }),
              list_.end());
  byKey_.erase(key);
  keyByID_.erase(id);
}

template class FoundDescriptors<InterfaceDescriptor>;
template class FoundDescriptors<DeviceDescriptor>;

std::string ModuleDescriptor::ID() const {
  VISION_MODULE_DESCRIPTOR* const handle = ModuleDescriptorHandle();
  return QueryStringFromCInterfaceFunction(
      [handle](char* id, size_t* size) { return VISION_ModuleDescriptor_GetID(handle, id, size); });
}

// Producer library.

ProducerLibrary::ProducerLibrary(VISION_PRODUCER_LIBRARY* handle)
    : handle_(handle), key_(TextOf(handle, &VISION_ProducerLibrary_GetKey)) {}

ProducerLibrary::~ProducerLibrary() { VISION_ProducerLibrary_Destruct(handle_); }

std::shared_ptr<ProducerLibrary> ProducerLibrary::Open(const std::string& path) {
  auto* handle = QueryValueFromCInterfaceFunction<VISION_PRODUCER_LIBRARY*>([&path](VISION_PRODUCER_LIBRARY** h) {
    return VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, h);
  });
  return CreateOwning<ProducerLibrary>(handle, &VISION_ProducerLibrary_Destruct);
}

void ProducerLibrary::Initialize() const {
  auto* handle = Converted(handle_, &VISION_ProducerLibrary_GetSystem);
  const std::weak_ptr<ProducerLibrary> self = std::const_pointer_cast<ProducerLibrary>(shared_from_this());
  systemDescriptor_ = Create<SystemDescriptor>(handle, self);
}

std::shared_ptr<SystemDescriptor> ProducerLibrary::System() const {
  EnsureInitialized();
  return systemDescriptor_;
}

// Descriptors.

SystemDescriptor::SystemDescriptor(VISION_SYSTEM_DESCRIPTOR* handle, const std::weak_ptr<ProducerLibrary>& parent)
    : handle_(handle), parent_(parent), key_(TextOf(handle, &VISION_SystemDescriptor_GetKey)) {}

VISION_MODULE_DESCRIPTOR* SystemDescriptor::ModuleDescriptorHandle() const {
  return Converted(handle_, &VISION_SystemDescriptor_ToModuleDescriptor);
}

std::shared_ptr<core::System> SystemDescriptor::OpenSystem() {
  auto* handle = Converted(handle_, &VISION_SystemDescriptor_OpenSystem);
  auto system = CreateOwning<core::System>(handle, &VISION_System_Destruct, parent_);
  opened_ = system;
  return system;
}

InterfaceDescriptor::InterfaceDescriptor(VISION_INTERFACE_DESCRIPTOR* handle, const std::weak_ptr<core::System>& parent)
    : handle_(handle), parent_(parent), key_(TextOf(handle, &VISION_InterfaceDescriptor_GetKey)) {}

VISION_MODULE_DESCRIPTOR* InterfaceDescriptor::ModuleDescriptorHandle() const {
  return Converted(handle_, &VISION_InterfaceDescriptor_ToModuleDescriptor);
}

std::shared_ptr<Interface> InterfaceDescriptor::OpenInterface() {
  auto* handle = Converted(handle_, &VISION_InterfaceDescriptor_OpenInterface);
  auto opened = CreateOwning<Interface>(handle, &VISION_Interface_Destruct, parent_);
  opened_ = opened;
  return opened;
}

std::shared_ptr<core::System> InterfaceDescriptor::ParentSystem() const { return LockParent(parent_); }

DeviceDescriptor::DeviceDescriptor(VISION_DEVICE_DESCRIPTOR* handle, const std::weak_ptr<Interface>& parent)
    : handle_(handle),
      parent_(parent),
      informationChanged_(MakeCallbackManager<InformationChangedCallback*, InformationChangedContext>(
          handle, &VISION_DeviceDescriptor_RegisterInformationChangedCallback,
          &VISION_DeviceDescriptor_UnregisterInformationChangedCallback, &InformationChangedTrampoline)),
      key_(TextOf(handle, &VISION_DeviceDescriptor_GetKey)) {}

DeviceDescriptor::~DeviceDescriptor() {
  try {
    informationChanged_->UnregisterAllCallbacks();
  } catch (const Exception&) {
    // Nothing more can be done for a registration the camera API refuses to end.
  }
}

VISION_MODULE_DESCRIPTOR* DeviceDescriptor::ModuleDescriptorHandle() const {
  return Converted(handle_, &VISION_DeviceDescriptor_ToModuleDescriptor);
}

std::shared_ptr<Device> DeviceDescriptor::OpenDevice(DeviceAccessType accessType) {
  auto* handle = QueryValueFromCInterfaceFunction<VISION_DEVICE*>([this, accessType](VISION_DEVICE** d) {
    return VISION_DeviceDescriptor_OpenDevice(handle_, static_cast<int32_t>(accessType), d);
  });
  auto device = CreateOwning<Device>(handle, &VISION_Device_Destruct, parent_);
  opened_ = device;
  std::lock_guard lock(observerMutex_);
  for (const auto& observer : observers_) (*observer.second)(device);
  return device;
}

std::string DeviceDescriptor::ModelName() const { return TextOf(handle_, &VISION_DeviceDescriptor_GetModelName); }

std::shared_ptr<Interface> DeviceDescriptor::ParentInterface() const { return LockParent(parent_); }

void DeviceDescriptor::AddDeviceOpenedObserver(const DeviceOpenedObserver& observer) {
  auto owned = std::make_unique<DeviceOpenedObserver>(observer);
  const void* handle = owned.get();
  std::lock_guard lock(observerMutex_);
  observers_.emplace(handle, std::move(owned));
}

DeviceDescriptor::InformationChangedCallback* DeviceDescriptor::RegisterInformationChangedCallback(
    const InformationChangedCallback& callback) {
  return informationChanged_->RegisterCallback(InformationChangedContext{callback});
}

void DeviceDescriptor::UnregisterInformationChangedCallback(InformationChangedCallback* handle) {
  informationChanged_->UnregisterCallback(handle);
}

void DeviceDescriptor::InformationChangedTrampoline(const int32_t* roles, size_t count, void* context) {
  const std::vector<int32_t> changed(roles, roles + (roles != nullptr ? count : 0));
  static_cast<InformationChangedContext*>(context)->callback(changed);
}

DataStreamDescriptor::DataStreamDescriptor(VISION_DATA_STREAM_DESCRIPTOR* handle, const std::weak_ptr<Device>& parent)
    : handle_(handle), parent_(parent), key_(TextOf(handle, &VISION_DataStreamDescriptor_GetKey)) {}

VISION_MODULE_DESCRIPTOR* DataStreamDescriptor::ModuleDescriptorHandle() const {
  return Converted(handle_, &VISION_DataStreamDescriptor_ToModuleDescriptor);
}

std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream() {
  auto* handle = Converted(handle_, &VISION_DataStreamDescriptor_OpenDataStream);
  auto stream = CreateOwning<DataStream>(handle, &VISION_DataStream_Destruct, parent_);
  opened_ = stream;
  return stream;
}

// System.

System::System(VISION_SYSTEM* handle, const std::weak_ptr<ProducerLibrary>& parent)
    : handle_(handle),
      parent_(parent),
      interfaceFound_(MakeCallbackManager<InterfaceFoundCallback*, FoundContext>(
          handle, &VISION_System_RegisterInterfaceFoundCallback, &VISION_System_UnregisterInterfaceFoundCallback,
          &InterfaceFoundTrampoline)),
      interfaceLost_(MakeCallbackManager<LostCallback*, LostContext>(
          handle, &VISION_System_RegisterInterfaceLostCallback, &VISION_System_UnregisterInterfaceLostCallback,
          &InterfaceLostTrampoline)),
      key_(TextOf(handle, &VISION_System_GetKey)) {}

System::~System() {
  try {
    interfaceFound_->UnregisterAllCallbacks();
    interfaceLost_->UnregisterAllCallbacks();
  } catch (const Exception&) {
    // The system is closed all the same; the camera API drops its callbacks with it.
  }
  VISION_System_Destruct(handle_);
}

void System::UpdateInterfaces(Timeout timeout) {
  InitializeUpdateMechanismIfNecessary();
  ExecuteCInterfaceFunction([this, timeout] { return VISION_System_UpdateInterfaces(handle_, timeout.milliseconds); });
}

System::InterfaceFoundCallback* System::RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback) {
  std::weak_ptr<System> self = shared_from_this();
  return interfaceFound_->RegisterCallback(
      FoundContext{std::move(self), [callback](const std::shared_ptr<InterfaceDescriptor>& d) { callback(d); }});
}

void System::UnregisterInterfaceFoundCallback(InterfaceFoundCallback* handle) {
  interfaceFound_->UnregisterCallback(handle);
}

LostCallback* System::RegisterInterfaceLostCallback(const LostCallback& callback) {
  return interfaceLost_->RegisterCallback(LostContext{callback});
}

void System::UnregisterInterfaceLostCallback(LostCallback* handle) { interfaceLost_->UnregisterCallback(handle); }

void System::InitializeUpdateMechanismIfNecessary() {
  // With a found callback registered the camera API reports every found
  // interface to the adapter, which keeps it; the lost one forgets it again.
  std::call_once(updateMechanism_, [this] {
    RegisterInterfaceFoundCallback([](const std::shared_ptr<InterfaceDescriptor>&) {});
    RegisterInterfaceLostCallback([this](const std::string& id) { found_.Lose(id); });
  });
}

std::shared_ptr<InterfaceDescriptor> System::GetOrAddFoundInterface(VISION_INTERFACE_DESCRIPTOR* handle) {
  return found_.GetOrAdd([handle] { return TextOf(handle, &VISION_InterfaceDescriptor_GetKey); },
                         [this, handle] { return Create<InterfaceDescriptor>(handle, weak_from_this()); });
}

void System::InterfaceFoundTrampoline(VISION_INTERFACE_DESCRIPTOR* descriptor, void* context) {
  auto* found = static_cast<FoundContext*>(context);
  std::shared_ptr<InterfaceDescriptor> wrapper;
  {
    auto owner = found->owner.lock();
    if (!owner) return;  // the system is being destroyed
    wrapper = owner->GetOrAddFoundInterface(descriptor);
  }
  found->callback(wrapper);
}

void System::InterfaceLostTrampoline(const char* id, size_t idSize, void* context) {
  CallLost(static_cast<LostContext*>(context)->callback, id, idSize);
}

std::shared_ptr<ProducerLibrary> System::ParentLibrary() const { return LockParent(parent_); }

VISION_MODULE* System::ModuleHandle() const { return Converted(handle_, &VISION_System_ToModule); }
VISION_EVENT_SUPPORTING_MODULE* System::EventSupportingModuleHandle() const {
  return Converted(handle_, &VISION_System_ToEventSupportingModule);
}

// Interface.

Interface::Interface(VISION_INTERFACE* handle, const std::weak_ptr<core::System>& parent)
    : handle_(handle),
      parent_(parent),
      deviceFound_(MakeCallbackManager<DeviceFoundCallback*, FoundContext>(
          handle, &VISION_Interface_RegisterDeviceFoundCallback, &VISION_Interface_UnregisterDeviceFoundCallback,
          &DeviceFoundTrampoline)),
      deviceLost_(MakeCallbackManager<LostCallback*, LostContext>(handle, &VISION_Interface_RegisterDeviceLostCallback,
                                                                  &VISION_Interface_UnregisterDeviceLostCallback,
                                                                  &DeviceLostTrampoline)),
      key_(TextOf(handle, &VISION_Interface_GetKey)) {}

Interface::~Interface() {
  try {
    deviceFound_->UnregisterAllCallbacks();
    deviceLost_->UnregisterAllCallbacks();
  } catch (const Exception&) {
    // The interface is closed all the same.
  }
  VISION_Interface_Destruct(handle_);
}

void Interface::UpdateDevices(Timeout timeout) {
  InitializeUpdateMechanismIfNecessary();
  ExecuteCInterfaceFunction([this, timeout] { return VISION_Interface_UpdateDevices(handle_, timeout.milliseconds); });
}

Interface::DeviceFoundCallback* Interface::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
  std::weak_ptr<Interface> self = shared_from_this();
  return deviceFound_->RegisterCallback(FoundContext{std::move(self), callback});
}

void Interface::UnregisterDeviceFoundCallback(DeviceFoundCallback* handle) { deviceFound_->UnregisterCallback(handle); }

LostCallback* Interface::RegisterDeviceLostCallback(const LostCallback& callback) {
  return deviceLost_->RegisterCallback(LostContext{callback});
}

void Interface::UnregisterDeviceLostCallback(LostCallback* handle) { deviceLost_->UnregisterCallback(handle); }

void Interface::InitializeUpdateMechanismIfNecessary() {
  std::call_once(updateMechanism_, [this] {
    RegisterDeviceFoundCallback([](const std::shared_ptr<DeviceDescriptor>&) {});
    RegisterDeviceLostCallback([this](const std::string& id) { found_.Lose(id); });
  });
}

std::shared_ptr<DeviceDescriptor> Interface::GetOrAddFoundDevice(VISION_DEVICE_DESCRIPTOR* handle) {
  return found_.GetOrAdd([handle] { return TextOf(handle, &VISION_DeviceDescriptor_GetKey); },
                         [this, handle] { return Create<DeviceDescriptor>(handle, weak_from_this()); });
}

void Interface::DeviceFoundTrampoline(VISION_DEVICE_DESCRIPTOR* descriptor, void* context) {
  auto* found = static_cast<FoundContext*>(context);
  std::shared_ptr<DeviceDescriptor> wrapper;
  {
    auto owner = found->owner.lock();
    if (!owner) return;  // the interface is being destroyed
    wrapper = owner->GetOrAddFoundDevice(descriptor);
  }
  found->callback(wrapper);
}

void Interface::DeviceLostTrampoline(const char* id, size_t idSize, void* context) {
  CallLost(static_cast<LostContext*>(context)->callback, id, idSize);
}

std::shared_ptr<core::System> Interface::ParentSystem() const { return LockParent(parent_); }

VISION_MODULE* Interface::ModuleHandle() const { return Converted(handle_, &VISION_Interface_ToModule); }
VISION_EVENT_SUPPORTING_MODULE* Interface::EventSupportingModuleHandle() const {
  return Converted(handle_, &VISION_Interface_ToEventSupportingModule);
}

// Device and remote device.

Device::Device(VISION_DEVICE* handle, const std::weak_ptr<Interface>& parent)
    : handle_(handle), parent_(parent), key_(TextOf(handle, &VISION_Device_GetKey)) {}

Device::~Device() { VISION_Device_Destruct(handle_); }

void Device::Initialize() const {
  Module::Initialize();
  const std::weak_ptr<Device> self = std::const_pointer_cast<Device>(shared_from_this());
  const size_t count =
      QueryValueFromCInterfaceFunction<size_t>([this](size_t* n) { return VISION_Device_GetNumDataStreams(handle_, n); });
  std::vector<std::shared_ptr<DataStreamDescriptor>> streams;
  for (size_t index = 0; index < count; ++index)
    streams.push_back(Create<DataStreamDescriptor>(
        QueryValueFromCInterfaceFunction<VISION_DATA_STREAM_DESCRIPTOR*>(
            [this, index](VISION_DATA_STREAM_DESCRIPTOR** d) { return VISION_Device_GetDataStream(handle_, index, d); }),
        self));
  dataStreams_ = std::move(streams);
  remoteDevice_ = Create<core::RemoteDevice>(Converted(handle_, &VISION_Device_GetRemoteDevice), self);
}

std::vector<std::shared_ptr<DataStreamDescriptor>> Device::DataStreams() const {
  EnsureInitialized();
  return dataStreams_;
}

std::shared_ptr<core::RemoteDevice> Device::RemoteDevice() const {
  EnsureInitialized();
  return remoteDevice_;
}

std::string Device::DisplayName() const { return TextOf(handle_, &VISION_Device_GetDisplayName); }

std::shared_ptr<Interface> Device::ParentInterface() const { return LockParent(parent_); }

VISION_MODULE* Device::ModuleHandle() const { return Converted(handle_, &VISION_Device_ToModule); }
VISION_EVENT_SUPPORTING_MODULE* Device::EventSupportingModuleHandle() const {
  return Converted(handle_, &VISION_Device_ToEventSupportingModule);
}

std::shared_ptr<Device> RemoteDevice::ParentDevice() const { return LockParent(parent_); }

VISION_MODULE* RemoteDevice::ModuleHandle() const { return Converted(handle_, &VISION_RemoteDevice_ToModule); }

}  // namespace vision::core
