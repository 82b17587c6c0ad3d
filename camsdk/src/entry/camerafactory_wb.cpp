// White and black balance.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_WB_CalibrateBalanceEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_CalibrateBalanceEx", "===== CAM_WB_CalibrateBalanceEx Sync:%d =====\n", static_cast<int>(bSynchronized));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->CalibrateWBBalance(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_SetModeEx", "===== CAM_WB_SetModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_GetModeEx", "===== CAM_WB_GetModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWBMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_WB_SetRegionEx", "===== CAM_WB_SetRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_WB_SetRegionEx", "===== CAM_WB_SetRegionEx( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_GetRegionEx", "===== CAM_WB_GetRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWBRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetRGBGainEx(CAM_HANDLE handle, int bSynchronized, double red, double green, double blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_SetRGBGainEx", "===== CAM_WB_SetRGBGainEx R:%f G:%f B:%f =====\n", red, green, blue);
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBRGBGain(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_GetRGBGainEx(CAM_HANDLE handle, int bSynchronized, double* red, double* green, double* blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_GetRGBGainEx", "===== CAM_WB_GetRGBGainEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWBRGBGain(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_AvePixelsEx", "===== CAM_WB_AvePixelsEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->AveWBPixels(bSynchronized, average) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetColorTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_COLOR_TEMPERATURE temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_SetColorTemperatureEx", "===== CAM_WB_SetColorTemperatureEx Temperture:%d =====\n", static_cast<int>(temperature));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBColorTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_GetColorTemperatureEx(CAM_HANDLE handle, int bSynchronized, tagCAM_WB_COLOR_TEMPERATURE* temperature) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_GetColorTemperatureEx", "===== CAM_WB_GetColorTemperatureEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWBColorTemperature(bSynchronized, temperature) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetGainOtwbEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_SetGainOtwbEx", "===== CAM_WB_SetGainOtwbEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBGainOtwb(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_SetYUVGainEx(CAM_HANDLE handle, int bSynchronized, double y, double u, double v) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_SetYUVGainEx", "===== CAM_WB_SetYUVGainEx Y:%f U:%f V:%f =====\n", y, u, v);
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetWBYUVGain(bSynchronized, y, u, v) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_WB_GetYUVGainEx(CAM_HANDLE handle, int bSynchronized, double* y, double* u, double* v) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_WB_GetYUVGainEx", "===== CAM_WB_GetYUVGainEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetWBYUVGain(bSynchronized, y, u, v) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_CalibrateBalanceEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_CalibrateBalanceEx", "===== CAM_BB_CalibrateBalanceEx Sync:%d =====\n", static_cast<int>(bSynchronized));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->CalibrateBBBalance(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_SetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_BB_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_SetModeEx", "===== CAM_BB_SetModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetBBMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_GetModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_BB_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_GetModeEx", "===== CAM_BB_GetModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetBBMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_SetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_BB_SetRegionEx", "===== CAM_BB_SetRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_BB_SetRegionEx", "===== CAM_BB_SetRegionEx( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetBBRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_GetRegionEx", "===== CAM_BB_GetRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetBBRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_SetRGBOffsetEx(CAM_HANDLE handle, int bSynchronized, int16_t red, int16_t green, int16_t blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_SetRGBOffsetEx", "===== CAM_BB_SetRGBOffsetEx R:%d G:%d B:%d =====\n", static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetBBRGBOffset(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_GetRGBOffsetEx(CAM_HANDLE handle, int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_GetRGBOffsetEx", "===== CAM_BB_GetRGBOffsetEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetBBRGBOffset(bSynchronized, red, green, blue) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_BB_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_BB_AvePixelsEx", "===== CAM_BB_AvePixelsEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->AveBBPixels(bSynchronized, average) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
