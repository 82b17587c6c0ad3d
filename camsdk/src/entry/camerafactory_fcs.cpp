// Focus indicator.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_FCS_GetIndicatorValueEx(CAM_HANDLE handle, int bSynchronized, int32_t* value, int32_t* peak) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_GetIndicatorValueEx", "===== CAM_FCS_GetIndicatorValueEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  int32_t rawValue = 0, rawPeak = 0;  // the pair this function does not return
  return camera ? camera->GetFCSIndicatorValue(bSynchronized, value, peak, &rawValue, &rawPeak) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_GetRealIndicatorValueEx(CAM_HANDLE handle, int bSynchronized, int32_t* rawValue, int32_t* rawPeak) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_GetRealIndicatorValueEx", "===== CAM_FCS_GetRealIndicatorValueEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  int32_t value = 0, peak = 0;  // the pair this function does not return
  return camera ? camera->GetFCSIndicatorValue(bSynchronized, &value, &peak, rawValue, rawPeak) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_GetRealIndicatorValue32Ex(CAM_HANDLE handle, int bSynchronized, uint32_t* rawValue, uint32_t* rawPeak) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_GetRealIndicatorValue32Ex", "===== CAM_FCS_GetRealIndicatorValue32Ex =====\n");
  CCameraCore* camera = cameraOf(handle);
  int32_t value = 0, peak = 0;  // the pair this function does not return
  return camera ? camera->GetFCSIndicator32Value(bSynchronized, &value, &peak, rawValue, rawPeak) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_SetRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_FCS_SetRegionEx", "===== CAM_FCS_SetRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_FCS_SetRegionEx", "===== CAM_FCS_SetRegionEx( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetFCSRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_GetRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_GetRegionEx", "===== CAM_FCS_GetRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetFCSRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_ResetEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_ResetEx", "===== CAM_FCS_ResetEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ResetFCS(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_StartEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_StartEx", "===== CAM_FCS_StartEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StartFCS(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_StopEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_StopEx", "===== CAM_FCS_StopEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopFCS(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_FCS_AvePixelsEx(CAM_HANDLE handle, int bSynchronized, tagCAM_AREA_AVE_EX* average) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_FCS_AvePixelsEx", "===== CAM_FCS_AvePixelsEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->AveFCSPixels(bSynchronized, average) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
