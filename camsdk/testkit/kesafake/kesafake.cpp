// The recording wrapper stand-in; see kesafake.h.
#include "kesafake.h"

#include <cstdio>
#include <cstring>
#include <chrono>
#include <thread>

#define FAKE_API extern "C" __attribute__((visibility("default")))

FAKE_API KesaFakeState* KesaFake_State() {
  static KesaFakeState state;
  return &state;
}

namespace {

KesaFakeState& S() { return *KesaFake_State(); }

// Writes the call down and answers its scripted result; a failure leaves its scripted last error.
int Record(const char* name) {
  KesaFakeState& s = S();
  int delay = 0;
  {
    std::lock_guard guard(s.lock);
    const auto d = s.delays.find(name);
    if (d != s.delays.end()) delay = d->second;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::lock_guard guard(s.lock);
  s.calls.push_back(name);
  const auto r = s.results.find(name);
  const int result = r == s.results.end() ? 1 : r->second;
  if (result != 1) {
    const auto e = s.errors.find(name);
    if (e != s.errors.end()) s.lastError = e->second;
  }
  return result;
}

int RecordRect(const char* name, const KesaRect* region) {
  const int r = Record(name);
  std::lock_guard guard(S().lock);
  if (region) S().rects[name] = *region;
  return r;
}

int RecordValue(const char* name, double value) {
  const int r = Record(name);
  std::lock_guard guard(S().lock);
  S().values[name] = value;
  return r;
}

// A getter's answer: its own scripted value, else what its setter was last given.
template <typename T>
int AnswerValue(const char* name, const char* setter, T* out) {
  const int r = Record(name);
  if (r != 1) return r;
  std::lock_guard guard(S().lock);
  auto& v = S().values;
  const auto own = v.find(name);
  const auto set = v.find(setter);
  *out = static_cast<T>(own != v.end() ? own->second : set != v.end() ? set->second : 0);
  return r;
}

int AnswerRect(const char* name, const char* setter, KesaRect* out) {
  const int r = Record(name);
  if (r != 1) return r;
  std::lock_guard guard(S().lock);
  *out = S().rects[setter];
  return r;
}

}  // namespace

FAKE_API int KESA_InitializeSDK(void) {
  return Record("InitializeSDK");
}

FAKE_API int KESA_TerminateSDK(void) {
  return Record("TerminateSDK");
}

FAKE_API int KESA_EnumCameraEx(int flag, char** identifiers, int count, int identifierSize) {
  (void)flag;
  const int r = Record("EnumCameraEx");
  if (r == 1)
    for (int i = 0; i < count && i < 10; ++i) std::snprintf(identifiers[i], static_cast<std::size_t>(identifierSize), "%s", S().names[static_cast<std::size_t>(i)].c_str());
  return r;
}

FAKE_API KesaCameraHandle KESA_CreateCameraEx(const char* identifier, int flag) {
  (void)flag;
  {
    std::lock_guard guard(S().lock);
    S().identifier = identifier ? identifier : "";
  }
  const int r = Record("CreateCameraEx");
  return r == 1 ? static_cast<KesaCameraHandle>(&S().handle) : nullptr;
}

FAKE_API int KESA_DeleteCameraEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("DeleteCameraEx");
}

FAKE_API int KESA_IsCameraObjectValidEx(KesaCameraHandle camera) {
  (void)camera;
  return Record("IsCameraObjectValidEx");
}

FAKE_API int KESA_SetLastErrorEx(KesaCameraHandle camera, int flag, int code) {
  (void)camera;
  (void)flag;
  (void)code;
  return Record("SetLastErrorEx");
}

FAKE_API int KESA_GetLastErrorEx(KesaCameraHandle camera, int flag, int* code) {
  (void)camera;
  (void)flag;
  const int r = Record("GetLastErrorEx");
  if (r == 1) *code = S().lastError;
  return r;
}

FAKE_API int KESA_SetTimeoutEx(KesaCameraHandle camera, int flag, int milliseconds) {
  (void)camera;
  (void)flag;
  const int r = Record("SetTimeoutEx");
  if (r == 1) S().timeout = milliseconds;
  return r;
}

FAKE_API int KESA_GetTimeoutEx(KesaCameraHandle camera, int flag, int* milliseconds) {
  (void)camera;
  (void)flag;
  const int r = Record("GetTimeoutEx");
  if (r == 1) *milliseconds = S().timeout;
  return r;
}

