// Bodies of the system and interface exports: descriptors, modules, the
// interface list and its found and lost callbacks.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "guards.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "moduletree/device.h"
#include "moduletree/interface.h"
#include "moduletree/system.h"

namespace vision::internal {

namespace {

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

// The same for devices under an Interface.
VISION_DEVICE_DESCRIPTOR* RegisterDeviceDescriptor(const std::shared_ptr<Interface>& itf,
                                                   const std::shared_ptr<DeviceDescriptor>& descriptor) {
  auto& registries = InstanceManager::Get();
  bool added = false;
  auto* handle = registries.Register<DeviceDescriptor>(descriptor, &added);
  if (added) {
    auto remove = [&registries](void* h) {
      registries.Remove<DeviceDescriptor>(static_cast<VISION_DEVICE_DESCRIPTOR*>(h));
    };
    itf->GetLostRegistryWatchers().Watch(descriptor->GetID(), handle, remove);
  }
  return handle;
}

struct DeviceFoundCallbackAdapter {
  VISION_DEVICE_FOUND_CALLBACK callback;
  void* context;
  std::weak_ptr<Interface> itf;
  void operator()(const std::shared_ptr<DeviceDescriptor>& descriptor) const {
    callback(RegisterDeviceDescriptor(LockOrThrow(itf), descriptor), context);
  }
};

struct DeviceLostCallbackAdapter {
  VISION_DEVICE_LOST_CALLBACK callback;
  void* context;
  void operator()(const std::string& id) const { callback(id.c_str(), id.size() + 1, context); }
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
  return WithdrawAndClose<System>(systemHandle, "systemHandle");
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

using SYSTEM_DESCRIPTORClass = SystemDescriptor;
using SYSTEMClass = System;
using INTERFACE_DESCRIPTORClass = InterfaceDescriptor;
using INTERFACEClass = Interface;

VISION_STRING_GETTER(VISION_SystemDescriptor_GetCTIFileName, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_NAME), ctiFileName)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetCTIFullPath, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_PATHNAME), ctiFullPath)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetDisplayName, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_DISPLAYNAME), displayName)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetModelName, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_MODEL), modelName)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetTLType, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_TLTYPE), tlType)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetVendorName, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_VENDOR), vendorName)
VISION_STRING_GETTER(VISION_SystemDescriptor_GetVersion, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                     object->GetString(GenTL::TL_INFO_VERSION), version)
VISION_VALUE_GETTER(VISION_SystemDescriptor_GetCharacterEncoding, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                    int32_t, object->GetCharacterEncoding(), characterEncoding)
VISION_VALUE_GETTER(VISION_SystemDescriptor_GetGenTLVersionMajor, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                    uint32_t, object->GetGenTLVersionMajor(), gentlVersionMajor)
VISION_VALUE_GETTER(VISION_SystemDescriptor_GetGenTLVersionMinor, SYSTEM_DESCRIPTOR, "systemDescriptorHandle",
                    uint32_t, object->GetGenTLVersionMinor(), gentlVersionMinor)

VISION_RETURN_CODE VISION_SystemDescriptor_GetInfo(VISION_SYSTEM_DESCRIPTOR* systemDescriptorHandle,
                                                   int32_t infoCommand, int32_t* infoDataType, void* info,
                                                   size_t* infoSize) {
  return With<SystemDescriptor>(systemDescriptorHandle, "systemDescriptorHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_SystemDescriptor_GetParentLibrary(VISION_SYSTEM_DESCRIPTOR* systemDescriptorHandle,
                                                            VISION_PRODUCER_LIBRARY** producerLibraryHandle) {
  return With<SystemDescriptor>(systemDescriptorHandle, "systemDescriptorHandle", [&](const auto& object) {
    if (producerLibraryHandle == nullptr) return StoreNullPointer("producerLibraryHandle");
    *producerLibraryHandle = InstanceManager::HandleOf<ProducerLibrary>(object->GetParentLibrary());
    return 0;
  });
}

VISION_STRING_GETTER(VISION_System_GetCTIFileName, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_NAME),
                     ctiFileName)
VISION_STRING_GETTER(VISION_System_GetCTIFullPath, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_PATHNAME),
                     ctiFullPath)
VISION_STRING_GETTER(VISION_System_GetDisplayName, SYSTEM, "systemHandle",
                     object->GetString(GenTL::TL_INFO_DISPLAYNAME), displayName)
