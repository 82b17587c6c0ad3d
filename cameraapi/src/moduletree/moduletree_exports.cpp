// Bodies of the system and interface exports: descriptors, modules, the
// interface list and its found and lost callbacks.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "guards.h"
#include "instance_manager.h"
#include "moduletree/interface.h"
#include "moduletree/system.h"

namespace vision::internal {

namespace {

std::int32_t Invalid(const char* name) { return StoreLastError(10, std::string(name) + " is invalid!"); }

// A descriptor handed out under a System leaves its registry when the System
// reports its ID lost: one watcher per ID, kept by the System.
VISION_INTERFACE_DESCRIPTOR* RegisterInterfaceDescriptor(const std::shared_ptr<System>& system,
                                                         const std::shared_ptr<InterfaceDescriptor>& descriptor) {
  auto& registries = InstanceManager::Get();
  bool added = false;
  auto* handle = registries.Register<InterfaceDescriptor>(descriptor, &added);
  if (added) {
    auto remove = [&registries](void* h) {
      registries.Remove<InterfaceDescriptor>(static_cast<VISION_INTERFACE_DESCRIPTOR*>(h));
    };
    system->GetLostRegistryWatchers().Watch(descriptor->GetID(), handle, remove);
  }
  return handle;
}

// The C callbacks of the found and lost lists.
struct InterfaceFoundCallbackAdapter {
  VISION_INTERFACE_FOUND_CALLBACK callback;
  void* context;
  std::weak_ptr<System> system;
  void operator()(const std::shared_ptr<InterfaceDescriptor>& descriptor) const {
    callback(RegisterInterfaceDescriptor(LockOrThrow(system), descriptor), context);
  }
};

struct InterfaceLostCallbackAdapter {
  VISION_INTERFACE_LOST_CALLBACK callback;
  void* context;
  void operator()(const std::string& id) const { callback(id.c_str(), id.size() + 1, context); }
};

}  // namespace

}  // namespace vision::internal

namespace vision::api {

using namespace vision::internal;

VISION_RETURN_CODE VISION_ProducerLibrary_GetSystem(VISION_PRODUCER_LIBRARY* producerLibraryHandle,
                                                    VISION_SYSTEM_DESCRIPTOR** systemDescriptorHandle) {
  const auto library = InstanceManager::Get().Find<ProducerLibrary>(producerLibraryHandle);
  if (!library) return Invalid("producerLibraryHandle");
  if (systemDescriptorHandle == nullptr) return StoreNullPointer("systemDescriptorHandle");
  *systemDescriptorHandle = InstanceManager::Get().Register<SystemDescriptor>(library->GetSystem());
  return 0;
}

VISION_RETURN_CODE VISION_SystemDescriptor_GetKey(VISION_SYSTEM_DESCRIPTOR* systemDescriptorHandle, char* key,
                                                  size_t* keySize) {
  const auto descriptor = InstanceManager::Get().Find<SystemDescriptor>(systemDescriptorHandle);
  if (!descriptor) return Invalid("systemDescriptorHandle");
  return CopyOutString(descriptor->GetKey(), key, keySize, "key");
}

VISION_RETURN_CODE VISION_SystemDescriptor_OpenSystem(VISION_SYSTEM_DESCRIPTOR* systemDescriptorHandle,
                                                      VISION_SYSTEM** systemHandle) {
  const auto descriptor = InstanceManager::Get().Find<SystemDescriptor>(systemDescriptorHandle);
  if (!descriptor) return Invalid("systemDescriptorHandle");
  if (systemHandle == nullptr) return StoreNullPointer("systemHandle");
  *systemHandle = InstanceManager::Get().Register<System>(descriptor->OpenSystem());
  return 0;
}

VISION_RETURN_CODE VISION_SystemDescriptor_ToModuleDescriptor(VISION_SYSTEM_DESCRIPTOR* systemDescriptorHandle,
                                                              VISION_MODULE_DESCRIPTOR** moduleDescriptorHandle) {
  const auto descriptor = InstanceManager::Get().Find<SystemDescriptor>(systemDescriptorHandle);
  if (!descriptor) return Invalid("systemDescriptorHandle");
  if (moduleDescriptorHandle == nullptr) return StoreNullPointer("moduleDescriptorHandle");
  const auto owner = descriptor->GetParentLibrary();
  *moduleDescriptorHandle = InstanceManager::Get().Register<ModuleDescriptor>(
      std::shared_ptr<ModuleDescriptor>(descriptor, static_cast<ModuleDescriptor*>(descriptor.get())), owner);
  return 0;
}

VISION_RETURN_CODE VISION_System_Destruct(VISION_SYSTEM* systemHandle) {
  auto& registries = InstanceManager::Get();
  if (!registries.Find<System>(systemHandle)) return Invalid("systemHandle");
  registries.Remove<System>(systemHandle);
  return 0;
}

VISION_RETURN_CODE VISION_System_GetKey(VISION_SYSTEM* systemHandle, char* key, size_t* keySize) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  return CopyOutString(system->GetKey(), key, keySize, "key");
}

VISION_RETURN_CODE VISION_System_GetCharacterEncoding(VISION_SYSTEM* systemHandle, int32_t* characterEncoding) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  return CopyOutValue<int32_t>(system->GetCharacterEncoding(), characterEncoding, "characterEncoding");
}