FAKE_API int KESA_GetSerialNumberEx(KesaCameraHandle camera, int flag, int device, char* text) {
  (void)camera;
  (void)flag;
  (void)device;
  (void)text;
  return Record("GetSerialNumberEx");
}

FAKE_API int KESA_GetVersionEx(KesaCameraHandle camera, int flag, int kind, char* text) {
  (void)camera;
  (void)flag;
  const int r = Record("GetVersionEx");
  if (r == 1) {
    std::memset(text, 0, 256);
    std::snprintf(text, 256, "version %d", kind);
    text[255] = 'Z';  // past the terminator: copied whole
  }
  return r;
}

FAKE_API int KESA_GetImagerPixelSizeEx(KesaCameraHandle camera, int flag, int widthFactor, int heightFactor, double* x, double* y) {
  (void)camera;
  (void)flag;
  (void)widthFactor;
  (void)heightFactor;
  (void)x;
  (void)y;
  return Record("GetImagerPixelSizeEx");
}

FAKE_API int KESA_InitCameraEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("InitCameraEx");
}

FAKE_API int KESA_LV_SetImageSizeEx(KesaCameraHandle camera, int flag, int width, int height) {
  (void)camera;
  (void)flag;
  (void)width;
  (void)height;
  return Record("LV_SetImageSizeEx");
}

FAKE_API int KESA_LV_GetImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height) {
  (void)camera;
  (void)flag;
  (void)width;
  (void)height;
  return Record("LV_GetImageSizeEx");
}

FAKE_API int KESA_LV_SetBinningModeEx(KesaCameraHandle camera, int flag, int mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("LV_SetBinningModeEx");
}

FAKE_API int KESA_LV_GetBinningModeEx(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("LV_GetBinningModeEx");
}

FAKE_API int KESA_LV_StartMovieEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("LV_StartMovieEx");
}

FAKE_API int KESA_LV_StopMovieEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("LV_StopMovieEx");
}

FAKE_API int KESA_LV_SetBytesAChannelEx(KesaCameraHandle camera, int flag, int bytes) {
  (void)camera;
  (void)flag;
  return RecordValue("LV_SetBytesAChannelEx", bytes);
}

FAKE_API int KESA_LV_GetBytesAChannelEx(KesaCameraHandle camera, int flag, int* bytes) {
  (void)camera;
  (void)flag;
  (void)bytes;
  return Record("LV_GetBytesAChannelEx");
}

FAKE_API int KESA_LV_SetROI(KesaCameraHandle camera, int flag, const KesaRect* region) {
  (void)camera;
  (void)flag;
  return RecordRect("LV_SetROI", region);
}

FAKE_API int KESA_LV_GetROI(KesaCameraHandle camera, int flag, KesaRect* region) {
  (void)camera;
  (void)flag;
  const int r = Record("LV_GetROI");
  if (r == 1) *region = S().roi;
  return r;
}

FAKE_API int KESA_LV_SetCCDImageTypeEx(KesaCameraHandle camera, int flag, int type) {
  (void)camera;
  (void)flag;
  (void)type;
  return Record("LV_SetCCDImageTypeEx");
}

FAKE_API int KESA_LV_GetCCDImageTypeEx(KesaCameraHandle camera, int flag, int* type) {
  (void)camera;
  (void)flag;
  (void)type;
  return Record("LV_GetCCDImageTypeEx");
}

FAKE_API int KESA_SIA_SetBytesAChannelEx(KesaCameraHandle camera, int flag, int bytes) {
  (void)camera;
  (void)flag;
  (void)bytes;
  return Record("SIA_SetBytesAChannelEx");
}

FAKE_API int KESA_SIA_GetBytesAChannelEx(KesaCameraHandle camera, int flag, int* bytes) {
  (void)camera;
  (void)flag;
  (void)bytes;
  return Record("SIA_GetBytesAChannelEx");
}

FAKE_API int KESA_SIA_SetImageSizeEx(KesaCameraHandle camera, int flag, int width, int height) {
  (void)camera;
  (void)flag;
  (void)width;
  (void)height;
  return Record("SIA_SetImageSizeEx");
}

FAKE_API int KESA_SIA_GetImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height) {
  (void)camera;
  (void)flag;
  (void)width;
  (void)height;
  return Record("SIA_GetImageSizeEx");
}

FAKE_API int KESA_SIA_SetBinningModeEx(KesaCameraHandle camera, int flag, int mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("SIA_SetBinningModeEx");
}

FAKE_API int KESA_SIA_GetBinningModeEx(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("SIA_GetBinningModeEx");
}

