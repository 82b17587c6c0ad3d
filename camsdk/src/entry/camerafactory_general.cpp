// General camera functions and the application callback: each forwards to one
// operation of the current camera.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "core/appcallback.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_InitCameraEx(CAM_HANDLE handle, int bSynchronized, void* reserved) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_InitCameraEx", "===== CAM_InitCameraEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  if (camera == nullptr) return 0;
  // A start-up ends and restarts the camera's threads, one of which is
  // running this very callback: refused for every family, as a delete is.
  if (IsInsideCallbackOf(camera)) {
    SENCOR_TRACE(L"CAM_InitCameraEx", "CAM_InitCameraEx End(Error:called from the camera's own callback).\n");
    return refuseBeforeCamera(camera, kCAM_API_CALLED_IN_INVALID_STATE);
  }
  return camera->InitCamera(bSynchronized, reserved);
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_OnRegisteredCallbackEx(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_OnRegisteredCallbackEx", "===== CAM_OnRegisteredCallbackEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->OnRegisteredCallback(id, wParam, lParam, error) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_RegisterCallbackEx(CAM_HANDLE handle, CAM_CALLBACK callback, void* userData) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_RegisterCallbackEx", "===== CAM_RegisterCallbackEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->RegisterCallback(callback, userData) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetRegisteredCallbackEx(CAM_HANDLE handle, CAM_CALLBACK* callback, void** userData) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetRegisteredCallbackEx", "===== CAM_GetRegisteredCallbackEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRegisteredCallback(callback, userData) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetVersionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, char* text) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetVersionEx", "===== CAM_GetVersionEx DeviceId:%d =====\n", static_cast<int>(device));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetVersion(bSynchronized, device, text) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetTimeoutEx(CAM_HANDLE handle, int bSynchronized, uint32_t timeout) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetTimeoutEx", "===== CAM_SetTimeoutEx Time = %d =====\n", static_cast<int>(timeout));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetTimeout(bSynchronized, timeout) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetTimeoutEx(CAM_HANDLE handle, int bSynchronized, uint32_t* timeout) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetTimeoutEx", "===== CAM_GetTimeoutEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetTimeout(bSynchronized, timeout) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetLightPathShutterStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LIGHTPATH_SHUTTER_STATE state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetLightPathShutterStateEx", "===== CAM_SetLightPathShutterStateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLightPathShutterState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetLightPathShutterStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LIGHTPATH_SHUTTER_STATE* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetLightPathShutterStateEx", "===== CAM_GetLightPathShutterStateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLightPathShutterState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetSerialNumberEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, const char* serial) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetSerialNumberEx", "===== CAM_SetSerialNumberEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSerialNumber(bSynchronized, device, serial) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetSerialNumberEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_ID device, char* serial) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetSerialNumberEx", "===== CAM_GetSerialNumberEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSerialNumber(bSynchronized, device, serial) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetPowerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_POWER_STATE state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetPowerStateEx", "===== CAM_SetPowerStateEx State:%d =====\n", static_cast<int>(state));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetPowerState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetPowerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_POWER_STATE* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetPowerStateEx", "===== CAM_GetPowerStateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetPowerState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetCCDTemperatureEx(CAM_HANDLE handle, int bSynchronized, double* temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetCCDTemperatureEx", "===== CAM_GetCCDTemperatureEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCCDTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetOutSideTemperatureEx(CAM_HANDLE handle, int bSynchronized, double* temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetOutSideTemperatureEx", "===== CAM_GetOutSideTemperatureEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetOutSideTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetCCDTargetTemperatureEx(CAM_HANDLE handle, int bSynchronized, int32_t temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetCCDTargetTemperatureEx", "===== CAM_SetCCDTargetTemperatureEx Temperture:%d =====\n", static_cast<int>(temperature));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCCDTargetTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetCCDTargetTemperatureEx(CAM_HANDLE handle, int bSynchronized, int32_t* temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetCCDTargetTemperatureEx", "===== CAM_GetCCDTargetTemperatureEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCCDTargetTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetExternalTriggerConditionEx(CAM_HANDLE handle, int bSynchronized, int inputEnable, int inputPolarity, double outputOpenDelay, int outputEnable, int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE outputLiveMode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetExternalTriggerConditionEx", "===== CAM_SetExternalTriggerConditionEx InputEnable:%d InputPolarity:%d OutputOpenDelay:%f OutputEnable:%d OutputPolarity:%d OutputLiveMode:%d=====\n", static_cast<int>(inputEnable), static_cast<int>(inputPolarity), outputOpenDelay, static_cast<int>(outputEnable), static_cast<int>(outputPolarity), static_cast<int>(outputLiveMode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetExternalTriggerCondition(bSynchronized, inputEnable, inputPolarity, outputOpenDelay, outputEnable, outputPolarity, outputLiveMode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetExternalTriggerConditionEx(CAM_HANDLE handle, int bSynchronized, int* inputEnable, int* inputPolarity, double* outputOpenDelay, int* outputEnable, int* outputPolarity, tagCAM_EXT_TRG_LIVE_MODE* outputLiveMode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetExternalTriggerConditionEx", "===== CAM_GetExternalTriggerConditionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetExternalTriggerCondition(bSynchronized, inputEnable, inputPolarity, outputOpenDelay, outputEnable, outputPolarity, outputLiveMode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetExternalTriggerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetExternalTriggerStateEx", "===== CAM_SetExternalTriggerStateEx State:%d =====\n", static_cast<int>(state));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetExternalTriggerState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetExternalTriggerStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetExternalTriggerStateEx", "===== CAM_GetExternalTriggerStateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetExternalTriggerState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetVirtualNameEx(CAM_HANDLE handle, int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetVirtualNameEx", "===== CAM_GetVirtualNameEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetVirtualCameraName(bSynchronized, name, size, level) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_TEMPERATURE_TYPE_EX type, double* temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetTemperatureEx", "===== CAM_GetTemperatureEx Type:%d =====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetTemperature(bSynchronized, type, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetLightPathShutterCounterEx(CAM_HANDLE handle, int bSynchronized, uint32_t* count) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetLightPathShutterCounterEx", "===== CAM_GetLightPathShutterCounterEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLightPathShutterCounter(bSynchronized, count) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetImageInformation(CAM_HANDLE handle, int bSynchronized, CAM_IMAGE_INFO* info) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetImageInformation", "===== CAM_GetImageInformation =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetImageInformation(bSynchronized, info) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetImagerPixelSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height, double* pixelWidth, double* pixelHeight) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetImagerPixelSizeEx", "===== CAM_GetImagerPixelSizeEx Width:%d Height:%d =====\n", static_cast<int>(width), static_cast<int>(height));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetImagerPixelSize(bSynchronized, width, height, pixelWidth, pixelHeight) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetRandomTriggerCondition(CAM_HANDLE handle, int bSynchronized, int triggerType, int polarity) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetRandomTriggerCondition", "===== CAM_SetRandomTriggerCondition TriggerType:%d Polarity:%d =====\n", static_cast<int>(triggerType), static_cast<int>(polarity));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetRandomTriggerCondition(bSynchronized, triggerType, polarity) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetRandomTriggerCondition(CAM_HANDLE handle, int bSynchronized, int* triggerType, int* polarity) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetRandomTriggerCondition", "===== CAM_GetRandomTriggerCondition =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetRandomTriggerCondition(bSynchronized, triggerType, polarity) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetImageInformation2(CAM_HANDLE handle, int bSynchronized, void* info1, void* info2) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetImageInformation2", "===== CAM_GetImageInformation2 =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetImageInformation2(bSynchronized, info1, info2) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetDetectAndSetPixelDefectsDone(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetDetectAndSetPixelDefectsDone", "===== CAM_SetDetectAndSetPixelDefectsDone =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetDetectAndSetPixelDefectsDone(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SetDevicePartsState(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t state) try {
  SENCOR_TRACE(L"CAM_SetDevicePartsState", "===== CAM_SetDevicePartsState Parts ID:%d State:%d =====\n", static_cast<int>(part), static_cast<int>(state));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetDevicePartsState(bSynchronized, part, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetDevicePartsState(CAM_HANDLE handle, int bSynchronized, tagCAM_DEVICE_PARTS_STATE part, uint32_t* state) try {
  SENCOR_TRACE(L"CAM_GetDevicePartsState", "===== CAM_GetDevicePartsState Parts ID:%d =====\n", static_cast<int>(part));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetDevicePartsState(bSynchronized, part, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetLogData(CAM_HANDLE handle, int bSynchronized, tagCAM_OUTPUT_LOG_ID log, void* buffer, uint32_t* size) try {
  SENCOR_TRACE(L"CAM_GetLogData", "===== CAM_GetLogData Log ID:%d =====\n", static_cast<int>(log));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLogData(bSynchronized, log, buffer, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
