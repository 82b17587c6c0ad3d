// Factory-data functions. The five camera-parameter functions take
// bSynchronized like the others but do not pass it on: their operations have none.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_EST_Set3x4MatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_Set3x4MatrixEx", "===== CAM_EST_Set3x4MatrixEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIP3x4Matrix(bSynchronized, matrix) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_Get3x4MatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_Get3x4MatrixEx", "===== CAM_EST_Get3x4MatrixEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIP3x4Matrix(bSynchronized, matrix) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetChromaKeyMatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetChromaKeyMatrixEx", "===== CAM_EST_SetChromaKeyMatrixEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPChromaKeyMatrix(bSynchronized, matrix) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetChromaKeyMatrixEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetChromaKeyMatrixEx", "===== CAM_EST_GetChromaKeyMatrixEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPChromaKeyMatrix(bSynchronized, matrix) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetSharpnessEffectEx(CAM_HANDLE handle, int bSynchronized, double effect) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetSharpnessEffectEx", "===== CAM_EST_SetSharpnessEffectEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPSharpnessEffect(bSynchronized, effect) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetSharpnessEffectEx(CAM_HANDLE handle, int bSynchronized, double* effect) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetSharpnessEffectEx", "===== CAM_EST_GetSharpnessEffectEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPSharpnessEffect(bSynchronized, effect) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetEepromDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetEepromDataEx", "===== CAM_EST_SetEepromDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEepromData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetEepromDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetEepromDataEx", "===== CAM_EST_GetEepromDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEepromData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetEepromDataAllEx(CAM_HANDLE handle, int bSynchronized, uint16_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetEepromDataAllEx", "===== CAM_EST_SetEepromDataAllEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEepromDataAll(bSynchronized, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetEepromDataAllEx(CAM_HANDLE handle, int bSynchronized, uint16_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetEepromDataAllEx", "===== CAM_EST_GetEepromDataAllEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEepromDataAll(bSynchronized, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetMemoryDataEx", "===== CAM_EST_SetMemoryDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetMemoryData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetMemoryDataEx", "===== CAM_EST_GetMemoryDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetMemoryData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetCameraDebugRegEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetCameraDebugRegEx", "===== CAM_EST_SetCameraDebugRegEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCameraDebugReg(bSynchronized, reg, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetCameraDebugRegEx(CAM_HANDLE handle, int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetCameraDebugRegEx", "===== CAM_EST_GetCameraDebugRegEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCameraDebugReg(bSynchronized, reg, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetCameraEx2(CAM_HANDLE handle, int /*bSynchronized: the operation has none*/, uint32_t parameterId, uint16_t* data, int32_t length, uint16_t extra) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetCameraEx2", "===== CAM_EST_SetCameraEx2 =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCameraParam(parameterId, data, length, extra) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetCameraEx(CAM_HANDLE handle, int /*bSynchronized: the operation has none*/, uint32_t parameterId, uint16_t* data, int32_t length) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetCameraEx", "===== CAM_EST_SetCameraEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCameraParam(parameterId, data, length) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetCameraEx2(CAM_HANDLE handle, int /*bSynchronized: the operation has none*/, uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t extra) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetCameraEx2", "===== CAM_EST_GetCameraEx2 =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCameraParam(parameterId, data, length, extra) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetCameraEx(CAM_HANDLE handle, int /*bSynchronized: the operation has none*/, uint32_t parameterId, uint16_t* data, int32_t* length) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetCameraEx", "===== CAM_EST_GetCameraEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCameraParam(parameterId, data, length) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetInternalParameterEx(CAM_HANDLE handle, int /*bSynchronized: the operation has none*/, int32_t type, int32_t* value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetInternalParameterEx", "===== CAM_EST_GetInternalParameterEx Type:%d =====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetInternalParam(type, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_UpdateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_UPDATE_DATA* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_UpdateEx", "===== CAM_EST_UpdateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->Update(bSynchronized, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetFWMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetFWMemoryDataEx", "===== CAM_EST_GetFWMemoryDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetFWMemoryData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetFWCPUMemoryDataEx(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetFWCPUMemoryDataEx", "===== CAM_EST_GetFWCPUMemoryDataEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetFWCPUMemoryData(bSynchronized, address, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetBehaviorModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t data) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetBehaviorModeEx", "===== CAM_EST_SetBehaviorModeEx Mode:%d Data:%d=====\n", static_cast<int>(mode), static_cast<int>(data));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetBehaviorMode(bSynchronized, mode, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetInstructCamera(CAM_HANDLE handle, int bSynchronized, int32_t instruction) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetInstructCamera", "===== CAM_EST_SetInstructCamera =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetInstructCamera(bSynchronized, instruction) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetCameraRegisterEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REGISTER_EX reg, uint16_t address, uint32_t value) try {
  SENCOR_TRACE(L"CAM_EST_SetCameraRegisterEx", "===== CAM_EST_SetCameraRegisterEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCameraRegister(bSynchronized, reg, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetCameraRegisterEx(CAM_HANDLE handle, int bSynchronized, tagCAM_REGISTER_EX reg, uint16_t address, uint32_t* value) try {
  SENCOR_TRACE(L"CAM_EST_GetCameraRegisterEx", "===== CAM_EST_GetCameraRegisterEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCameraRegister(bSynchronized, reg, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetWDRState(CAM_HANDLE handle, int bSynchronized, int* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetWDRState", "===== CAM_EST_GetWDRState =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWDRState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetShadingImageSize(CAM_HANDLE handle, int bSynchronized, int32_t* size) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetShadingImageSize", "===== CAM_EST_GetShadingImageSize =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetShadingImageSize(bSynchronized, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_CreateBlackShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_CreateBlackShadingCorrectionData", "===== CAM_EST_CreateBlackShadingCorrectionData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->CreateBlackShadingCorrectionData(bSynchronized, exposureTime, image) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_CreateWhiteShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* exposureTime, void* image, void* blackData) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_CreateWhiteShadingCorrectionData", "===== CAM_EST_CreateWhiteShadingCorrectionData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->CreateWhiteShadingCorrectionData(bSynchronized, exposureTime, image, blackData) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_ApplyShadingCorrectionData(CAM_HANDLE handle, int bSynchronized, void* blackData, void* whiteData) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_ApplyShadingCorrectionData", "===== CAM_EST_ApplyShadingCorrectionData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ApplyShadingCorrectionData(bSynchronized, blackData, whiteData) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetAFEData(CAM_HANDLE handle, int bSynchronized, uint16_t address, uint32_t value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetAFEData", "===== CAM_EST_SetAFEData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetAFEData(bSynchronized, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetAFEData2(CAM_HANDLE handle, int bSynchronized, uint16_t address, uint32_t value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_SetAFEData2", "===== CAM_EST_SetAFEData2 =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetAFEData2(bSynchronized, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetFlsData(CAM_HANDLE handle, int bSynchronized, uint32_t address, uint16_t* value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetFlsData", "===== CAM_EST_GetFlsData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetFlsData(bSynchronized, address, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetCameraData(CAM_HANDLE handle, int bSynchronized, uint32_t id, const uint32_t* selector, const void* data, uint32_t size, uint32_t* result) try {
  SENCOR_TRACE(L"CAM_EST_SetCameraData", "===== CAM_EST_SetCameraData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetCameraData(bSynchronized, id, selector, data, size, result) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetCameraData(CAM_HANDLE handle, int bSynchronized, uint32_t id, const uint32_t* selector, void* data, uint32_t* size, uint32_t* result) try {
  SENCOR_TRACE(L"CAM_EST_GetCameraData", "===== CAM_EST_GetCameraData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetCameraData(bSynchronized, id, selector, data, size, result) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_SetPixelDefectData(CAM_HANDLE handle, int bSynchronized, uint32_t value1, uint32_t value2, uint32_t count, const void* data) try {
  SENCOR_TRACE(L"CAM_EST_SetPixelDefectData", "===== CAM_EST_SetPixelDefectData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetPixelDefectData(bSynchronized, value1, value2, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetPixelDefectData(CAM_HANDLE handle, int bSynchronized, uint32_t value1, uint32_t value2, uint32_t* count, void* data) try {
  SENCOR_TRACE(L"CAM_EST_GetPixelDefectData", "===== CAM_EST_GetPixelDefectData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetPixelDefectData(bSynchronized, value1, value2, count, data) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