VISION_RETURN_CODE VISION_System_GetNumInterfaces(VISION_SYSTEM* systemHandle, size_t* numInterfaces) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  return CopyOutValue<size_t>(system->GetInterfaces().size(), numInterfaces, "numInterfaces");
}

VISION_RETURN_CODE VISION_System_GetInterface(VISION_SYSTEM* systemHandle, size_t index,
                                              VISION_INTERFACE_DESCRIPTOR** interfaceDescriptorHandle) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  if (interfaceDescriptorHandle == nullptr) return StoreNullPointer("interfaceDescriptorHandle");
  const auto interfaces = system->GetInterfaces();
  if (index >= interfaces.size()) return StoreLastError(12, "index is out of range!");
  *interfaceDescriptorHandle = RegisterInterfaceDescriptor(system, interfaces[index]);
  return 0;
}

VISION_RETURN_CODE VISION_System_UpdateInterfaces(VISION_SYSTEM* systemHandle, uint64_t timeout) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  system->UpdateInterfaces(timeout);
  return 0;
}

VISION_RETURN_CODE VISION_System_RegisterInterfaceFoundCallback(VISION_SYSTEM* systemHandle,
                                                                VISION_INTERFACE_FOUND_CALLBACK callback,
                                                                void* context, VISION_CALLBACK_HANDLE* callbackHandle) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
  if (callback == nullptr) return StoreNullPointer("callback");
  *callbackHandle = system->RegisterInterfaceFoundCallback(InterfaceFoundCallbackAdapter{callback, context, system});
  return 0;
}

VISION_RETURN_CODE VISION_System_RegisterInterfaceLostCallback(VISION_SYSTEM* systemHandle,
                                                               VISION_INTERFACE_LOST_CALLBACK callback, void* context,
                                                               VISION_CALLBACK_HANDLE* callbackHandle) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
  if (callback == nullptr) return StoreNullPointer("callback");
  *callbackHandle = system->RegisterInterfaceLostCallback(InterfaceLostCallbackAdapter{callback, context});
  return 0;
}

VISION_RETURN_CODE VISION_System_UnregisterInterfaceFoundCallback(VISION_SYSTEM* systemHandle,
                                                                  VISION_CALLBACK_HANDLE callbackHandle) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  system->UnregisterInterfaceFoundCallback(callbackHandle);
  return 0;
}

VISION_RETURN_CODE VISION_System_UnregisterInterfaceLostCallback(VISION_SYSTEM* systemHandle,
                                                                 VISION_CALLBACK_HANDLE callbackHandle) {
  const auto system = InstanceManager::Get().Find<System>(systemHandle);
  if (!system) return Invalid("systemHandle");
  system->UnregisterInterfaceLostCallback(callbackHandle);
  return 0;
}

VISION_RETURN_CODE VISION_InterfaceDescriptor_GetKey(VISION_INTERFACE_DESCRIPTOR* interfaceDescriptorHandle, char* key,
                                                     size_t* keySize) {
  const auto descriptor = InstanceManager::Get().Find<InterfaceDescriptor>(interfaceDescriptorHandle);
  if (!descriptor) return Invalid("interfaceDescriptorHandle");
  return CopyOutString(descriptor->GetKey(), key, keySize, "key");
}

VISION_RETURN_CODE VISION_InterfaceDescriptor_OpenInterface(VISION_INTERFACE_DESCRIPTOR* interfaceDescriptorHandle,
                                                            VISION_INTERFACE** interfaceHandle) {
  const auto descriptor = InstanceManager::Get().Find<InterfaceDescriptor>(interfaceDescriptorHandle);
  if (!descriptor) return Invalid("interfaceDescriptorHandle");
  if (interfaceHandle == nullptr) return StoreNullPointer("interfaceHandle");
  *interfaceHandle = InstanceManager::Get().Register<Interface>(descriptor->OpenInterface());
  return 0;
}

VISION_RETURN_CODE VISION_InterfaceDescriptor_ToModuleDescriptor(
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptorHandle, VISION_MODULE_DESCRIPTOR** moduleDescriptorHandle) {
  const auto descriptor = InstanceManager::Get().Find<InterfaceDescriptor>(interfaceDescriptorHandle);
  if (!descriptor) return Invalid("interfaceDescriptorHandle");
  if (moduleDescriptorHandle == nullptr) return StoreNullPointer("moduleDescriptorHandle");
  const auto owner = descriptor->GetParentSystem();
  *moduleDescriptorHandle = InstanceManager::Get().Register<ModuleDescriptor>(
      std::shared_ptr<ModuleDescriptor>(descriptor, static_cast<ModuleDescriptor*>(descriptor.get())), owner);
  return 0;
}

VISION_RETURN_CODE VISION_Interface_GetKey(VISION_INTERFACE* interfaceHandle, char* key, size_t* keySize) {
  const auto itf = InstanceManager::Get().Find<Interface>(interfaceHandle);
  if (!itf) return Invalid("interfaceHandle");
  return CopyOutString(itf->GetKey(), key, keySize, "key");
}

}  // namespace vision::api
