#pragma once
// The quvi camera API library, loaded beside the plug-in on first use and
// bound function by function on each function's first call. Without the
// library every call answers IS_NO_SUCCESS, which reads as no camera.

#include <type_traits>

#include "quvi/uc480.h"

namespace cmos::uc {

// Loads and frees the library by name, as the driver does before its first
// lookup; false when it cannot be loaded.
bool LibraryLoads();

// The bound function, null when the library or the function is missing.
void* Bind(const char* name);

template <class Fn, class... Args>
int Call(const char* name, Fn*& cache, Args... args) {
  // A benign race: every thread binds the same address.
  if (cache == nullptr) cache = reinterpret_cast<Fn*>(Bind(name));
  return cache ? cache(args...) : quvi::IS_NO_SUCCESS;
}

#define CMOS_QUVI_FUNCTION(name)                                          \
  template <class... Args>                                                \
  int name(Args... args) {                                                \
    static std::remove_pointer_t<quvi::name##_t>* fn = nullptr;           \
    return Call(#name, fn, args...);                                      \
  }

CMOS_QUVI_FUNCTION(is_ListCameras)
CMOS_QUVI_FUNCTION(is_InitCamera)
CMOS_QUVI_FUNCTION(is_ResetDevice)
CMOS_QUVI_FUNCTION(is_SetErrorReport)
CMOS_QUVI_FUNCTION(is_GetSensorInfo)
CMOS_QUVI_FUNCTION(is_SetColorMode)
CMOS_QUVI_FUNCTION(is_DeviceFeature)
CMOS_QUVI_FUNCTION(is_PixelClock)
CMOS_QUVI_FUNCTION(is_ExposureTime)
CMOS_QUVI_FUNCTION(is_GetFrameTimeRange)
CMOS_QUVI_FUNCTION(is_SetFrameRate)
CMOS_QUVI_FUNCTION(is_AOI)
CMOS_QUVI_FUNCTION(is_SetEventHandle)
CMOS_QUVI_FUNCTION(is_EnableEvent)
CMOS_QUVI_FUNCTION(is_DisableEvent)
CMOS_QUVI_FUNCTION(is_ReleaseEventHandle)
CMOS_QUVI_FUNCTION(is_AllocImageBuffer)
CMOS_QUVI_FUNCTION(is_AddToSequence)
CMOS_QUVI_FUNCTION(is_StartVideo)
CMOS_QUVI_FUNCTION(is_SetTriggerMode)
CMOS_QUVI_FUNCTION(is_CaptureFrame)
CMOS_QUVI_FUNCTION(is_SoftwareTrigger)
CMOS_QUVI_FUNCTION(is_GetActiveSequenceBuffer)
CMOS_QUVI_FUNCTION(is_LockSequenceBuffer)
CMOS_QUVI_FUNCTION(is_QueryImageBuffer)
CMOS_QUVI_FUNCTION(is_UnlockSequenceBuffer)
CMOS_QUVI_FUNCTION(is_StopVideo)
CMOS_QUVI_FUNCTION(is_ClearSequence)
CMOS_QUVI_FUNCTION(is_FreeImageBuffer)
CMOS_QUVI_FUNCTION(is_CloseCamera)
CMOS_QUVI_FUNCTION(is_SetBinningMode)
CMOS_QUVI_FUNCTION(is_SetSubsamplingMode)
CMOS_QUVI_FUNCTION(is_GainBoostMode)
CMOS_QUVI_FUNCTION(is_GainFactor)
CMOS_QUVI_FUNCTION(is_QueryBusSpeed)
CMOS_QUVI_FUNCTION(is_GetLibraryVersion)
CMOS_QUVI_FUNCTION(is_UserMemory)
CMOS_QUVI_FUNCTION(is_MeasureMaxPixelClock)
CMOS_QUVI_FUNCTION(is_LedControl)
CMOS_QUVI_FUNCTION(is_HotPixel)
CMOS_QUVI_FUNCTION(is_DeviceInfo)
CMOS_QUVI_FUNCTION(is_QueryCameraInfo)
CMOS_QUVI_FUNCTION(is_SetSensorValue)
CMOS_QUVI_FUNCTION(is_SetHardwareGain)

#undef CMOS_QUVI_FUNCTION

}  // namespace cmos::uc
