// CCameraQZ430Sim: the camera-layer camera QZ430 on the simulator (and the
// base of CCameraQZ460Sim).
#include "simulated/cameraqzsimmodels.h"
#include <iterator>
#include <string>

#include "simulated/simtrace.h"

namespace {

// Table C.
// 106 rows: function identifier, allowed states (bit n = state n).
constexpr SimPermissionRow kTableC[] = {{0, 0x20A}, {1, 0x07B}, {2, 0x27B}, {3, 0x00A}, {4, 0x00A}, {5, 0x00A}, {6, 0x00A}, {7, 0x018}, {8, 0x00A}, {9, 0x01A}, {12, 0x018}, {18, 0x01A}, {22, 0x018}, {23, 0x018}, {30, 0x018}, {31, 0x018}, {32, 0x018}, {33, 0x018}, {35, 0x018}, {36, 0x018}, {45, 0x018}, {37, 0x018}, {38, 0x018}, {39, 0x018}, {40, 0x018}, {41, 0x018}, {42, 0x018}, {46, 0x018}, {47, 0x018}, {48, 0x018}, {49, 0x018}, {60, 0x010}, {61, 0x018}, {62, 0x018}, {63, 0x018}, {64, 0x018}, {65, 0x018}, {66, 0x018}, {74, 0x018}, {75, 0x018}, {76, 0x018}, {77, 0x018}, {78, 0x018}, {79, 0x018}, {80, 0x018}, {81, 0x018}, {82, 0x018}, {83, 0x018}, {84, 0x018}, {85, 0x018}, {86, 0x018}, {87, 0x018}, {94, 0x018}, {95, 0x018}, {88, 0x018}, {89, 0x018}, {96, 0x018}, {97, 0x008}, {98, 0x018}, {99, 0x018}, {100, 0x008}, {118, 0x008}, {119, 0x010}, {120, 0x010}, {121, 0x078}, {112, 0x018}, {113, 0x018}, {114, 0x018}, {115, 0x018}, {116, 0x018}, {117, 0x018}, {122, 0x018}, {123, 0x018}, {124, 0x018}, {125, 0x018}, {126, 0x008}, {127, 0x018}, {134, 0x008}, {136, 0x020}, {135, 0x020}, {128, 0x018}, {129, 0x038}, {130, 0x018}, {131, 0x038}, {132, 0x018}, {133, 0x038}, {137, 0x038}, {138, 0x038}, {139, 0x018}, {140, 0x008}, {157, 0x008}, {158, 0x040}, {141, 0x018}, {142, 0x058}, {143, 0x018}, {144, 0x058}, {145, 0x018}, {146, 0x058}, {147, 0x018}, {148, 0x058}, {155, 0x018}, {156, 0x018}, {149, 0x018}, {150, 0x058}, {160, 0x018}, {161, 0x058}};

const SimModelValues kQZ430 = {"CCameraQZ430Sim", "QZ430:", 3088, 2076, 1544, 1038, {9, 29, 100}};

}  // namespace

const SimModelValues& CCameraQZ430Sim::Values() const { return kQZ430; }

int CCameraQZ430Sim::GetCameraName(int32_t index, char* buffer, int32_t size) {
  return NameSimulatedCamera(Values(), index, buffer, size);
}

std::span<const SimPermissionRow> CCameraQZ430Sim::PermissionTable() { return kTableC; }

int CCameraQZ430Sim::CheckFuncEnable(int32_t functionId, int32_t state) {
  const SimPermissionRow* row = FindPermission(kTableC, std::size(kTableC), functionId);
  if (row != nullptr && state >= 0 && state <= 9 && (row->states >> state & 1u) != 0) return 1;
  SIM_TRACE("CCameraQZ430Sim::CheckFuncEnable", "CCameraQZ430Sim::CheckFuncEnable State Error\n");
  SetError(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
  return 0;
}

void CCameraQZ430Sim::GetMaxFrameSize(int32_t* width, int32_t* height) { ReportLargestFrame(Values(), width, height); }

int CCameraQZ430Sim::InitDefaultCameraParamLv() {
  const SimModelValues& v = Values();
  return DefaultLv(v.className, v.width, v.height, true, "SetLvCCDImageType");
}

int CCameraQZ430Sim::InitDefaultCameraParamSia() {
  const SimModelValues& v = Values();
  return DefaultSia(v.className, v.width, v.height, true);
}

int CCameraQZ430Sim::InitDefaultCameraParamExp() { return DefaultExp(Values().className, Values().exposure); }
int CCameraQZ430Sim::InitDefaultCameraParamWB() { return DefaultWB(Values().className, 0); }
int CCameraQZ430Sim::InitDefaultCameraParamFcs() { return DefaultFcs(Values().className); }
// The QZ460 runs this hook as it is, under this class's name.
int CCameraQZ430Sim::InitDefaultCameraParamIP() { return DefaultIP("CCameraQZ430Sim", 6, 1, true, false); }

int CCameraQZ430Sim::IsValidExpMode(int32_t mode) { return mode == 0 || mode == 1 || mode == 9; }
int CCameraQZ430Sim::IsValidIso(int32_t iso) { return iso == 100 || iso == 200 || iso == 400; }
int CCameraQZ430Sim::IsValidContrastMode(int32_t value) { return value == 1 || value == 2 || value == 4; }
int CCameraQZ430Sim::IsValidSiaCCDImageType(int32_t type) { return type == 0 || type == 1 || type == 9; }

int CCameraQZ430Sim::IsValidLvImageSize(int32_t width, int32_t height, int32_t binning) {
  // The full frame without binning, the half frame with or without.
  const SimModelValues& v = Values();
  if (width == v.width && height == v.height) return binning == 0;
  if (width == v.binnedWidth && height == v.binnedHeight) return binning == 0 || binning == 1;
  return 0;
}
