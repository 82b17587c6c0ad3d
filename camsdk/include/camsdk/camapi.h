#pragma once
// The exported CAM_* functions of the camera SDK Sencor64.
//
// Handle model: at most one camera object exists at a time (the current
// camera); CAM_CreateCameraEx returns it and CAM_DeleteCameraEx ends it. A
// function given any other handle fails with (kCAM_API_INVALID_OBJECT, 1000)
// in the SDK error pair and returns 0. Results: 1 success, 0 failure with the
// camera's (or the SDK's) error pair set.

#include "camsdk/camtypes.h"
#include "camsdk/export.h"

extern "C" {

// SDK start, end and the legacy 1394 enumeration: no start or end is needed;
// each sets the SDK pair to (kCAM_API_NOT_SUPPORTED, 1000) and returns 0.
SENCOR_API int CAM_InitializeSDK();
SENCOR_API int CAM_TerminateSDK();
SENCOR_API int CAM_Enum1394CameraEx(...);

// Fills up to count buffers of size characters with camera names ("QZ650:1");
// names[0] beginning with "__BOARD__" lists interface boards instead.
SENCOR_API int CAM_EnumCameraEx(int bSynchronized, char** names, int count, int size);
SENCOR_API CAM_HANDLE CAM_CreateCameraEx(const char* cameraName, int bSynchronized);
SENCOR_API CAM_HANDLE CAM_CreateCameraEx2(const char* cameraName, int bSynchronized, int option);
// Also takes (CAM_HANDLE)0xFFFFFFFF as a name for the current camera.
SENCOR_API int CAM_DeleteCameraEx(CAM_HANDLE handle, int bSynchronized);
SENCOR_API int CAM_IsCameraObjectValidEx(CAM_HANDLE handle);
SENCOR_API tagCAM_ERROR CAM_CheckDeviceState();

// Error pairs: a null handle means the SDK pair.
SENCOR_API int CAM_SetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR error, void* reserved);
SENCOR_API int CAM_GetLastErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error);
SENCOR_API int CAM_EST_GetDetailErrorEx(CAM_HANDLE handle, int bSynchronized, tagCAM_ERROR* error,
                                        tagCAM_ERROR* detail);

}  // extern "C"
