// CCameraQZ650Sim: the PCI camera QZ650 on the simulator.
#include <iterator>

#include "pcicamera/permissionsqz650.h"
#include "simulated/cameraqzsimmodels.h"
#include "simulated/simtrace.h"

namespace {

constexpr const char* kClass = "CCameraQZ650Sim";

}  // namespace

int CCameraQZ650Sim::GetCameraName(int32_t index, char* buffer, int32_t size) {
  SIM_TRACE("CCameraQZ650Sim::GetCameraName", "CCameraQZ650Sim::GetCameraName Start.\n");
  const int ok = FormatCameraName("QZ650:", index, buffer, size);
  if (ok) SIM_TRACE("CCameraQZ650Sim::GetCameraName", "CCameraQZ650Sim::GetCameraName End.\n");
  return ok;
}

std::span<const SimPermissionRow> CCameraQZ650Sim::PermissionTable() { return PermissionTableQZ650(); }

int CCameraQZ650Sim::CheckFuncEnable(int32_t functionId, int32_t state) {
  const SimPermissionRow* row = FindPermission(PermissionTableQZ650().data(), PermissionTableQZ650().size(), functionId);
  if (row != nullptr && state >= 0 && state <= 11 && (row->states >> state & 1u) != 0) return 1;
  SIM_TRACE("CCameraQZ650Sim::CheckFuncEnable", "CCameraQZ650Sim::CheckFuncEnable State Error\n");
  SetError(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
  return 0;
}

void CCameraQZ650Sim::GetMaxFrameSize(int32_t* width, int32_t* height) {
  SIM_TRACE("CCameraQZ650Sim::GetMaxFrameSize", "CCameraQZ650Sim::GetMaxFrameSize Start.\n");
  if (width) *width = 5760;
  if (height) *height = 3600;
  SIM_TRACE("CCameraQZ650Sim::GetMaxFrameSize", "CCameraQZ650Sim::GetMaxFrameSize End.\n");
}

int CCameraQZ650Sim::InitDefaultCameraParamLv() { return DefaultLv(kClass, 1920, 1200, true, "SetLvCCDImageTypeEx"); }
int CCameraQZ650Sim::InitDefaultCameraParamSia() { return DefaultSia(kClass, 1920, 1200, true); }
int CCameraQZ650Sim::InitDefaultCameraParamExp() { return DefaultExp(kClass, {0, 39, 400}); }
int CCameraQZ650Sim::InitDefaultCameraParamWB() { return DefaultWB(kClass, 2); }
int CCameraQZ650Sim::InitDefaultCameraParamBB() { return DefaultBB(kClass); }
int CCameraQZ650Sim::InitDefaultCameraParamFcs() { return DefaultFcs(kClass); }
int CCameraQZ650Sim::InitDefaultCameraParamIP() { return DefaultIP(kClass, 0, 0, true, true); }

int CCameraQZ650Sim::IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) {
  const bool size = (width == 1920 && height == 1200) || (width == 960 && height == 600);
  return size && (binning == 0 || binning == 1);
}

int CCameraQZ650Sim::IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t mode) {
  if (mode < 0 || mode > 3) return 0;
  if (binning != 0 && mode != 0) return 0;
  const bool single = (width == 1920 && height == 1200) || (width == 960 && height == 600);
  const bool shifted = (width == 5760 && height == 3600) || (width == 2880 && height == 1800);
  return (single && (mode == 0 || mode == 2)) || (shifted && (mode == 1 || mode == 3));
}

int CCameraQZ650Sim::IsValidSiaCCDImageType(int32_t type) {
  return type == 0 || type == 1 || type == 7 || type == 8 || type == 9;
}