VISION_STRING_GETTER(VISION_System_GetModelName, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_MODEL),
                     modelName)
VISION_STRING_GETTER(VISION_System_GetTLType, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_TLTYPE), tlType)
VISION_STRING_GETTER(VISION_System_GetVendorName, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_VENDOR),
                     vendorName)
VISION_STRING_GETTER(VISION_System_GetVersion, SYSTEM, "systemHandle", object->GetString(GenTL::TL_INFO_VERSION),
                     version)
VISION_STRING_GETTER(VISION_System_GetID, SYSTEM, "systemHandle", object->GetID(), id)
VISION_VALUE_GETTER(VISION_System_GetGenTLVersionMajor, SYSTEM, "systemHandle", uint32_t,
                    object->GetGenTLVersionMajor(), gentlVersionMajor)
VISION_VALUE_GETTER(VISION_System_GetGenTLVersionMinor, SYSTEM, "systemHandle", uint32_t,
                    object->GetGenTLVersionMinor(), gentlVersionMinor)

VISION_RETURN_CODE VISION_System_GetInfo(VISION_SYSTEM* systemHandle, int32_t infoCommand, int32_t* infoDataType,
                                         void* info, size_t* infoSize) {
  return With<System>(systemHandle, "systemHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_System_GetParentLibrary(VISION_SYSTEM* systemHandle,
                                                  VISION_PRODUCER_LIBRARY** producerLibraryHandle) {
  return With<System>(systemHandle, "systemHandle", [&](const auto& object) {
    if (producerLibraryHandle == nullptr) return StoreNullPointer("producerLibraryHandle");
    *producerLibraryHandle = InstanceManager::HandleOf<ProducerLibrary>(object->GetParentLibrary());
    return 0;
  });
}

VISION_RETURN_CODE VISION_System_ToModule(VISION_SYSTEM* systemHandle, VISION_MODULE** moduleHandle) {
  return With<System>(systemHandle, "systemHandle", [&](const auto& object) {
    if (moduleHandle == nullptr) return StoreNullPointer("moduleHandle");
    return RegisterView<Module>(object, object->GetParentLibrary(), moduleHandle, "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_System_ToEventSupportingModule(VISION_SYSTEM* systemHandle,
                                                         VISION_EVENT_SUPPORTING_MODULE** eventSupportingModuleHandle) {
  return With<System>(systemHandle, "systemHandle", [&](const auto& object) {
    if (eventSupportingModuleHandle == nullptr) return StoreNullPointer("eventSupportingModuleHandle");
    return RegisterView<EventSupportingModule>(object, object->GetParentLibrary(), eventSupportingModuleHandle,
                                               "eventSupportingModuleHandle");
  });
}

VISION_STRING_GETTER(VISION_InterfaceDescriptor_GetDisplayName, INTERFACE_DESCRIPTOR, "interfaceDescriptorHandle",
                     object->GetDisplayName(), displayName)
VISION_STRING_GETTER(VISION_InterfaceDescriptor_GetTLType, INTERFACE_DESCRIPTOR, "interfaceDescriptorHandle",
                     object->GetTLType(), tlType)

VISION_RETURN_CODE VISION_InterfaceDescriptor_GetInfo(VISION_INTERFACE_DESCRIPTOR* interfaceDescriptorHandle,
                                                      int32_t infoCommand, int32_t* infoDataType, void* info,
                                                      size_t* infoSize) {
  return With<InterfaceDescriptor>(interfaceDescriptorHandle, "interfaceDescriptorHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_InterfaceDescriptor_GetParentSystem(VISION_INTERFACE_DESCRIPTOR* interfaceDescriptorHandle,
                                                              VISION_SYSTEM** systemHandle) {
  return With<InterfaceDescriptor>(interfaceDescriptorHandle, "interfaceDescriptorHandle", [&](const auto& object) {
    if (systemHandle == nullptr) return StoreNullPointer("systemHandle");
    *systemHandle = InstanceManager::HandleOf<System>(object->GetParentSystem());
    return 0;
  });
}

VISION_STRING_GETTER(VISION_Interface_GetDisplayName, INTERFACE, "interfaceHandle", object->GetDisplayName(),
                     displayName)
VISION_STRING_GETTER(VISION_Interface_GetTLType, INTERFACE, "interfaceHandle", object->GetTLType(), tlType)
VISION_STRING_GETTER(VISION_Interface_GetID, INTERFACE, "interfaceHandle", object->GetID(), id)

VISION_RETURN_CODE VISION_Interface_GetInfo(VISION_INTERFACE* interfaceHandle, int32_t infoCommand,
                                            int32_t* infoDataType, void* info, size_t* infoSize) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_Interface_GetParentSystem(VISION_INTERFACE* interfaceHandle, VISION_SYSTEM** systemHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (systemHandle == nullptr) return StoreNullPointer("systemHandle");
    *systemHandle = InstanceManager::HandleOf<System>(object->GetParentSystem());
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_ToModule(VISION_INTERFACE* interfaceHandle, VISION_MODULE** moduleHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (moduleHandle == nullptr) return StoreNullPointer("moduleHandle");
    return RegisterView<Module>(object, object->GetParentSystem(), moduleHandle, "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_Interface_ToEventSupportingModule(
    VISION_INTERFACE* interfaceHandle, VISION_EVENT_SUPPORTING_MODULE** eventSupportingModuleHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (eventSupportingModuleHandle == nullptr) return StoreNullPointer("eventSupportingModuleHandle");
    return RegisterView<EventSupportingModule>(object, object->GetParentSystem(), eventSupportingModuleHandle,
                                               "eventSupportingModuleHandle");
  });
}

VISION_RETURN_CODE VISION_Interface_Destruct(VISION_INTERFACE* interfaceHandle) {
  return WithdrawAndClose<Interface>(interfaceHandle, "interfaceHandle");
}

VISION_RETURN_CODE VISION_Interface_GetNumDevices(VISION_INTERFACE* interfaceHandle, size_t* numDevices) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    return CopyOutValue<size_t>(object->GetDevices().size(), numDevices, "numDevices");
  });
}

VISION_RETURN_CODE VISION_Interface_GetDevice(VISION_INTERFACE* interfaceHandle, size_t index,
                                              VISION_DEVICE_DESCRIPTOR** deviceDescriptorHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (deviceDescriptorHandle == nullptr) return StoreNullPointer("deviceDescriptorHandle");
    const auto devices = object->GetDevices();
    if (index >= devices.size()) return StoreLastError(12, "index is out of range!");
    *deviceDescriptorHandle = RegisterDeviceDescriptor(object, devices[index]);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_UpdateDevices(VISION_INTERFACE* interfaceHandle, uint64_t timeout) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    object->UpdateDevices(timeout);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_RegisterDeviceFoundCallback(VISION_INTERFACE* interfaceHandle,
                                                                VISION_DEVICE_FOUND_CALLBACK callback, void* context,
                                                                VISION_CALLBACK_HANDLE* callbackHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
    if (callback == nullptr) return StoreNullPointer("callback");
    *callbackHandle = object->RegisterDeviceFoundCallback(DeviceFoundCallbackAdapter{callback, context, object});
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_RegisterDeviceLostCallback(VISION_INTERFACE* interfaceHandle,
                                                               VISION_DEVICE_LOST_CALLBACK callback, void* context,
                                                               VISION_CALLBACK_HANDLE* callbackHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
    if (callback == nullptr) return StoreNullPointer("callback");
    *callbackHandle = object->RegisterDeviceLostCallback(DeviceLostCallbackAdapter{callback, context});
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_UnregisterDeviceFoundCallback(VISION_INTERFACE* interfaceHandle,
                                                                  VISION_CALLBACK_HANDLE callbackHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    object->UnregisterDeviceFoundCallback(callbackHandle);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_UnregisterDeviceLostCallback(VISION_INTERFACE* interfaceHandle,
                                                                 VISION_CALLBACK_HANDLE callbackHandle) {
  return With<Interface>(interfaceHandle, "interfaceHandle", [&](const auto& object) {
    object->UnregisterDeviceLostCallback(callbackHandle);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Interface_GetKey(VISION_INTERFACE* interfaceHandle, char* key, size_t* keySize) {
  const auto itf = InstanceManager::Get().Find<Interface>(interfaceHandle);
  if (!itf) return Invalid("interfaceHandle");
  return CopyOutString(itf->GetKey(), key, keySize, "key");
}

}  // namespace vision::api

namespace vision::api {

using namespace vision::internal;

using DEVICE_DESCRIPTORClass = DeviceDescriptor;
using MODULE_DESCRIPTORClass = ModuleDescriptor;

VISION_STRING_GETTER(VISION_DeviceDescriptor_GetVendorName, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetVendorName(), vendorName)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetModelName, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetModelName(), modelName)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetTLType, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetTLType(), tlType)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetDisplayName, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetDisplayName(), displayName)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetUserDefinedName, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetUserDefinedName(), userDefinedName)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetSerialNumber, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetSerialNumber(), serialNumber)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetVersion, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                     object->GetVersion(), version)
VISION_STRING_GETTER(VISION_DeviceDescriptor_GetKey, DEVICE_DESCRIPTOR, "deviceDescriptorHandle", object->GetKey(),
                     key)
VISION_STRING_GETTER(VISION_ModuleDescriptor_GetID, MODULE_DESCRIPTOR, "moduleDescriptorHandle", object->GetID(), id)
VISION_VALUE_GETTER(VISION_DeviceDescriptor_GetAccessStatus, DEVICE_DESCRIPTOR, "deviceDescriptorHandle", int32_t,
                    object->GetAccessStatus(), accessStatus)
VISION_VALUE_GETTER(VISION_DeviceDescriptor_GetTimestampTickFrequency, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                    uint64_t, object->GetTimestampTickFrequency(), timestampTickFrequency)

VISION_RETURN_CODE VISION_DeviceDescriptor_GetInfo(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                   int32_t infoCommand, int32_t* infoDataType, void* info,
                                                   size_t* infoSize) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

namespace {
std::int32_t CopyIsOpenable(VISION_DEVICE_DESCRIPTOR* handle, std::int32_t accessType, int8_t* isAccessTypeAvailable) {
  return With<DeviceDescriptor>(handle, "deviceDescriptorHandle", [&](const auto& object) {
    return CopyOutValue<int8_t>(object->GetIsOpenable(accessType) ? 1 : 0, isAccessTypeAvailable,
                                "isAccessTypeAvailable");
  });
}
}  // namespace

VISION_RETURN_CODE VISION_DeviceDescriptor_GetIsOpenable(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                         int32_t accessType, int8_t* isAccessTypeAvailable) {
  return CopyIsOpenable(deviceDescriptorHandle, accessType, isAccessTypeAvailable);
}

// Answers for read-only access, as the callers of this name rely on.
VISION_RETURN_CODE VISION_DeviceDescriptor_GetIsOpenableExclusive(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                                  int8_t* isAccessTypeAvailable) {
  return CopyIsOpenable(deviceDescriptorHandle, GenTL::DEVICE_ACCESS_READONLY, isAccessTypeAvailable);
}

VISION_RETURN_CODE VISION_DeviceDescriptor_GetParentInterface(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                              VISION_INTERFACE** interfaceHandle) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& object) {
    if (interfaceHandle == nullptr) return StoreNullPointer("interfaceHandle");
    *interfaceHandle = InstanceManager::HandleOf<Interface>(object->GetParentInterface());
    return 0;
  });
}

