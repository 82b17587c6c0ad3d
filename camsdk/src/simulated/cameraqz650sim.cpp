// CCameraQZ650Sim: the PCI camera QZ650 on the simulator.
#include <iterator>

#include "simulated/cameraqzsimmodels.h"
#include "simulated/simtrace.h"

namespace {

// Table A: the PCI camera's rows.
// 175 rows: function identifier, allowed states (bit n = state n).
constexpr SimPermissionRow kTableA[] = {{0, 0x20A}, {1, 0xCFA}, {2, 0xEFA}, {3, 0x00A}, {4, 0x00A}, {5, 0x00A}, {6, 0x00A}, {7, 0x01A}, {8, 0x00A}, {9, 0x01A}, {10, 0x00A}, {12, 0x018}, {13, 0x018}, {14, 0x018}, {15, 0x018}, {16, 0x018}, {17, 0x018}, {18, 0x01A}, {22, 0x018}, {23, 0x018}, {24, 0x018}, {25, 0x018}, {28, 0x018}, {29, 0x018}, {30, 0x018}, {31, 0x018}, {32, 0x018}, {33, 0x018}, {35, 0x018}, {36, 0x018}, {37, 0x018}, {38, 0x018}, {39, 0x418}, {40, 0x418}, {41, 0x018}, {42, 0x018}, {43, 0x018}, {44, 0x018}, {45, 0x018}, {46, 0x018}, {47, 0x018}, {48, 0x018}, {49, 0x018}, {50, 0x008}, {51, 0xC18}, {52, 0x018}, {53, 0x018}, {54, 0x010}, {55, 0x018}, {56, 0x018}, {57, 0x018}, {58, 0x018}, {59, 0x018}, {60, 0x010}, {61, 0x018}, {62, 0x018}, {63, 0x018}, {64, 0x018}, {65, 0x018}, {66, 0x018}, {67, 0x010}, {68, 0x018}, {69, 0x018}, {70, 0x018}, {71, 0x018}, {72, 0x018}, {73, 0x018}, {74, 0x018}, {75, 0x018}, {76, 0x018}, {77, 0x018}, {78, 0x018}, {79, 0x018}, {80, 0xC18}, {81, 0xC18}, {82, 0x018}, {83, 0x018}, {84, 0x018}, {85, 0x018}, {86, 0x418}, {87, 0xC18}, {88, 0x018}, {89, 0x018}, {90, 0x018}, {91, 0x018}, {92, 0x018}, {93, 0x018}, {94, 0x018}, {95, 0x018}, {96, 0x018}, {97, 0x008}, {98, 0x018}, {99, 0x018}, {100, 0x008}, {101, 0x018}, {102, 0x018}, {103, 0x018}, {104, 0x018}, {105, 0x018}, {112, 0x418}, {113, 0xC18}, {114, 0x418}, {115, 0xC18}, {116, 0xC18}, {117, 0xC18}, {118, 0x408}, {119, 0x810}, {120, 0x810}, {121, 0xCF8}, {122, 0x018}, {123, 0xC18}, {124, 0x018}, {125, 0x018}, {126, 0x008}, {127, 0x018}, {128, 0x018}, {129, 0x038}, {130, 0x018}, {131, 0x038}, {132, 0x018}, {133, 0x038}, {134, 0x008}, {135, 0x020}, {136, 0x020}, {137, 0x038}, {138, 0x038}, {139, 0x018}, {140, 0x008}, {141, 0xC18}, {142, 0xCD8}, {143, 0xC18}, {144, 0xCD8}, {145, 0x018}, {146, 0xCD8}, {147, 0x018}, {148, 0x0D8}, {149, 0xC18}, {150, 0xCD8}, {151, 0x018}, {152, 0x0D8}, {153, 0x018}, {154, 0x0D8}, {155, 0xC98}, {156, 0xC18}, {157, 0x408}, {158, 0x040}, {159, 0x0C8}, {160, 0x018}, {161, 0x0D8}, {162, 0x008}, {163, 0x080}, {164, 0x080}, {165, 0x018}, {166, 0x018}, {169, 0x408}, {170, 0xC18}, {171, 0xC18}, {172, 0xC18}, {173, 0xC18}, {174, 0xC08}, {175, 0xC08}, {176, 0xC08}, {177, 0xC08}, {178, 0xC08}, {179, 0xC08}, {180, 0xC08}, {181, 0xC08}, {182, 0x408}, {183, 0x408}, {184, 0x408}, {185, 0x408}, {186, 0xC38}, {187, 0xC38}, {188, 0xC38}, {189, 0xC38}};

constexpr const char* kClass = "CCameraQZ650Sim";

}  // namespace

int CCameraQZ650Sim::GetCameraName(int32_t index, char* buffer, int32_t size) {
  SIM_TRACE("CCameraQZ650Sim::GetCameraName", "CCameraQZ650Sim::GetCameraName Start.\n");
  const int ok = FormatCameraName("QZ650:", index, buffer, size);
  if (ok) SIM_TRACE("CCameraQZ650Sim::GetCameraName", "CCameraQZ650Sim::GetCameraName End.\n");
  return ok;
}

std::span<const SimPermissionRow> CCameraQZ650Sim::PermissionTable() { return kTableA; }

int CCameraQZ650Sim::CheckFuncEnable(int32_t functionId, int32_t state) {
  const SimPermissionRow* row = FindPermission(kTableA, std::size(kTableA), functionId);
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
