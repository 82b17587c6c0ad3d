// Bodies of the device descriptor's information-monitoring exports.

#include <cstdint>
#include <memory>
#include <vector>

#include "bodies.h"
#include "copy_out.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "moduletree/interface.h"

namespace vision::internal {
namespace {

// Calls the C callback with the changed roles as one array.
struct InformationChangedCallbackAdapter {
  VISION_INFORMATION_CHANGED_CALLBACK callback;
  void* context;
  void operator()(const std::vector<int>& roles) const {
    const std::vector<std::int32_t> changed(roles.begin(), roles.end());
    callback(changed.data(), changed.size(), context);
  }
};

}  // namespace
}  // namespace vision::internal

namespace vision::api {

using namespace vision::internal;

using DEVICE_DESCRIPTORClass = DeviceDescriptor;

VISION_RETURN_CODE VISION_DeviceDescriptor_AddInformationRoleToMonitoring(
    VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle, int32_t informationRole) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
    descriptor->AddInformationRoleToMonitoring(informationRole);
    return 0;
  });
}

VISION_RETURN_CODE VISION_DeviceDescriptor_RemoveInformationRoleFromMonitoring(
    VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle, int32_t informationRole) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
    descriptor->RemoveInformationRoleFromMonitoring(informationRole);
    return 0;
  });
}

VISION_RETURN_CODE VISION_DeviceDescriptor_IsInformationRoleMonitored(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                                       int32_t informationRole,
                                                                       int8_t* isInformationRoleMonitored) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
    return CopyOutValue<int8_t>(descriptor->IsInformationRoleMonitored(informationRole), isInformationRoleMonitored,
                                "isInformationRoleMonitored");
  });
}

VISION_VALUE_GETTER(VISION_DeviceDescriptor_GetMonitoringUpdateInterval, DEVICE_DESCRIPTOR, "deviceDescriptorHandle",
                    size_t, object->GetMonitoringUpdateInterval(), monitoringUpdateInterval_ms)

VISION_RETURN_CODE VISION_DeviceDescriptor_SetMonitoringUpdateInterval(VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                                                                       size_t monitoringUpdateInterval_ms) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
    descriptor->SetMonitoringUpdateInterval(monitoringUpdateInterval_ms);
    return 0;
  });
}

VISION_RETURN_CODE VISION_DeviceDescriptor_RegisterInformationChangedCallback(
    VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle, VISION_INFORMATION_CHANGED_CALLBACK callback, void* context,
    VISION_CALLBACK_HANDLE* callbackHandle) {
  return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
    if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
    if (callback == nullptr) return StoreNullPointer("callback");
    auto* handle = static_cast<VISION_CALLBACK_HANDLE>(
        descriptor->RegisterInformationChangedCallback(InformationChangedCallbackAdapter{callback, context}));
    // The registry shares the descriptor while the callback is registered.
    try {
      InstanceManager::Get().Register<InformationChangedCallback>(descriptor, handle);
    } catch (...) {
      descriptor->UnregisterInformationChangedCallback(handle);
      throw;
    }
    *callbackHandle = handle;
    return 0;
  });
}

VISION_RETURN_CODE VISION_DeviceDescriptor_UnregisterInformationChangedCallback(VISION_DEVICE_DESCRIPTOR*,
                                                                               VISION_CALLBACK_HANDLE callbackHandle) {
  auto& registries = InstanceManager::Get();
  const auto descriptor = registries.Find<InformationChangedCallback>(callbackHandle);
  if (!descriptor) return Invalid("callbackHandle");
  descriptor->UnregisterInformationChangedCallback(callbackHandle);
  registries.Remove<InformationChangedCallback>(callbackHandle);
  return 0;
}

}  // namespace vision::api
