// Live view.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_LV_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetImageSizeEx", "===== CAM_LV_SetImageSizeEx Width:%d Height:%d =====\n", static_cast<int>(width), static_cast<int>(height));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetImageSizeEx", "===== CAM_LV_GetImageSizeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_BINNING_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetBinningModeEx", "===== CAM_LV_SetBinningModeEx BinningMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVBinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_BINNING_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetBinningModeEx", "===== CAM_LV_GetBinningModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVBinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetZoomEx(CAM_HANDLE handle, int bSynchronized, int32_t originX, int32_t originY, double rate) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetZoomEx", "===== CAM_LV_SetZoomEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVZoom(bSynchronized, originX, originY, rate) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetZoomEx(CAM_HANDLE handle, int bSynchronized, int32_t* originX, int32_t* originY, double* rate) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetZoomEx", "===== CAM_LV_GetZoomEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVZoom(bSynchronized, originX, originY, rate) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t shiftBits) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetShiftBitsFor16Ex", "===== CAM_LV_SetShiftBitsFor16Ex ShiftBits:%d =====\n", static_cast<int>(shiftBits));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVShiftBitsFor16(bSynchronized, shiftBits) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t* shiftBits) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetShiftBitsFor16Ex", "===== CAM_LV_GetShiftBitsFor16Ex =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVShiftBitsFor16(bSynchronized, shiftBits) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_StartMovieEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_StartMovieEx", "===== CAM_LV_StartMovieEx AppBuf:%p =====\n", static_cast<const void*>(buffer));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StartLVMovie(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_StopMovieEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_StopMovieEx", "===== CAM_LV_StopMovieEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopLVMovie(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_ContinueMovieEx(CAM_HANDLE handle, int bSynchronized, unsigned char* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_ContinueMovieEx", "===== CAM_LV_ContinueMovieEx AppBuf:%p =====\n", static_cast<const void*>(buffer));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ContinueLVMovie(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetMovieStateEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_MOVIE_STATE* state) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetMovieStateEx", "===== CAM_LV_GetMovieStateEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVMovieState(bSynchronized, state) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetCCDImageTypeEx", "===== CAM_LV_SetCCDImageTypeEx Type:%d =====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVCCDImageType(bSynchronized, type) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetCCDImageTypeEx", "===== CAM_LV_GetCCDImageTypeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVCCDImageType(bSynchronized, type) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t bytes) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_SetBytesAChannelEx", "===== CAM_LV_SetBytesAChannelEx Bytes:%d =====\n", static_cast<int>(bytes));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVBytesAChannel(bSynchronized, bytes) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t* bytes) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetBytesAChannelEx", "===== CAM_LV_GetBytesAChannelEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetLVBytesAChannel(bSynchronized, bytes) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_LV_SetROI", "===== CAM_LV_SetROI Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_LV_SetROI", "===== CAM_LV_SetROI( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLVROI(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_LV_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_LV_GetROI", "===== CAM_LV_GetROI =====\n");
  CCameraCore* camera = cameraOf(handle);
  if (camera == nullptr) return 0;
  if (region != nullptr) return camera->GetLVROI(bSynchronized, region);
  // Nowhere to write: the camera still gives its own refusal (state, mode,
  // no region at all); a call it would answer is refused as an invalid argument.
  tagCAM_RECTANGLE_EX unused{};
  if (camera->GetLVROI(bSynchronized, &unused) == 0) return 0;
  SENCOR_TRACE(L"CAM_LV_GetROI", "CAM_LV_GetROI End(Error:no region to write).\n");
  return refuseBeforeCamera(camera, kCAM_API_INVALID_PARAM);
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
