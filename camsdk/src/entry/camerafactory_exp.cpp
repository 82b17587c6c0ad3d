// Exposure (CAM_EXP_*) and auto exposure (CAM_AE_*, which reach the EXP operations).
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_EXP_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetModeEx", "===== CAM_EXP_SetModeEx ExpMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetModeEx", "===== CAM_EXP_GetModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetAeShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed) try {
  SENCOR_COVER();
  if (speed != nullptr)
    SENCOR_TRACE(L"CAM_EXP_SetAeShutterSpeedEx", "===== CAM_EXP_SetAeShutterSpeedEx %d/%d =====\n", static_cast<int>(speed->numerator), static_cast<int>(speed->denominator));
  else
    SENCOR_TRACE(L"CAM_EXP_SetAeShutterSpeedEx", "===== CAM_EXP_SetAeShutterSpeedEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAeShutterSpeed(bSynchronized, speed) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetAeShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetAeShutterSpeedEx", "===== CAM_EXP_GetAeShutterSpeedEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeShutterSpeed(bSynchronized, speed) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetManualShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed) try {
  SENCOR_COVER();
  if (speed != nullptr)
    SENCOR_TRACE(L"CAM_EXP_SetManualShutterSpeedEx", "===== CAM_EXP_SetManualShutterSpeedEx %d/%d =====\n", static_cast<int>(speed->numerator), static_cast<int>(speed->denominator));
  else
    SENCOR_TRACE(L"CAM_EXP_SetManualShutterSpeedEx", "===== CAM_EXP_SetManualShutterSpeedEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPManualShutterSpeed(bSynchronized, speed) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetManualShutterSpeedEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* speed) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetManualShutterSpeedEx", "===== CAM_EXP_GetManualShutterSpeedEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPManualShutterSpeed(bSynchronized, speed) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetIsoEx(CAM_HANDLE handle, int bSynchronized, int32_t iso) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetIsoEx", "===== CAM_EXP_SetIsoEx ISO:%d =====\n", static_cast<int>(iso));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPIso(bSynchronized, iso) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetIsoEx(CAM_HANDLE handle, int bSynchronized, int32_t* iso) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetIsoEx", "===== CAM_EXP_GetIsoEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPIso(bSynchronized, iso) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetOneTimeAEConditionsEx(CAM_HANDLE handle, int bSynchronized, int32_t count, int32_t timeout) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetOneTimeAEConditionsEx", "===== CAM_EXP_SetOneTimeAEConditionsEx Count:%d Timeout:%d =====\n", static_cast<int>(count), static_cast<int>(timeout));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPOneTimeAEConditions(bSynchronized, count, timeout) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetOneTimeAEConditionsEx(CAM_HANDLE handle, int bSynchronized, int32_t* count, int32_t* timeout) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetOneTimeAEConditionsEx", "===== CAM_EXP_GetOneTimeAEConditionsEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPOneTimeAEConditions(bSynchronized, count, timeout) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetIsoGainEx(CAM_HANDLE handle, int bSynchronized, int32_t vgaGain, int32_t cdsGain) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetIsoGainEx", "===== CAM_EXP_SetIsoGainEx VGAGain:%d CDSGain:%d =====\n", static_cast<int>(vgaGain), static_cast<int>(cdsGain));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPIsoGain(bSynchronized, vgaGain, cdsGain) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetIsoGainEx(CAM_HANDLE handle, int bSynchronized, int32_t* vgaGain, int32_t* cdsGain) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetIsoGainEx", "===== CAM_EXP_GetIsoGainEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPIsoGain(bSynchronized, vgaGain, cdsGain) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetGainedExposureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetGainedExposureModeEx", "===== CAM_EXP_SetGainedExposureModeEx GainExpMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPGainedExposureMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetGainedExposureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetGainedExposureModeEx", "===== CAM_EXP_GetGainedExposureModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPGainedExposureMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetCCDSensitivityModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_CCD_SENSITIVITY_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetCCDSensitivityModeEx", "===== CAM_EXP_SetCCDSensitivityModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPCCDSensitivityMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetCCDSensitivityModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_EXP_CCD_SENSITIVITY_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetCCDSensitivityModeEx", "===== CAM_EXP_GetCCDSensitivityModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPCCDSensitivityMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetRealExposureLimitEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* limit) try {
  SENCOR_COVER();
  if (limit != nullptr)
    SENCOR_TRACE(L"CAM_EXP_SetRealExposureLimitEx", "===== CAM_EXP_SetRealExposureLimitEx %d/%d =====\n", static_cast<int>(limit->numerator), static_cast<int>(limit->denominator));
  else
    SENCOR_TRACE(L"CAM_EXP_SetRealExposureLimitEx", "===== CAM_EXP_SetRealExposureLimitEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPRealExposureLimit(bSynchronized, limit) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetRealExposureLimitEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RATIONAL* limit) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetRealExposureLimitEx", "===== CAM_EXP_GetRealExposureLimitEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPRealExposureLimit(bSynchronized, limit) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_SetExposureRotation(CAM_HANDLE handle, int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_SetExposureRotation", "===== CAM_EXP_SetExposureRotation Count:%d =====\n", static_cast<int>(count));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetExposureRotation(bSynchronized, count, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EXP_GetExposureRotation(CAM_HANDLE handle, int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EXP_GetExposureRotation", "===== CAM_EXP_GetExposureRotation =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetExposureRotation(bSynchronized, count, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetAdjustmentEx(CAM_HANDLE handle, int bSynchronized, int32_t coefficient) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetAdjustmentEx", "===== CAM_AE_SetAdjustmentEx Coefficient:%d =====\n", static_cast<int>(coefficient));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAdjustment(bSynchronized, coefficient) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetAdjustmentEx(CAM_HANDLE handle, int bSynchronized, int32_t* coefficient) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetAdjustmentEx", "===== CAM_AE_GetAdjustmentEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAdjustment(bSynchronized, coefficient) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_RegisterEvaluateFunctionEx(CAM_HANDLE handle, int bSynchronized, CAM_AE_EVALUATE_FUNCTION function, void* userValue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_RegisterEvaluateFunctionEx", "===== CAM_AE_RegisterEvaluateFunctionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->RegisterEXPAeEvaluateFunction(bSynchronized, function, userValue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_AE_SetRegionEx", "===== CAM_AE_SetRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_AE_SetRegionEx", "===== CAM_AE_SetRegionEx( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAeRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetRegionEx", "===== CAM_AE_GetRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetLockEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_LOCK_STATE state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetLockEx", "===== CAM_AE_SetLockEx : %d =====\n", static_cast<int>(state));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAeLock(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetLockEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_LOCK_STATE* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetLockEx", "===== CAM_AE_GetLockEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeLock(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetTargetValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t target) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetTargetValueEx", "===== CAM_AE_SetTargetValueEx TargetValue:%d =====\n", static_cast<int>(target));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPTargetValue(bSynchronized, target) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetTargetValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t* target) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetTargetValueEx", "===== CAM_AE_GetTargetValueEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPTargetValue(bSynchronized, target) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetExposedStatusEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_STATUS* status) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetExposedStatusEx", "===== CAM_AE_GetExposedStatusEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPExposedStatus(bSynchronized, status) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_StopOneTimeEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_StopOneTimeEx", "===== CAM_AE_StopOneTimeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopExpOneTime(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetAeValueEx(CAM_HANDLE handle, int bSynchronized, uint32_t* value) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetAeValueEx", "===== CAM_AE_GetAeValueEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeValue(bSynchronized, value) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_AvePixelsEx", "===== CAM_AE_AvePixelsEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->AveEXPAePixels(bSynchronized, average) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetModeEx", "===== CAM_AE_SetModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetAeMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetModeEx", "===== CAM_AE_GetModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetAeMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetHistRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_AE_SetHistRegionEx", "===== CAM_AE_SetHistRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_AE_SetHistRegionEx", "===== CAM_AE_SetHistRegionEx( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAeHistRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetHistRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetHistRegionEx", "===== CAM_AE_GetHistRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeHistRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetHistCoef(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetHistCoef", "===== CAM_AE_SetHistCoef R:%f G:%f B:%f =====\n", red, green, blue);
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPAeHistCoef(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetHistCoef(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetHistCoef", "===== CAM_AE_GetHistCoef =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetEXPAeHistCoef(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetSFL2Param(CAM_HANDLE handle, int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetSFL2Param", "===== CAM_AE_SetSFL2Param Mode%d Threshold:%f Allowble:%f =====\n", static_cast<int>(mode), threshold, allowable);
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetEXPSFL2Param(bSynchronized, mode, threshold, allowable) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_SetAutoAETargetValueMode(CAM_HANDLE handle, int bSynchronized, int32_t mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_SetAutoAETargetValueMode", "===== CAM_AE_SetAutoAETargetValueMode Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetAutoAETargetValueMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_AE_GetAutoAETargetValueMode(CAM_HANDLE handle, int bSynchronized, int32_t* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_AE_GetAutoAETargetValueMode", "===== CAM_AE_GetAutoAETargetValueMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetAutoAETargetValueMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