FAKE_API int KESA_SIA_GetCaptureImageSizeEx(KesaCameraHandle camera, int flag, int* width, int* height) {
  (void)camera;
  (void)flag;
  const int r = Record("SIA_GetCaptureImageSizeEx");
  if (r == 1) {
    *width = S().captureWidth;
    *height = S().captureHeight;
  }
  return r;
}

#ifndef KESAFAKE_LACKING
FAKE_API int KESA_SIA_StopEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  {
    std::lock_guard guard(S().lock);
    if (S().stopsRefused > 0) {
      --S().stopsRefused;
      S().calls.push_back("SIA_StopEx");
      S().lastError = 4;
      return 0;
    }
  }
  const int r = Record("SIA_StopEx");
  {
    std::lock_guard guard(S().lock);
    S().stopRequested = true;
  }
  S().stopped.notify_all();
  return r;
}
#endif

FAKE_API int KESA_SIA_SetROI(KesaCameraHandle camera, int flag, const KesaRect* region) {
  (void)camera;
  (void)flag;
  return RecordRect("SIA_SetROI", region);
}

FAKE_API int KESA_SIA_GetROI(KesaCameraHandle camera, int flag, KesaRect* region) {
  (void)camera;
  (void)flag;
  (void)region;
  return Record("SIA_GetROI");
}

FAKE_API int KESA_SIA_SetCCDImageTypeEx(KesaCameraHandle camera, int flag, int type) {
  (void)camera;
  (void)flag;
  (void)type;
  return Record("SIA_SetCCDImageTypeEx");
}

FAKE_API int KESA_SIA_GetCCDImageTypeEx(KesaCameraHandle camera, int flag, int* type) {
  (void)camera;
  (void)flag;
  (void)type;
  return Record("SIA_GetCCDImageTypeEx");
}

FAKE_API int KESA_CaptureEx(KesaCameraHandle camera, void* buffer) {
  (void)camera;
  (void)buffer;
  KesaFakeState& s = S();
  {
    std::unique_lock guard(s.lock);
    if (s.captureWaitsForStop) {
      s.stopped.wait(guard, [&] { return s.stopRequested; });
      s.stopRequested = false;
      s.calls.push_back("CaptureEx");
      s.lastError = 0;
      return 0;
    }
    if (s.capturesBeforeFailure == 0) {
      s.calls.push_back("CaptureEx");
      const auto e = s.errors.find("CaptureEx");
      s.lastError = e == s.errors.end() ? 101 : e->second;
      return 0;
    }
    if (s.capturesBeforeFailure > 0) --s.capturesBeforeFailure;
  }
  const int r = Record("CaptureEx");
  if (r == 1) {
    std::lock_guard guard(s.lock);
    if (!s.frame.empty())
      std::memcpy(buffer, s.frame.data(), s.frame.size());
    else
      static_cast<unsigned char*>(buffer)[0] = s.frameByte;
  }
  return r;
}

FAKE_API int KESA_EXP_SetModeEx(KesaCameraHandle camera, int flag, int mode) {
  (void)camera;
  (void)flag;
  return RecordValue("EXP_SetModeEx", mode);
}

FAKE_API int KESA_EXP_GetModeEx(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  return AnswerValue("EXP_GetModeEx", "EXP_SetModeEx", mode);
}

FAKE_API int KESA_EXP_SetManualShutterSpeedEx(KesaCameraHandle camera, int flag, const KesaRational* speed) {
  (void)camera;
  (void)flag;
  const int r = Record("EXP_SetManualShutterSpeedEx");
  std::lock_guard guard(S().lock);
  if (speed) S().rationals["EXP_SetManualShutterSpeedEx"] = *speed;
  return r;
}

FAKE_API int KESA_EXP_GetManualShutterSpeedEx(KesaCameraHandle camera, int flag, KesaRational* speed) {
  (void)camera;
  (void)flag;
  const int r = Record("EXP_GetManualShutterSpeedEx");
  if (r == 1) *speed = S().shutter;
  return r;
}

FAKE_API int KESA_EXP_SetGainedExposureModeEx(KesaCameraHandle camera, int flag, int mode) {
  (void)camera;
  (void)flag;
  return RecordValue("EXP_SetGainedExposureModeEx", mode);
}

FAKE_API int KESA_EXP_GetGainedExposureModeEx(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("EXP_GetGainedExposureModeEx");
}

FAKE_API int KESA_EXP_SetRealExposureLimitEx(KesaCameraHandle camera, int flag, const KesaRational* limit) {
  (void)camera;
  (void)flag;
  (void)limit;
  return Record("EXP_SetRealExposureLimitEx");
}

