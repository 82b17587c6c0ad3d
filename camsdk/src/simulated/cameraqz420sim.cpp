// CCameraQZ420Sim: the USB-direct camera QZ420 on the simulator (and the base
// of CCameraQZ450Sim).
#include "simulated/cameraqzsimmodels.h"
#include <iterator>
#include <string>

#include "simulated/simtrace.h"

namespace {

// The USB-direct camera's table, row for row.
// 97 rows: function identifier, allowed states (bit n = state n).
constexpr SimPermissionRow kTableUsb[] = {{0, 0x00A}, {1, 0x07A}, {2, 0x07A}, {3, 0x00A}, {4, 0x00A}, {5, 0x00A}, {6, 0x00A}, {7, 0x01A}, {8, 0x00A}, {9, 0x00A}, {12, 0x01A}, {17, 0x01A}, {18, 0x01A}, {112, 0x018}, {113, 0x018}, {114, 0x018}, {115, 0x018}, {116, 0x018}, {117, 0x018}, {118, 0x008}, {119, 0x010}, {120, 0x010}, {121, 0x018}, {126, 0x008}, {127, 0x018}, {128, 0x018}, {129, 0x038}, {130, 0x018}, {131, 0x038}, {132, 0x018}, {133, 0x038}, {134, 0x008}, {135, 0x020}, {136, 0x020}, {137, 0x038}, {138, 0x038}, {139, 0x018}, {140, 0x008}, {141, 0x018}, {142, 0x058}, {143, 0x018}, {144, 0x058}, {149, 0x018}, {150, 0x018}, {155, 0x018}, {156, 0x018}, {157, 0x008}, {160, 0x018}, {161, 0x018}, {167, 0x018}, {168, 0x018}, {22, 0x018}, {23, 0x038}, {24, 0x018}, {25, 0x038}, {28, 0x018}, {29, 0x038}, {30, 0x018}, {31, 0x038}, {32, 0x018}, {33, 0x038}, {35, 0x018}, {36, 0x038}, {37, 0x018}, {38, 0x038}, {39, 0x018}, {40, 0x038}, {41, 0x018}, {42, 0x038}, {45, 0x038}, {74, 0x038}, {75, 0x018}, {76, 0x038}, {77, 0x038}, {78, 0x038}, {79, 0x038}, {61, 0x018}, {62, 0x038}, {63, 0x018}, {64, 0x038}, {65, 0x018}, {66, 0x038}, {80, 0x018}, {81, 0x038}, {82, 0x018}, {83, 0x038}, {84, 0x018}, {85, 0x038}, {86, 0x018}, {87, 0x038}, {96, 0x018}, {97, 0x008}, {98, 0x018}, {99, 0x018}, {100, 0x008}, {188, 0x038}, {189, 0x038}};

const SimModelValues kQZ420 = {"CCameraQZ420Sim", "QZ420:", 1920, 1440, 960, 720, {1, 50, 200}};

}  // namespace

const SimModelValues& CCameraQZ420Sim::Values() const { return kQZ420; }

int CCameraQZ420Sim::GetCameraName(int32_t index, char* buffer, int32_t size) {
  return NameSimulatedCamera(Values(), index, buffer, size);
}

std::span<const SimPermissionRow> CCameraQZ420Sim::PermissionTable() { return kTableUsb; }

int CCameraQZ420Sim::CheckFuncEnable(int32_t functionId, int32_t state) {
  const SimPermissionRow* row = FindPermission(kTableUsb, std::size(kTableUsb), functionId);
  if (row != nullptr && state >= 0 && state <= 6 && (row->states >> state & 1u) != 0) return 1;
  SIM_TRACE("CCameraQZ420Sim::CheckFuncEnable", "CCameraQZ420Sim::CheckFuncEnable State Error\n");
  SetError(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
  return 0;
}

void CCameraQZ420Sim::GetMaxFrameSize(int32_t* width, int32_t* height) { ReportLargestFrame(Values(), width, height); }

int CCameraQZ420Sim::InitDefaultCameraParamLv() {
  const SimModelValues& v = Values();
  return DefaultLv(v.className, v.width, v.height, false, "SetLvCCDImageType");
}

int CCameraQZ420Sim::InitDefaultCameraParamSia() {
  const SimModelValues& v = Values();
  return DefaultSia(v.className, v.width, v.height, false);
}

int CCameraQZ420Sim::InitDefaultCameraParamExp() { return DefaultExp(Values().className, Values().exposure); }
int CCameraQZ420Sim::InitDefaultCameraParamWB() { return DefaultWB(Values().className, 0); }
int CCameraQZ420Sim::InitDefaultCameraParamFcs() { return DefaultFcs(Values().className); }
// The QZ450 runs this hook as it is, under this class's name.
int CCameraQZ420Sim::InitDefaultCameraParamIP() { return DefaultIP("CCameraQZ420Sim", 6, 1, false, false); }

int CCameraQZ420Sim::IsValidColorMode(int32_t value) { return value == 1 || value == 6 || value == 7 || value == 9; }

int CCameraQZ420Sim::IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) {
  const SimModelValues& v = Values();
  const bool size = (width == v.width && height == v.height) || (width == v.binnedWidth && height == v.binnedHeight);
  return size && (binning == 0 || binning == 1);
}

int CCameraQZ420Sim::IsValidSiaImageSize(int32_t width, int32_t height, int32_t binning, int32_t) {
  return IsValidLvImageSize(width, height, binning);
}
