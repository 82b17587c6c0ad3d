// Still capture.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_SIA_SetPreCaptureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_PRECAPTUREMODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetPreCaptureModeEx", "===== CAM_SIA_SetPreCaptureModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAPreCaptureMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetPreCaptureModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_PRECAPTUREMODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetPreCaptureModeEx", "===== CAM_SIA_GetPreCaptureModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAPreCaptureMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetAccumulateModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetAccumulateModeEx", "===== CAM_SIA_SetAccumulateModeEx Mode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAAccumulateMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetAccumulateModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetAccumulateModeEx", "===== CAM_SIA_GetAccumulateModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAAccumulateMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetAccumulateTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetAccumulateTimesEx", "===== CAM_SIA_SetAccumulateTimesEx Times:%d =====\n", static_cast<int>(times));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAAccumulateTimes(bSynchronized, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetAccumulateTimesEx(CAM_HANDLE handle, int bSynchronized, int32_t* times) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetAccumulateTimesEx", "===== CAM_SIA_GetAccumulateTimesEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAAccumulateTimes(bSynchronized, times) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t bytes) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetBytesAChannelEx", "===== CAM_SIA_SetBytesAChannelEx Bytes:%d =====\n", static_cast<int>(bytes));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIABytesAChannel(bSynchronized, bytes) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetBytesAChannelEx(CAM_HANDLE handle, int bSynchronized, int32_t* bytes) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetBytesAChannelEx", "===== CAM_SIA_GetBytesAChannelEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIABytesAChannel(bSynchronized, bytes) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t shiftBits) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetShiftBitsFor16Ex", "===== CAM_SIA_SetShiftBitsFor16Ex ShiftBits:%d =====\n", static_cast<int>(shiftBits));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAShiftBitsFor16(bSynchronized, shiftBits) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetShiftBitsFor16Ex(CAM_HANDLE handle, int bSynchronized, int32_t* shiftBits) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetShiftBitsFor16Ex", "===== CAM_SIA_GetShiftBitsFor16Ex =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAShiftBitsFor16(bSynchronized, shiftBits) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetImageSizeEx", "===== CAM_SIA_SetImageSizeEx Width:%d Height:%d =====\n", static_cast<int>(width), static_cast<int>(height));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetImageSizeEx", "===== CAM_SIA_GetImageSizeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAImageSize(bSynchronized, width, height) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_BINNING_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetBinningModeEx", "===== CAM_SIA_SetBinningModeEx BinningMode:%d =====\n", static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIABinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetBinningModeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetBinningModeEx", "===== CAM_SIA_GetBinningModeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIABinningMode(bSynchronized, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_SIA_SetTrimmingRegionEx", "===== CAM_SIA_SetTrimmingRegionEx Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_SIA_SetTrimmingRegionEx", "===== CAM_SIA_SetTrimmingRegionEx( prectTrimming = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIATrimmingRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetTrimmingRegionEx(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetTrimmingRegionEx", "===== CAM_SIA_GetTrimmingRegionEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIATrimmingRegion(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetCaptureImageSizeEx(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth, int32_t* deliveredHeight) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetCaptureImageSizeEx", "===== CAM_SIA_GetCaptureImageSizeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIACaptureImageSize(bSynchronized, width, height, deliveredWidth, deliveredHeight) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_CaptureEx(CAM_HANDLE handle, int bSynchronized, void* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_CaptureEx", "===== CAM_SIA_CaptureEx AppBuf:%p =====\n", static_cast<const void*>(buffer));
  CCameraCore* camera = cameraOf(handle);
  if (camera == nullptr) return 0;
  // Without a buffer a capture would have nowhere to go: refused before any
  // family starts one (a synchronous call keeps its own refusal).
  if (buffer == nullptr && bSynchronized == 0) {
    SENCOR_TRACE(L"CAM_SIA_CaptureEx", "CAM_SIA_CaptureEx End(Error:no buffer).\n");
    return refuseBeforeCamera(camera, kCAM_API_INVALID_PARAM);
  }
  return camera->CaptureSIA(bSynchronized, buffer);
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_StopEx(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_StopEx", "===== CAM_SIA_StopEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopSIA(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_ContinueCaptureEx(CAM_HANDLE handle, int bSynchronized, void* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_ContinueCaptureEx", "===== CAM_SIA_ContinueCaptureEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ContinueSIACapture(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetCaptureProgressEx(CAM_HANDLE handle, int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetCaptureProgressEx", "===== CAM_SIA_GetCaptureProgressEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIACaptureProgress(bSynchronized, percent, done, planned) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetCCDImageTypeEx", "===== CAM_SIA_SetCCDImageTypeEx Type:%d =====\n", static_cast<int>(type));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIACCDImageType(bSynchronized, type) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetCCDImageTypeEx(CAM_HANDLE handle, int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetCCDImageTypeEx", "===== CAM_SIA_GetCCDImageTypeEx =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIACCDImageType(bSynchronized, type) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetImageInformation(CAM_HANDLE handle, int bSynchronized, CAM_SIA_IMAGE_INFO* info) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetImageInformation", "===== CAM_SIA_GetImageInformation =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAImageInformation(bSynchronized, info) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetROI(CAM_HANDLE handle, int bSynchronized, const tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  if (region != nullptr)
    SENCOR_TRACE(L"CAM_SIA_SetROI", "===== CAM_SIA_SetROI Left:%d Top:%d Right:%d Bottom:%d =====\n", static_cast<int>(region->left), static_cast<int>(region->top), static_cast<int>(region->right), static_cast<int>(region->bottom));
  else
    SENCOR_TRACE(L"CAM_SIA_SetROI", "===== CAM_SIA_SetROI( pRect = NULL ) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAROI(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetROI(CAM_HANDLE handle, int bSynchronized, tagCAM_RECTANGLE_EX* region) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetROI", "===== CAM_SIA_GetROI =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAROI(bSynchronized, region) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_StartRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized, void* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_StartRandomTriggerCapture", "===== CAM_SIA_StartRandomTriggerCapture AppBuf:%p =====\n", static_cast<const void*>(buffer));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StartRandomTriggerCapture(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_ContinueRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized, void* buffer) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_ContinueRandomTriggerCapture", "===== CAM_SIA_ContinueRandomTriggerCapture AppBuf:%p =====\n", static_cast<const void*>(buffer));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->ContinueRandomTriggerCapture(bSynchronized, buffer) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_StopRandomTriggerCapture(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_StopRandomTriggerCapture", "===== CAM_SIA_StopRandomTriggerCapture =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopRandomTriggerCapture(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_SetImageSizeAndMode(CAM_HANDLE handle, int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_SetImageSizeAndMode", "===== CAM_SIA_SetImageSizeAndMode Width:%d Height:%d ShiftMode:%d =====\n", static_cast<int>(width), static_cast<int>(height), static_cast<int>(mode));
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetSIAImageSizeAndMode(bSynchronized, width, height, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_GetImageSizeAndMode(CAM_HANDLE handle, int bSynchronized, int32_t* width, int32_t* height, tagCAM_SIA_SHIFT_MODE* mode) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_GetImageSizeAndMode", "===== CAM_SIA_GetImageSizeAndMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetSIAImageSizeAndMode(bSynchronized, width, height, mode) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_AttachWorkBuffer(CAM_HANDLE handle, int bSynchronized, uint64_t count, uint64_t* sizes, void** buffers) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_AttachWorkBuffer", "===== CAM_SIA_AttachWorkBuffer =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->AttachSIAWorkBuffer(bSynchronized, count, sizes, buffers) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_DetachWorkBuffer(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_DetachWorkBuffer", "===== CAM_SIA_DetachWorkBuffer =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->DetachSIAWorkBuffer(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_StartSWTrigger(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_StartSWTrigger", "===== CAM_SIA_StartSWTrigger =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StartSWTrigger(bSynchronized) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_SIA_StopSWTrigger(CAM_HANDLE handle, int bSynchronized) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SIA_StopSWTrigger", "===== CAM_SIA_StopSWTrigger =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->StopSWTrigger(bSynchronized, 0) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
