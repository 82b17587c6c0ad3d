// HDR.
//
// Every function traces its entry (and, where it has one, its one-time
// coverage line) and calls the named operation with its arguments
// unchanged, on the current camera only (any other handle: (1, 1000), 0).
#include "entry/camerafactory.h"
#include "entry/exportguard.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

extern "C" {

SENCOR_API int CAM_IP_SetHdrMode(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param) try {
  SENCOR_COVER();
  if (param != nullptr)
    SENCOR_TRACE(L"CAM_IP_SetHdrMode", "===== CAM_IP_SetHdrMode Mode:%d DeviceId:%d MergeNum:%d TextureMode:%d TuningMode:%d =====\n", static_cast<int>(param->Mode), static_cast<int>(param->DeviceId), static_cast<int>(param->MergeNum), static_cast<int>(param->TextureMode), static_cast<int>(param->TuningMode));
  else
    SENCOR_TRACE(L"CAM_IP_SetHdrMode", "===== CAM_IP_SetHdrMode(pstHdrStartParam=NULL) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPHdrMode(bSynchronized, param) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetHdrMode(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_HDR_START_PARAM* param) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetHdrMode", "===== CAM_IP_GetHdrMode =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPHdrMode(bSynchronized, param) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_SetHdrParam(CAM_HANDLE handle, int bSynchronized, const tagCAM_IP_HDR_UPDATE_PARAM* param) try {
  SENCOR_COVER();
  if (param != nullptr)
    SENCOR_TRACE(L"CAM_IP_SetHdrParam", "===== CAM_IP_SetHdrParam Brightness:%d Texture:%d Contrast:%d Saturation:%d bFixManualSettings:%d =====\n", static_cast<int>(param->Brightness), static_cast<int>(param->Texture), static_cast<int>(param->Contrast), static_cast<int>(param->Saturation), static_cast<int>(param->bFixManualSettings));
  else
    SENCOR_TRACE(L"CAM_IP_SetHdrParam", "===== CAM_IP_SetHdrParam(pstHdrUpdateParam=NULL) =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->SetIPHdrParam(bSynchronized, param) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_GetHdrParam(CAM_HANDLE handle, int bSynchronized, tagCAM_IP_HDR_UPDATE_PARAM* param) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_GetHdrParam", "===== CAM_IP_GetHdrParam =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->GetIPHdrParam(bSynchronized, param) : 0;
}
SENCOR_EXPORT_GUARD(int)

SENCOR_API int CAM_IP_IsGpuHdrSupported(CAM_HANDLE handle, int bSynchronized, int32_t* supported) try {
  SENCOR_COVER();
  SENCOR_TRACE(L"CAM_IP_IsGpuHdrSupported", "===== CAM_IP_IsGpuHdrSupported =====\n");
  CCameraCore* camera = cameraOf(handle);
  return camera ? camera->IsGpuHdrSupported(bSynchronized, supported) : 0;
}
SENCOR_EXPORT_GUARD(int)

}  // extern "C"
