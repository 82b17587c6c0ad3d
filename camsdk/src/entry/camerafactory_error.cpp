// The exported functions that read and write error pairs.
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkerror.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_SetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR error, void* reserved) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_SetLastErrorEx", "===== CAM_SetLastErrorEx =====\n");
  if (handle == nullptr) {
    sdkerror::set(error, kCAM_DETAIL_NONE);
    return 1;
  }
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetLastError(bSynchronized, error, reserved) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_GetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_GetLastErrorEx", "===== CAM_GetLastErrorEx =====\n");
  if (error == nullptr) return 0;
  if (handle == nullptr) {
    *error = sdkerror::get().last;
    return 1;
  }
  CCameraCore* camera = cameraOf(handle);
  if (camera == nullptr) return 0;
  // The camera's value passes through the SDK pair, as the hand-over buffer.
  const auto pair = sdkerror::get();
  tagCAM_ERROR last = pair.last;
  const int result = camera->GetLastError(bSynchronized, &last);
  sdkerror::set(last, pair.detail);
  if (result == 1) *error = last;
  return result;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_EST_GetDetailErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error,
                                        tagCAM_ERROR* detail) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_EST_GetDetailErrorEx", "===== CAM_EST_GetDetailErrorEx =====\n");
  if (error == nullptr || detail == nullptr) return 0;
  int result = 1;
  if (handle != nullptr) {
    CCameraCore* camera = cameraOf(handle);
    if (camera == nullptr) {
      result = 0;
    } else {
      auto pair = sdkerror::get();
      result = camera->GetDetailError(bSynchronized, &pair.last, &pair.detail);
      sdkerror::set(pair.last, pair.detail);
    }
  }
  const auto pair = sdkerror::get();
  *error = pair.last;
  *detail = pair.detail;
  return result;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
