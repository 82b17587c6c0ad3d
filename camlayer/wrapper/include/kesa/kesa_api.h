/* The C interface of the camera-layer function wrapper QZKESAAPI: 88 KESA_*
   functions over the camera layer and its adapter plug-ins. Every camera
   function takes the handle that KESA_CreateCameraEx returned and, except
   KESA_IsCameraObjectValidEx and KESA_CaptureEx, a flag that callers pass as
   1; results are 1 for success and 0 for failure, with the reason in
   KESA_GetLastErrorEx. */
#ifndef KESA_KESA_API_H
#define KESA_KESA_API_H

#include <stdint.h>

#if defined(__GNUC__)
#define KESA_API __attribute__((visibility("default")))
#else
#define KESA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* KesaCameraHandle;

typedef struct KesaRational {
  uint32_t numerator;
  uint32_t denominator;
} KesaRational;

typedef struct KesaRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} KesaRect;

/* Start, end and enumeration. */
KESA_API int KESA_InitializeSDK(void);
KESA_API int KESA_TerminateSDK(void);
KESA_API int KESA_EnumCameraEx(int flag, char** identifiers, int count, int identifierSize);

/* Cameras. */
KESA_API KesaCameraHandle KESA_CreateCameraEx(const char* identifier, int flag);
KESA_API int KESA_DeleteCameraEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_IsCameraObjectValidEx(KesaCameraHandle camera);
KESA_API int KESA_SetLastErrorEx(KesaCameraHandle camera, int flag, int code);
KESA_API int KESA_GetLastErrorEx(KesaCameraHandle camera, int flag, int* code);
KESA_API int KESA_SetTimeoutEx(KesaCameraHandle camera, int flag, int milliseconds);
KESA_API int KESA_GetTimeoutEx(KesaCameraHandle camera, int flag, int* milliseconds);
KESA_API int KESA_GetSerialNumberEx(KesaCameraHandle camera, int flag, int device, char* text);
KESA_API int KESA_GetVersionEx(KesaCameraHandle camera, int flag, int kind, char* text);
KESA_API int KESA_GetImagerPixelSizeEx(KesaCameraHandle camera, int flag, int widthFactor, int heightFactor, double* x,
                                       double* y);
KESA_API int KESA_InitCameraEx(KesaCameraHandle camera, int flag);

/* Live view and still capture. */
KESA_API int KESA_LV_SetImageSizeEx(KesaCameraHandle camera, int flag, int width, int height);
KESA_API int KESA_LV_GetImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height);
KESA_API int KESA_LV_SetBinningModeEx(KesaCameraHandle camera, int flag, int mode);
KESA_API int KESA_LV_GetBinningModeEx(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_LV_StartMovieEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_LV_StopMovieEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_LV_SetBytesAChannelEx(KesaCameraHandle camera, int flag, int bytes);
KESA_API int KESA_LV_GetBytesAChannelEx(KesaCameraHandle camera, int flag, int* bytes);
KESA_API int KESA_LV_SetROI(KesaCameraHandle camera, int flag, const KesaRect* region);
KESA_API int KESA_LV_GetROI(KesaCameraHandle camera, int flag, KesaRect* region);
KESA_API int KESA_LV_SetCCDImageTypeEx(KesaCameraHandle camera, int flag, int type);
KESA_API int KESA_LV_GetCCDImageTypeEx(KesaCameraHandle camera, int flag, int* type);
KESA_API int KESA_SIA_SetBytesAChannelEx(KesaCameraHandle camera, int flag, int bytes);
KESA_API int KESA_SIA_GetBytesAChannelEx(KesaCameraHandle camera, int flag, int* bytes);
KESA_API int KESA_SIA_SetImageSizeEx(KesaCameraHandle camera, int flag, int width, int height);
KESA_API int KESA_SIA_GetImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height);
KESA_API int KESA_SIA_SetBinningModeEx(KesaCameraHandle camera, int flag, int mode);
KESA_API int KESA_SIA_GetBinningModeEx(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_SIA_GetCaptureImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height);
KESA_API int KESA_SIA_StopEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_SIA_SetROI(KesaCameraHandle camera, int flag, const KesaRect* region);
KESA_API int KESA_SIA_GetROI(KesaCameraHandle camera, int flag, KesaRect* region);
KESA_API int KESA_SIA_SetCCDImageTypeEx(KesaCameraHandle camera, int flag, int type);
KESA_API int KESA_SIA_GetCCDImageTypeEx(KesaCameraHandle camera, int flag, int* type);
KESA_API int KESA_CaptureEx(KesaCameraHandle camera, void* buffer);