VISION_RETURN_CODE VISION_DeviceDescriptor_ToModuleDescriptor(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                              VISION_MODULE_DESCRIPTOR** moduleDescriptorHandle) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& object) {
    if (moduleDescriptorHandle == nullptr) return StoreNullPointer("moduleDescriptorHandle");
    const auto owner = object->GetParentInterface();
    *moduleDescriptorHandle = InstanceManager::Get().Register<ModuleDescriptor>(
        std::shared_ptr<ModuleDescriptor>(object, static_cast<ModuleDescriptor*>(object.get())), owner);
    return 0;
  });
}

}  // namespace vision::api

namespace vision::api {

using namespace vision::internal;

using DEVICEClass = Device;

VISION_RETURN_CODE VISION_DeviceDescriptor_OpenDevice(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                      int32_t accessType, VISION_DEVICE** deviceHandle) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& object) {
    if (deviceHandle == nullptr) return StoreNullPointer("deviceHandle");
    *deviceHandle = InstanceManager::Get().Register<Device>(object->OpenDevice(accessType));
    return 0;
  });
}

VISION_RETURN_CODE VISION_Device_Destruct(VISION_DEVICE* deviceHandle) {
  return WithdrawAndClose<Device>(deviceHandle, "deviceHandle");
}

VISION_STRING_GETTER(VISION_Device_GetID, DEVICE, "deviceHandle", object->GetID(), id)
VISION_STRING_GETTER(VISION_Device_GetKey, DEVICE, "deviceHandle", object->GetKey(), key)
VISION_STRING_GETTER(VISION_Device_GetVendorName, DEVICE, "deviceHandle", object->GetString(GenTL::DEVICE_INFO_VENDOR),
                     vendorName)
