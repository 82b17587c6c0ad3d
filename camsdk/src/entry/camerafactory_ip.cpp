// Image processing.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_IP_SetOrientationEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetOrientationEx", "===== CAM_IP_SetOrientationEx Orientation:%d Angle:%d =====\n", static_cast<int>(orientation), static_cast<int>(angle));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPOrientation(bSynchronized, orientation, angle) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetOrientationEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetOrientationEx", "===== CAM_IP_GetOrientationEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPOrientation(bSynchronized, orientation, angle) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetSharpnessEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHARPNESS sharpness) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetSharpnessEx", "===== CAM_IP_SetSharpnessEx Sharpness:%d =====\n", static_cast<int>(sharpness));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPSharpness(bSynchronized, sharpness) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetSharpnessEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetSharpnessEx", "===== CAM_IP_GetSharpnessEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPSharpness(bSynchronized, sharpness) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetColorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetColorEx", "===== CAM_IP_SetColorEx ColorMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPColor(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetColorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetColorEx", "===== CAM_IP_GetColorEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPColor(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetLuminanceLevelEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) try {
  SENCOR_COVER();
  if (level != nullptr)
    SENCOR_TRACE(L"CAM_IP_SetLuminanceLevelEx", "===== CAM_IP_SetLuminanceLevelEx ch:%d InShadow:%d InHilight:%d OutShadow:%d OutHilight:%d Gamma:%f =====\n", static_cast<int>(level->ch), static_cast<int>(level->InShadow), static_cast<int>(level->InHilight), static_cast<int>(level->OutShadow), static_cast<int>(level->OutHilight), level->Gamma);
  else
    SENCOR_TRACE(L"CAM_IP_SetLuminanceLevelEx", "===== CAM_IP_SetLuminanceLevelEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPLuminanceLevel(bSynchronized, level) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetLuminanceLevelEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetLuminanceLevelEx", "===== CAM_IP_GetLuminanceLevelEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPLuminanceLevel(bSynchronized, level) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetContrastModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetContrastModeEx", "===== CAM_IP_SetContrastModeEx ContrastMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPContrastMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetContrastModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetContrastModeEx", "===== CAM_IP_GetContrastModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPContrastMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetLutEx(CAM_HANDLE handle, int bSynchronized, int16_t** tables) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetLutEx", "===== CAM_IP_SetLutEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPLut(bSynchronized, tables) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetLutEx(CAM_HANDLE handle, int bSynchronized, int16_t** tables) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetLutEx", "===== CAM_IP_GetLutEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPLut(bSynchronized, tables) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetProcessEx(CAM_HANDLE handle, int bSynchronized, int32_t process) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetProcessEx", "===== CAM_IP_SetProcessEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPProcess(bSynchronized, process) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetProcessEx(CAM_HANDLE handle, int bSynchronized, int32_t* process) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetProcessEx", "===== CAM_IP_GetProcessEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPProcess(bSynchronized, process) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetNoiseReductionModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetNoiseReductionModeEx", "===== CAM_IP_SetNoiseReductionModeEx NRMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPNoiseReduction(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetNoiseReductionModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetNoiseReductionModeEx", "===== CAM_IP_GetNoiseReductionModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPNoiseReduction(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetDarkImageTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetDarkImageTimesEx", "===== CAM_IP_SetDarkImageTimesEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPDarkImageTimes(bSynchronized, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetDarkImageTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t* times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetDarkImageTimesEx", "===== CAM_IP_GetDarkImageTimesEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPDarkImageTimes(bSynchronized, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetOBClampEx(CAM_HANDLE handle, int bSynchronized, int32_t* level) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetOBClampEx", "===== CAM_IP_GetOBClampEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPOBClamp(bSynchronized, level) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetCustomBWCoefficientEx(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetCustomBWCoefficientEx", "===== CAM_IP_SetCustomBWCoefficientEx R:%f G:%f B:%f =====\n", red, green, blue);
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPCustomBWCoefficient(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetCustomBWCoefficientEx(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetCustomBWCoefficientEx", "===== CAM_IP_GetCustomBWCoefficientEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPCustomBWCoefficient(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetColorSpace(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetColorSpace", "===== CAM_IP_SetColorSpace ColorSpace:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPColorSpace(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetColorSpace(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetColorSpace", "===== CAM_IP_GetColorSpace =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPColorSpace(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetImageTransferModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_TRANSFER_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetImageTransferModeEx", "===== CAM_IP_SetImageTransferModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPImageTransferMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetImageTransferModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_TRANSFER_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetImageTransferModeEx", "===== CAM_IP_GetImageTransferModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPImageTransferMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetAntiHalationMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE mode, int32_t asymmetry, int32_t saturation, int32_t strength) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetAntiHalationMode", "===== CAM_IP_SetAntiHalationMode Mode:%d Asymmetry:%d Saturation:%d Strength:%d =====\n", static_cast<int>(mode), static_cast<int>(asymmetry), static_cast<int>(saturation), static_cast<int>(strength));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetAntiHalationMode(bSynchronized, mode, asymmetry, saturation, strength) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetAntiHalationMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry, int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetAntiHalationMode", "===== CAM_IP_GetAntiHalationMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetAntiHalationMode(bSynchronized, mode, asymmetry, saturation, strength, info) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetDevNoiseReductionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_DEV_NR_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetDevNoiseReductionMode", "===== CAM_IP_SetDevNoiseReductionMode Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetDevNoiseReductionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetDevNoiseReductionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetDevNoiseReductionMode", "===== CAM_IP_GetDevNoiseReductionMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetDevNoiseReductionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetBleachCorrectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetBleachCorrectionMode", "===== CAM_IP_SetBleachCorrectionMode Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetBleachCorrectionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetBleachCorrectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetBleachCorrectionMode", "===== CAM_IP_GetBleachCorrectionMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetBleachCorrectionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_IsAntiHalationAvailable(CAM_HANDLE handle, int bSynchronized, int32_t* available) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_IsAntiHalationAvailable", "===== CAM_IP_IsAntiHalationAvailable =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->IsAntiHalationAvailable(bSynchronized, available) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_IsDevNoiseReductionAvailable(CAM_HANDLE handle, int bSynchronized, int32_t* available) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_IsDevNoiseReductionAvailable", "===== CAM_IP_IsDevNoiseReductionAvailable =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->IsDevNoiseReductionAvailable(bSynchronized, available) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_Set8ColorAdjustmentMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, uint16_t red, uint16_t green, uint16_t blue, uint32_t phy) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_Set8ColorAdjustmentMode", "===== CAM_IP_Set8ColorAdjustmentMode Mode:%d R:%d G:%d B:%d Phy:%d =====\n", static_cast<int>(mode), static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue), static_cast<int>(phy));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->Set8ColorAdjustmentMode(bSynchronized, mode, red, green, blue, phy) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetPixelDefectsMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetPixelDefectsMode", "===== CAM_IP_SetPixelDefectsMode Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPPixelDefectsMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetPixelDefectsMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetPixelDefectsMode", "===== CAM_IP_GetPixelDefectsMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPPixelDefectsMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetShadingDataSize(CAM_HANDLE handle, int bSynchronized, int32_t* size) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetShadingDataSize", "===== CAM_IP_GetShadinDataSize =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPShadingDataSize(bSynchronized, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_CalcShadingData(CAM_HANDLE handle, int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB, void** imagesB, void* output1, void* output2) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_CalcShadingData", "===== CAM_IP_CalcShadingData =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->CalcIPShadingData(bSynchronized, countA, imagesA, countB, imagesB, output1, output2) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetShadingMode(CAM_HANDLE handle, int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetShadingMode", "===== CAM_IP_SetShadinMode Index:%d Mode:%d =====\n", static_cast<int>(index), static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPShadingMode(bSynchronized, index, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetShadingMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_SHADING_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetShadingMode", "===== CAM_IP_GetShadinMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPShadingMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetShadingDataToCamera(CAM_HANDLE handle, int bSynchronized, int32_t index, void* data1, void* data2) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_SetShadingDataToCamera", "===== CAM_IP_SetShadinDataToCamera Index:%d =====\n", static_cast<int>(index));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPShadingDataToCamera(bSynchronized, index, data1, data2) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetObjectDetectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE mode) try {
  SENCOR_TRACE(L"CAM_IP_SetObjectDetectionMode", "===== CAM_IP_SetObjectDetectionMode Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPObjectDetectionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetObjectDetectionMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE* mode) try {
  SENCOR_TRACE(L"CAM_IP_GetObjectDetectionMode", "===== CAM_IP_GetObjectDetectionMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPObjectDetectionMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetBandEnhanceMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE mode) try {
  SENCOR_TRACE(L"CAM_IP_SetBandEnhanceMode", "===== CAM_IP_SetBandEnhanceMode Mode:%d=====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPBandEnhanceMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetBandEnhanceMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE* mode) try {
  SENCOR_TRACE(L"CAM_IP_GetBandEnhanceMode", "===== CAM_IP_GetBandEnhanceMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPBandEnhanceMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetCustomBandEnhanceParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, const void* data, uint32_t size) try {
  SENCOR_TRACE(L"CAM_IP_SetCustomBandEnhanceParam", "===== CAM_IP_SetCustomBandEnhanceParam Mode:%d=====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPCustomBandEnhanceParam(bSynchronized, type, data, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetCustomBandEnhanceParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, void* data, uint32_t* size) try {
  SENCOR_TRACE(L"CAM_IP_GetCustomBandEnhanceParam", "===== CAM_IP_GetCustomBandEnhanceParam Mode:%d=====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPCustomBandEnhanceParam(bSynchronized, type, data, size) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
