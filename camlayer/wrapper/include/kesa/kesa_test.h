#pragma once
// The wrapper's control surface for tests: the keep-alive time, the folder
// the adapter plug-ins are loaded from, and the cameras kept open.

#include "kesa/kesa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

void KesaTest_SetKeepAliveMs(unsigned milliseconds);
// Empty or null: beside the library.
void KesaTest_SetModuleFolder(const char* folder);
int KesaTest_KeepAliveCount(void);
// The outermost camera-layer camera (an ICamera) behind a handle, or null.
void* KesaTest_CameraOf(KesaCameraHandle camera);

#ifdef __cplusplus
}
#endif