VISION_STRING_GETTER(VISION_Device_GetModelName, DEVICE, "deviceHandle", object->GetString(GenTL::DEVICE_INFO_MODEL),
                     modelName)
VISION_STRING_GETTER(VISION_Device_GetTLType, DEVICE, "deviceHandle", object->GetString(GenTL::DEVICE_INFO_TLTYPE),
                     tlType)
VISION_STRING_GETTER(VISION_Device_GetDisplayName, DEVICE, "deviceHandle",
                     object->GetString(GenTL::DEVICE_INFO_DISPLAYNAME), displayName)
VISION_STRING_GETTER(VISION_Device_GetUserDefinedName, DEVICE, "deviceHandle",
                     object->GetString(GenTL::DEVICE_INFO_USER_DEFINED_NAME), userDefinedName)
VISION_STRING_GETTER(VISION_Device_GetSerialNumber, DEVICE, "deviceHandle",
                     object->GetString(GenTL::DEVICE_INFO_SERIAL_NUMBER), serialNumber)
VISION_STRING_GETTER(VISION_Device_GetVersion, DEVICE, "deviceHandle", object->GetString(GenTL::DEVICE_INFO_VERSION),
                     version)
VISION_VALUE_GETTER(VISION_Device_GetAccessStatus, DEVICE, "deviceHandle", int32_t, object->GetAccessStatus(),
                    accessStatus)