FAKE_API int KESA_EXP_GetRealExposureLimitEx(KesaCameraHandle camera, int flag, KesaRational* limit) {
  (void)camera;
  (void)flag;
  (void)limit;
  return Record("EXP_GetRealExposureLimitEx");
}

FAKE_API int KESA_EXP_SetGain(KesaCameraHandle camera, int flag, double gain) {
  (void)camera;
  (void)flag;
  return RecordValue("EXP_SetGain", gain);
}

FAKE_API int KESA_EXP_GetGain(KesaCameraHandle camera, int flag, double* gain) {
  (void)camera;
  (void)flag;
  return AnswerValue("EXP_GetGain", "EXP_SetGain", gain);
}

FAKE_API int KESA_AE_SetAdjustmentEx(KesaCameraHandle camera, int flag, int step) {
  (void)camera;
  (void)flag;
  return RecordValue("AE_SetAdjustmentEx", step);
}

FAKE_API int KESA_AE_GetAdjustmentEx(KesaCameraHandle camera, int flag, int* step) {
  (void)camera;
  (void)flag;
  (void)step;
  return Record("AE_GetAdjustmentEx");
}

FAKE_API int KESA_AE_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region) {
  (void)camera;
  (void)flag;
  return RecordRect("AE_SetRegionEx", region);
}

FAKE_API int KESA_AE_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region) {
  (void)camera;
  (void)flag;
  return AnswerRect("AE_GetRegionEx", "AE_SetRegionEx", region);
}

FAKE_API int KESA_AE_GetExposedStatusEx(KesaCameraHandle camera, int flag, int* status) {
  (void)camera;
  (void)flag;
  return AnswerValue("AE_GetExposedStatusEx", "AE_GetExposedStatusEx", status);
}

FAKE_API int KESA_FCS_GetIndicatorValueEx(KesaCameraHandle camera, int flag, int* current, int* peak) {
  (void)camera;
  (void)flag;
  const int r = Record("FCS_GetIndicatorValueEx");
  if (r == 1) *current = *peak = S().focus;
  return r;
}

FAKE_API int KESA_FCS_GetRealIndicatorValueEx(KesaCameraHandle camera, int flag, int* current, int* peak) {
  (void)camera;
  (void)flag;
  (void)current;
  (void)peak;
  return Record("FCS_GetRealIndicatorValueEx");
}

FAKE_API int KESA_FCS_GetRealIndicatorValue32Ex(KesaCameraHandle camera, int flag, int* current, int* peak) {
  (void)camera;
  (void)flag;
  const int r = Record("FCS_GetRealIndicatorValue32Ex");
  if (r == 1) *current = *peak = S().focus;
  return r;
}

FAKE_API int KESA_FCS_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region) {
  (void)camera;
  (void)flag;
  return RecordRect("FCS_SetRegionEx", region);
}

FAKE_API int KESA_FCS_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region) {
  (void)camera;
  (void)flag;
  return AnswerRect("FCS_GetRegionEx", "FCS_SetRegionEx", region);
}

FAKE_API int KESA_FCS_ResetEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("FCS_ResetEx");
}

FAKE_API int KESA_FCS_StartEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("FCS_StartEx");
}

FAKE_API int KESA_FCS_StopEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("FCS_StopEx");
}

FAKE_API int KESA_WB_CalibrateBalanceEx(KesaCameraHandle camera, int flag) {
  (void)camera;
  (void)flag;
  return Record("WB_CalibrateBalanceEx");
}

FAKE_API int KESA_WB_SetModeEx(KesaCameraHandle camera, int flag, int mode) {
  (void)camera;
  (void)flag;
  return RecordValue("WB_SetModeEx", mode);
}

FAKE_API int KESA_WB_GetModeEx(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  return AnswerValue("WB_GetModeEx", "WB_SetModeEx", mode);
}

FAKE_API int KESA_WB_SetRegionEx(KesaCameraHandle camera, int flag, const KesaRect* region) {
  (void)camera;
  (void)flag;
  return RecordRect("WB_SetRegionEx", region);
}

FAKE_API int KESA_WB_GetRegionEx(KesaCameraHandle camera, int flag, KesaRect* region) {
  (void)camera;
  (void)flag;
  return AnswerRect("WB_GetRegionEx", "WB_SetRegionEx", region);
}

FAKE_API int KESA_WB_SetRGBGainEx(KesaCameraHandle camera, int flag, double red, double green, double blue) {
  (void)camera;
  (void)flag;
  (void)red;
  (void)green;
  (void)blue;
  return Record("WB_SetRGBGainEx");
}