/* Exposure and automatic exposure. */
KESA_API int KESA_EXP_SetModeEx(KesaCameraHandle camera, int flag, int mode);
KESA_API int KESA_EXP_GetModeEx(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_EXP_SetManualShutterSpeedEx(KesaCameraHandle camera, int flag, const KesaRational* speed);
KESA_API int KESA_EXP_GetManualShutterSpeedEx(KesaCameraHandle camera, int flag, KesaRational* speed);
KESA_API int KESA_EXP_SetGainedExposureModeEx(KesaCameraHandle camera, int flag, int mode);
KESA_API int KESA_EXP_GetGainedExposureModeEx(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_EXP_SetRealExposureLimitEx(KesaCameraHandle camera, int flag, const KesaRational* limit);
KESA_API int KESA_EXP_GetRealExposureLimitEx(KesaCameraHandle camera, int flag, KesaRational* limit);
KESA_API int KESA_EXP_SetGain(KesaCameraHandle camera, int flag, double gain);
KESA_API int KESA_EXP_GetGain(KesaCameraHandle camera, int flag, double* gain);
KESA_API int KESA_AE_SetAdjustmentEx(KesaCameraHandle camera, int flag, int step);
KESA_API int KESA_AE_GetAdjustmentEx(KesaCameraHandle camera, int flag, int* step);
KESA_API int KESA_AE_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region);
KESA_API int KESA_AE_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region);
KESA_API int KESA_AE_GetExposedStatusEx(KesaCameraHandle camera, int flag, int* status);

/* Focus indicator, white balance and image processing. */
KESA_API int KESA_FCS_GetIndicatorValueEx(KesaCameraHandle camera, int flag, int* current, int* peak);
KESA_API int KESA_FCS_GetRealIndicatorValueEx(KesaCameraHandle camera, int flag, int* current, int* peak);
KESA_API int KESA_FCS_GetRealIndicatorValue32Ex(KesaCameraHandle camera, int flag, int* current, int* peak);
KESA_API int KESA_FCS_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region);
KESA_API int KESA_FCS_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region);
KESA_API int KESA_FCS_ResetEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_FCS_StartEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_FCS_StopEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_WB_CalibrateBalanceEx(KesaCameraHandle camera, int flag);
KESA_API int KESA_WB_SetModeEx(KesaCameraHandle camera, int flag, int mode);
KESA_API int KESA_WB_GetModeEx(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_WB_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region);
KESA_API int KESA_WB_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region);
KESA_API int KESA_WB_SetRGBGainEx(KesaCameraHandle camera, int flag, double red, double green, double blue);
KESA_API int KESA_WB_GetRGBGainEx(KesaCameraHandle camera, int flag, double* red, double* green, double* blue);
KESA_API int KESA_IP_SetSaturation(KesaCameraHandle camera, int flag, double value);
KESA_API int KESA_IP_GetSaturation(KesaCameraHandle camera, int flag, double* value);
KESA_API int KESA_IP_SetGamma(KesaCameraHandle camera, int flag, double value);
KESA_API int KESA_IP_GetGamma(KesaCameraHandle camera, int flag, double* value);
KESA_API int KESA_IP_SetBrightness(KesaCameraHandle camera, int flag, int value);
KESA_API int KESA_IP_GetBrightness(KesaCameraHandle camera, int flag, int* value);
KESA_API int KESA_IP_SetSharpness(KesaCameraHandle camera, int flag, double value);
KESA_API int KESA_IP_GetSharpness(KesaCameraHandle camera, int flag, double* value);
KESA_API int KESA_IP_SetContrast(KesaCameraHandle camera, int flag, double value);
KESA_API int KESA_IP_GetContrast(KesaCameraHandle camera, int flag, double* value);
KESA_API int KESA_IP_SetColorEx(KesaCameraHandle camera, int flag, int colourType);
KESA_API int KESA_IP_GetColorEx(KesaCameraHandle camera, int flag, int* colourType);
KESA_API int KESA_IP_SetColorSpace(KesaCameraHandle camera, int flag, int colourSpace);
KESA_API int KESA_IP_GetColorSpace(KesaCameraHandle camera, int flag, int* colourSpace);

/* Shading reference data. */
KESA_API int KESA_IP_GetShadingDataSize(KesaCameraHandle camera, int flag, long* size);
KESA_API int KESA_IP_CalcShadingData(KesaCameraHandle camera, int flag, uint32_t firstCount, uint16_t** firstSets,
                                     uint32_t secondCount, uint16_t** secondSets, uint16_t* firstResult,
                                     uint16_t* secondResult);
KESA_API int KESA_IP_SetShadingMode(KesaCameraHandle camera, int flag, int key, int mode);
KESA_API int KESA_IP_GetShadingMode(KesaCameraHandle camera, int flag, int* mode);
KESA_API int KESA_IP_SetShadingDataToCamera(KesaCameraHandle camera, int flag, long key, void* first, void* second);

#ifdef __cplusplus
}
#endif

#endif