VISION_VALUE_GETTER(VISION_Device_GetTimestampTickFrequency, DEVICE, "deviceHandle", uint64_t,
                    object->GetTimestampTickFrequency(), timestampTickFrequency)

VISION_RETURN_CODE VISION_Device_GetInfo(VISION_DEVICE* deviceHandle, int32_t infoCommand, int32_t* infoDataType,
                                         void* info, size_t* infoSize) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& object) {
    return CopyInfo(*object, infoCommand, infoDataType, info, infoSize);
  });
}

VISION_RETURN_CODE VISION_Device_GetParentInterface(VISION_DEVICE* deviceHandle, VISION_INTERFACE** interfaceHandle) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& object) {
    if (interfaceHandle == nullptr) return StoreNullPointer("interfaceHandle");
    *interfaceHandle = InstanceManager::HandleOf<Interface>(object->GetParentInterface());
    return 0;
  });
}

VISION_RETURN_CODE VISION_Device_GetRemoteDevice(VISION_DEVICE* deviceHandle,
                                                 VISION_REMOTE_DEVICE** remoteDeviceHandle) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& object) {
    if (remoteDeviceHandle == nullptr) return StoreNullPointer("remoteDeviceHandle");
    *remoteDeviceHandle = InstanceManager::Get().Register<RemoteDevice>(object->GetRemoteDevice());
    return 0;
  });
}

VISION_RETURN_CODE VISION_Device_ToModule(VISION_DEVICE* deviceHandle, VISION_MODULE** moduleHandle) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& object) {
    return RegisterView<Module>(object, object->GetParentInterface(), moduleHandle, "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_Device_ToEventSupportingModule(VISION_DEVICE* deviceHandle,
                                                         VISION_EVENT_SUPPORTING_MODULE** eventSupportingModuleHandle) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& object) {
    return RegisterView<EventSupportingModule>(object, object->GetParentInterface(), eventSupportingModuleHandle,
                                               "eventSupportingModuleHandle");
  });
}

VISION_RETURN_CODE VISION_RemoteDevice_ToModule(VISION_REMOTE_DEVICE* remoteDeviceHandle,
                                                VISION_MODULE** moduleHandle) {
  return With<RemoteDevice>(remoteDeviceHandle, "remoteDeviceHandle", [&](const auto& object) {
    return RegisterView<Module>(object, object->GetLocalDevice()->GetParentInterface(), moduleHandle,
                                "moduleHandle");
  });
}

VISION_RETURN_CODE VISION_RemoteDevice_GetLocalDevice(VISION_REMOTE_DEVICE* remoteDeviceHandle,
                                                      VISION_DEVICE** deviceHandle) {
  return With<RemoteDevice>(remoteDeviceHandle, "remoteDeviceHandle", [&](const auto& object) {
    if (deviceHandle == nullptr) return StoreNullPointer("deviceHandle");
    *deviceHandle = InstanceManager::HandleOf<Device>(object->GetLocalDevice());
    return 0;
  });
}

}  // namespace vision::api