FAKE_API int KESA_WB_GetRGBGainEx(KesaCameraHandle camera, int flag, double* red, double* green, double* blue) {
  (void)camera;
  (void)flag;
  (void)red;
  (void)green;
  (void)blue;
  return Record("WB_GetRGBGainEx");
}

FAKE_API int KESA_IP_SetSaturation(KesaCameraHandle camera, int flag, double value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_SetSaturation");
}

FAKE_API int KESA_IP_GetSaturation(KesaCameraHandle camera, int flag, double* value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_GetSaturation");
}

FAKE_API int KESA_IP_SetGamma(KesaCameraHandle camera, int flag, double value) {
  (void)camera;
  (void)flag;
  return RecordValue("IP_SetGamma", value);
}

FAKE_API int KESA_IP_GetGamma(KesaCameraHandle camera, int flag, double* value) {
  (void)camera;
  (void)flag;
  return AnswerValue("IP_GetGamma", "IP_SetGamma", value);
}

FAKE_API int KESA_IP_SetBrightness(KesaCameraHandle camera, int flag, int value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_SetBrightness");
}

FAKE_API int KESA_IP_GetBrightness(KesaCameraHandle camera, int flag, int* value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_GetBrightness");
}

FAKE_API int KESA_IP_SetSharpness(KesaCameraHandle camera, int flag, double value) {
  (void)camera;
  (void)flag;
  return RecordValue("IP_SetSharpness", value);
}

FAKE_API int KESA_IP_GetSharpness(KesaCameraHandle camera, int flag, double* value) {
  (void)camera;
  (void)flag;
  return AnswerValue("IP_GetSharpness", "IP_SetSharpness", value);
}

FAKE_API int KESA_IP_SetContrast(KesaCameraHandle camera, int flag, double value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_SetContrast");
}

FAKE_API int KESA_IP_GetContrast(KesaCameraHandle camera, int flag, double* value) {
  (void)camera;
  (void)flag;
  (void)value;
  return Record("IP_GetContrast");
}

FAKE_API int KESA_IP_SetColorEx(KesaCameraHandle camera, int flag, int colourType) {
  (void)camera;
  (void)flag;
  return RecordValue("IP_SetColorEx", colourType);
}

FAKE_API int KESA_IP_GetColorEx(KesaCameraHandle camera, int flag, int* colourType) {
  (void)camera;
  (void)flag;
  return AnswerValue("IP_GetColorEx", "IP_SetColorEx", colourType);
}

FAKE_API int KESA_IP_SetColorSpace(KesaCameraHandle camera, int flag, int colourSpace) {
  (void)camera;
  (void)flag;
  (void)colourSpace;
  return Record("IP_SetColorSpace");
}

FAKE_API int KESA_IP_GetColorSpace(KesaCameraHandle camera, int flag, int* colourSpace) {
  (void)camera;
  (void)flag;
  (void)colourSpace;
  return Record("IP_GetColorSpace");
}

FAKE_API int KESA_IP_GetShadingDataSize(KesaCameraHandle camera, int flag, long* size) {
  (void)camera;
  (void)flag;
  (void)size;
  return Record("IP_GetShadingDataSize");
}

FAKE_API int KESA_IP_CalcShadingData(KesaCameraHandle camera, int flag, uint32_t firstCount, uint16_t** firstSets, uint32_t secondCount, uint16_t** secondSets, uint16_t* firstResult, uint16_t* secondResult) {
  (void)camera;
  (void)flag;
  (void)firstCount;
  (void)firstSets;
  (void)secondCount;
  (void)secondSets;
  (void)firstResult;
  (void)secondResult;
  return Record("IP_CalcShadingData");
}

FAKE_API int KESA_IP_SetShadingMode(KesaCameraHandle camera, int flag, int key, int mode) {
  (void)camera;
  (void)flag;
  (void)key;
  (void)mode;
  return Record("IP_SetShadingMode");
}

FAKE_API int KESA_IP_GetShadingMode(KesaCameraHandle camera, int flag, int* mode) {
  (void)camera;
  (void)flag;
  (void)mode;
  return Record("IP_GetShadingMode");
}

FAKE_API int KESA_IP_SetShadingDataToCamera(KesaCameraHandle camera, int flag, long key, void* first, void* second) {
  (void)camera;
  (void)flag;
  (void)key;
  (void)first;
  (void)second;
  return Record("IP_SetShadingDataToCamera");
}
