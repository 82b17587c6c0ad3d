#pragma once
// What the exported functions share: the current camera and the handle check.

#include "camsdk/cameracore.h"

// The current camera (null when none). Safe from any thread.
CCameraCore* currentCamera();

// The camera a handle names: the current camera when the handle is it;
// otherwise null with the SDK pair set to (kCAM_API_INVALID_OBJECT, 1000).
// A null handle is refused the same way.
CCameraCore* cameraOf(CAM_HANDLE handle);

// A call the entry layer refuses before the camera sees it: (error, 1000) in
// the camera's pair and in the SDK's, and 0 for the caller to return.
int refuseBeforeCamera(CCameraCore* camera, tagCAM_ERROR error);
