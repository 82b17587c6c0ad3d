#pragma once
// What genicamdrv exports beside the kit's cdk_GetICameraFactory.

#include "cdk/types.h"

// The connected cameras of a model number (7 RB250, 8 QZ430, 9 QZ430M, 10 QZ460, 0 any other).
extern "C" CDK_EXPORT int VRNCrestGetCameraCount(int modelNumber);
// 1 when an initialised camera has that short serial number and the buffer room for the whole one.
extern "C" CDK_EXPORT int VRNCrestGetCompleteSerialNumber(const char* shortSerial, char* buffer, unsigned bufferSize);
// 1 with the count of camera-stored hot pixels of the first initialised camera, else 0.
extern "C" CDK_EXPORT int VRNCrestGetStoredHotPixelCount(void* ignored, int* count);
