// The exports of exposure, focus, white balance, image processing and
// shading: they record 10 and return 0 until those functions arrive.
#include "kesa_context.h"

using namespace kesa;

namespace {

int NotYet(KesaCameraHandle handle, int flag) {
  const auto c = Enter(handle, flag, {}, {});
  if (c) c->Record(ErrNotYet);
  return 0;
}

}  // namespace

extern "C" {

KESA_API int KESA_EXP_SetModeEx(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_GetModeEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_SetManualShutterSpeedEx(KesaCameraHandle handle, int flag, const KesaRational*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_GetManualShutterSpeedEx(KesaCameraHandle handle, int flag, KesaRational*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_SetGainedExposureModeEx(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_GetGainedExposureModeEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_SetRealExposureLimitEx(KesaCameraHandle handle, int flag, const KesaRational*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_GetRealExposureLimitEx(KesaCameraHandle handle, int flag, KesaRational*) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_SetGain(KesaCameraHandle handle, int flag, double) { return NotYet(handle, flag); }
KESA_API int KESA_EXP_GetGain(KesaCameraHandle handle, int flag, double*) { return NotYet(handle, flag); }
KESA_API int KESA_AE_SetAdjustmentEx(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_AE_GetAdjustmentEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_AE_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_AE_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_AE_GetExposedStatusEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_GetIndicatorValueEx(KesaCameraHandle handle, int flag, int*, int*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_GetRealIndicatorValueEx(KesaCameraHandle handle, int flag, int*, int*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_GetRealIndicatorValue32Ex(KesaCameraHandle handle, int flag, int*, int*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_ResetEx(KesaCameraHandle handle, int flag) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_StartEx(KesaCameraHandle handle, int flag) { return NotYet(handle, flag); }
KESA_API int KESA_FCS_StopEx(KesaCameraHandle handle, int flag) { return NotYet(handle, flag); }
KESA_API int KESA_WB_CalibrateBalanceEx(KesaCameraHandle handle, int flag) { return NotYet(handle, flag); }
KESA_API int KESA_WB_SetModeEx(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_WB_GetModeEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_WB_SetRegionEx(KesaCameraHandle handle, int flag, const KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_WB_GetRegionEx(KesaCameraHandle handle, int flag, KesaRect*) { return NotYet(handle, flag); }
KESA_API int KESA_WB_SetRGBGainEx(KesaCameraHandle handle, int flag, double, double, double) { return NotYet(handle, flag); }
KESA_API int KESA_WB_GetRGBGainEx(KesaCameraHandle handle, int flag, double*, double*, double*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetSaturation(KesaCameraHandle handle, int flag, double) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetSaturation(KesaCameraHandle handle, int flag, double*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetGamma(KesaCameraHandle handle, int flag, double) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetGamma(KesaCameraHandle handle, int flag, double*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetBrightness(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetBrightness(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetSharpness(KesaCameraHandle handle, int flag, double) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetSharpness(KesaCameraHandle handle, int flag, double*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetContrast(KesaCameraHandle handle, int flag, double) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetContrast(KesaCameraHandle handle, int flag, double*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetColorEx(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetColorEx(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetColorSpace(KesaCameraHandle handle, int flag, int) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetColorSpace(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetShadingDataSize(KesaCameraHandle handle, int flag, long*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_CalcShadingData(KesaCameraHandle handle, int flag, uint32_t, uint16_t**, uint32_t, uint16_t**, uint16_t*, uint16_t*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetShadingMode(KesaCameraHandle handle, int flag, int, int) { return NotYet(handle, flag); }
KESA_API int KESA_IP_GetShadingMode(KesaCameraHandle handle, int flag, int*) { return NotYet(handle, flag); }
KESA_API int KESA_IP_SetShadingDataToCamera(KesaCameraHandle handle, int flag, long, void*, void*) { return NotYet(handle, flag); }

}  // extern "C"
