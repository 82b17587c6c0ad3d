// Bodies of the FirmwareUpdater and FirmwareUpdateInformation exports.

#include <cstdint>
#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "firmware/firmware_update_progress_observer.h"
#include "firmware/firmware_updater.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "moduletree/interface.h"

namespace vision::api {

using namespace vision::internal;

using FIRMWARE_UPDATERClass = FirmwareUpdater;
using FIRMWARE_UPDATE_INFORMATIONClass = FirmwareUpdateInformation;

namespace {

constexpr std::int64_t kDefaultResetTimeout_ms = 60000;

VISION_RETURN_CODE Update(VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle,
                          VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
                          VISION_FIRMWARE_UPDATE_INFORMATION* firmwareUpdateInformationHandle,
                          VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle,
                          std::int64_t resetTimeout_ms) {
  auto& registries = InstanceManager::Get();
  const auto updater = registries.Find<FirmwareUpdater>(firmwareUpdaterHandle);
  const auto descriptor = registries.Find<DeviceDescriptor>(deviceDescriptorHandle);
  const auto information = registries.Find<FirmwareUpdateInformation>(firmwareUpdateInformationHandle);
  // Null or unknown: an update nobody watches.
  const auto observer = registries.Find<FirmwareUpdateProgressObserver>(firmwareUpdateProgressObserverHandle);
  if (!updater) return Invalid("firmwareUpdaterHandle");
  if (!descriptor) return Invalid("deviceDescriptorHandle");
  if (!information) return Invalid("firmwareUpdateInformationHandle");
  updater->UpdateDevice(descriptor, information, observer, resetTimeout_ms);
  return 0;
}

}  // namespace

VISION_RETURN_CODE VISION_FirmwareUpdater_Construct(VISION_FIRMWARE_UPDATER** firmwareUpdaterHandle) {
  if (firmwareUpdaterHandle == nullptr) return StoreNullPointer("firmwareUpdaterHandle");
  *firmwareUpdaterHandle = InstanceManager::Get().Register<FirmwareUpdater>(std::make_shared<FirmwareUpdater>());
  return 0;
}

VISION_RETURN_CODE VISION_FirmwareUpdater_Destruct(VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle) {
  return Withdraw<FirmwareUpdater>(firmwareUpdaterHandle, "firmwareUpdaterHandle");
}

VISION_RETURN_CODE VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(
    VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle, const char* filePath, size_t filePathSize) {
  return With<FirmwareUpdater>(firmwareUpdaterHandle, "firmwareUpdaterHandle", [&](const auto& updater) {
    std::string path;
    if (const auto code = StringIn(filePath, filePathSize, "filePath", path)) return code;
    updater->CollectAllFirmwareUpdateInformation(path);
    return 0;
  });
}

VISION_RETURN_CODE VISION_FirmwareUpdater_CollectFirmwareUpdateInformation(
    VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle, const char* filePath, size_t filePathSize,
    VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle) {
  return With<FirmwareUpdater>(firmwareUpdaterHandle, "firmwareUpdaterHandle", [&](const auto& updater) {
    return With<DeviceDescriptor>(deviceDescriptorHandle, "deviceDescriptorHandle", [&](const auto& descriptor) {
      std::string path;
      if (const auto code = StringIn(filePath, filePathSize, "filePath", path)) return code;
      updater->CollectFirmwareUpdateInformation(path, descriptor);
      return 0;
    });
  });
}

VISION_RETURN_CODE VISION_FirmwareUpdater_GetNumFirmwareUpdateInformation(VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle,
                                                                          size_t* numFirmwareUpdateInformation) {
  return With<FirmwareUpdater>(firmwareUpdaterHandle, "firmwareUpdaterHandle", [&](const auto& updater) {
    if (numFirmwareUpdateInformation == nullptr) return StoreNullPointer("numFirmwareUpdateInformation");
    return CopyOutValue<size_t>(updater->GetFirmwareUpdateInformation().size(), numFirmwareUpdateInformation,
                                "numFirmwareUpdateInformation");
  });
}

VISION_RETURN_CODE VISION_FirmwareUpdater_GetFirmwareUpdateInformation(
    VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle, size_t index,
    VISION_FIRMWARE_UPDATE_INFORMATION** firmwareUpdateInformationHandle) {
  return With<FirmwareUpdater>(firmwareUpdaterHandle, "firmwareUpdaterHandle", [&](const auto& updater) {
    if (firmwareUpdateInformationHandle == nullptr) return StoreNullPointer("firmwareUpdateInformationHandle");
    if (index >= updater->GetFirmwareUpdateInformation().size()) return StoreLastError(12, "index is out of range!");
    const auto list = updater->GetFirmwareUpdateInformation();
    *firmwareUpdateInformationHandle =
        InstanceManager::Get().Register<FirmwareUpdateInformation>(BoundsAt(list, index), updater);
    return 0;
  });
}

VISION_RETURN_CODE VISION_FirmwareUpdater_UpdateDevice(
    VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle, VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
    VISION_FIRMWARE_UPDATE_INFORMATION* firmwareUpdateInformationHandle,
    VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle) {
  return Update(firmwareUpdaterHandle, deviceDescriptorHandle, firmwareUpdateInformationHandle,
                firmwareUpdateProgressObserverHandle, kDefaultResetTimeout_ms);
}

VISION_RETURN_CODE VISION_FirmwareUpdater_UpdateDeviceWithResetTimeout(
    VISION_FIRMWARE_UPDATER* firmwareUpdaterHandle, VISION_DEVICE_DESCRIPTOR* deviceDescriptorHandle,
    VISION_FIRMWARE_UPDATE_INFORMATION* firmwareUpdateInformationHandle,
    VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* firmwareUpdateProgressObserverHandle, uint64_t resetTimeout_ms) {
  return Update(firmwareUpdaterHandle, deviceDescriptorHandle, firmwareUpdateInformationHandle,
                firmwareUpdateProgressObserverHandle, static_cast<std::int64_t>(resetTimeout_ms));
}

#define VISION_INFORMATION_STRING(Export, Operation, valueName)                                               \
  VISION_STRING_GETTER(Export, FIRMWARE_UPDATE_INFORMATION, "firmwareUpdateInformationHandle", object->Operation(), \
                       valueName)
#define VISION_INFORMATION_VALUE(Export, ValueType, Operation, valueName)                                      \
  VISION_VALUE_GETTER(Export, FIRMWARE_UPDATE_INFORMATION, "firmwareUpdateInformationHandle", ValueType,     \
                      object->Operation(), valueName)

VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetDescription, GetDescription, description)
VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetFileName, GetFileName, fileName)
VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetReleaseNotes, GetReleaseNotes, releaseNotes)
VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetReleaseNotesURL, GetReleaseNotesURL, releaseNotesUrl)
VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetVersion, GetVersion, version)
VISION_INFORMATION_STRING(VISION_FirmwareUpdateInformation_GetVersionExtractionPattern, GetVersionExtractionPattern,
                          versionExtractionPattern)
VISION_INFORMATION_VALUE(VISION_FirmwareUpdateInformation_GetIsValid, int8_t, GetIsValid, isValid)
VISION_INFORMATION_VALUE(VISION_FirmwareUpdateInformation_GetSequencerSetPersistence, int32_t,
                         GetSequencerSetPersistence, sequencerSetPersistence)
VISION_INFORMATION_VALUE(VISION_FirmwareUpdateInformation_GetUserSetPersistence, int32_t, GetUserSetPersistence,
                         userSetPersistence)
VISION_INFORMATION_VALUE(VISION_FirmwareUpdateInformation_GetVersionStyle, int32_t, GetVersionStyle, versionStyle)

#undef VISION_INFORMATION_STRING
#undef VISION_INFORMATION_VALUE

}  // namespace vision::api
