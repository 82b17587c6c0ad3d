// CCameraQZDIOSim: the USB-core family base of the simulated models; never
// built by itself.
#include "simulated/cameraqzsimmodels.h"
#include "simulated/simtrace.h"

void CCameraQZDIOSim::GetMaxFrameSize(int32_t* width, int32_t* height) {
  SIM_TRACE("CCameraQZDIOSim::GetMaxFrameSize", "CCameraQZDIOSim::GetMaxFrameSize Start.\n");
  if (width) *width = 8192;
  if (height) *height = 6000;
  SIM_TRACE("CCameraQZDIOSim::GetMaxFrameSize", "CCameraQZDIOSim::GetMaxFrameSize End.\n");
}

int CCameraQZDIOSim::SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) {
  constexpr const char* src = "CCameraQZDIOSim::SetIPNoiseReduction";
  if (!Admit(src, bSynchronized, Sync::MustBe1, -1)) return 0;
  if (IsValidNoiseReduction(mode) != 1) return Fail(src, kCAM_IP_INVALID_NOISE_REDUCTION, "kCAM_IP_INVALID_NOISE_REDUCTION");
  noiseReduction_ = mode;
  SIM_TRACE(src, "%s End.\n", src);
  return 1;
}

int CCameraQZDIOSim::GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) {
  constexpr const char* src = "CCameraQZDIOSim::GetIPNoiseReduction";
  if (!Admit(src, bSynchronized, Sync::MustBe1, -1)) return 0;
  if (mode == nullptr) return FailNull(src);
  *mode = static_cast<tagCAM_IP_NOISE_REDUCTION>(noiseReduction_);
  SIM_TRACE(src, "%s End.\n", src);
  return 1;
}
