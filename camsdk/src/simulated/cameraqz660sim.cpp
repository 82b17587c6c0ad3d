// CCameraQZ660Sim: the USB-core camera QZ660 (and QZM660) on the simulator.
#include <cmath>
#include <iterator>

#include "simulated/cameraqzsimmodels.h"
#include "simulated/simtrace.h"

namespace {

// Table B.
// 183 rows: function identifier, allowed states (bit n = state n).
constexpr SimPermissionRow kTableB[] = {{0, 0x20A}, {1, 0xCFB}, {2, 0xCFB}, {3, 0x00A}, {4, 0x00A}, {5, 0x00A}, {6, 0x00A}, {7, 0xC1A}, {8, 0x40A}, {9, 0xC1A}, {10, 0x00A}, {11, 0xC1A}, {12, 0xC1A}, {13, 0x018}, {14, 0x018}, {15, 0x018}, {16, 0x018}, {17, 0xC1A}, {18, 0xC1A}, {19, 0xC18}, {20, 0xC18}, {21, 0x408}, {22, 0x018}, {23, 0x038}, {24, 0x018}, {25, 0x038}, {26, 0x018}, {27, 0x038}, {28, 0x018}, {29, 0x038}, {30, 0x018}, {31, 0x038}, {32, 0x018}, {33, 0x038}, {34, 0x010}, {35, 0x018}, {36, 0x038}, {37, 0x018}, {38, 0x038}, {39, 0x018}, {40, 0xC38}, {41, 0x018}, {42, 0x038}, {43, 0x018}, {44, 0x018}, {45, 0x038}, {46, 0x018}, {47, 0x018}, {48, 0x018}, {49, 0x018}, {50, 0x008}, {51, 0x418}, {52, 0x018}, {53, 0x038}, {54, 0x010}, {60, 0x010}, {61, 0x018}, {62, 0x038}, {63, 0x018}, {64, 0x038}, {65, 0x018}, {66, 0x038}, {67, 0x010}, {68, 0x018}, {69, 0x038}, {70, 0x018}, {71, 0x038}, {72, 0x018}, {73, 0x038}, {74, 0x038}, {75, 0x018}, {76, 0x038}, {77, 0x038}, {78, 0x038}, {79, 0x038}, {80, 0xC18}, {81, 0xC38}, {82, 0x018}, {83, 0x038}, {84, 0x018}, {85, 0xC38}, {86, 0x418}, {87, 0xC38}, {88, 0x018}, {89, 0x018}, {90, 0x018}, {91, 0x018}, {92, 0x018}, {93, 0x018}, {94, 0x018}, {95, 0x018}, {96, 0x018}, {97, 0x008}, {98, 0x018}, {99, 0x018}, {100, 0x008}, {101, 0x418}, {102, 0xC18}, {103, 0x418}, {104, 0xC18}, {106, 0x018}, {107, 0x018}, {108, 0x418}, {109, 0x418}, {110, 0x408}, {111, 0x418}, {112, 0x418}, {113, 0xC18}, {114, 0x418}, {115, 0xC18}, {116, 0x418}, {117, 0xC18}, {118, 0x408}, {119, 0x810}, {120, 0x890}, {121, 0xC18}, {122, 0x018}, {123, 0xC18}, {124, 0x418}, {125, 0xC18}, {126, 0x008}, {127, 0xC18}, {128, 0x018}, {129, 0x038}, {130, 0x018}, {131, 0x038}, {132, 0x018}, {133, 0x038}, {134, 0x008}, {135, 0x020}, {136, 0x020}, {137, 0x038}, {138, 0x038}, {139, 0x018}, {140, 0x008}, {141, 0x418}, {142, 0xCD8}, {143, 0x418}, {144, 0xCD8}, {145, 0x018}, {146, 0x4D8}, {147, 0x418}, {148, 0xCD8}, {149, 0x418}, {150, 0xC18}, {151, 0x018}, {152, 0x0D8}, {153, 0x018}, {154, 0x0D8}, {155, 0x498}, {156, 0x418}, {157, 0x408}, {158, 0x040}, {159, 0x0C8}, {160, 0x018}, {161, 0xC18}, {162, 0x008}, {163, 0x080}, {164, 0x080}, {165, 0x018}, {166, 0x018}, {169, 0x408}, {170, 0xC18}, {171, 0xC18}, {172, 0xC18}, {173, 0xC18}, {174, 0xC08}, {175, 0xC08}, {176, 0xC08}, {177, 0xC08}, {178, 0xC08}, {179, 0xC08}, {180, 0xC08}, {181, 0xC08}, {182, 0x008}, {183, 0x008}, {184, 0x008}, {185, 0x008}, {186, 0x038}, {187, 0x038}, {188, 0x038}, {189, 0x038}, {190, 0x008}};

constexpr const char* kClass = "CCameraQZ660Sim";

}  // namespace

int CCameraQZ660Sim::GetCameraName(int32_t index, char* buffer, int32_t size) {
  SIM_TRACE("CCameraQZ660Sim::GetCameraName", "CCameraQZ660Sim::GetCameraName Start.\n");
  const int ok = FormatCameraName("QZ660:", index, buffer, size);
  if (ok) SIM_TRACE("CCameraQZ660Sim::GetCameraName", "CCameraQZ660Sim::GetCameraName End.\n");
  return ok;
}

std::span<const SimPermissionRow> CCameraQZ660Sim::PermissionTable() { return kTableB; }

int CCameraQZ660Sim::CheckFuncEnable(int32_t functionId, int32_t state) {
  const SimPermissionRow* row = FindPermission(kTableB, std::size(kTableB), functionId);
  if (row == nullptr) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
    SIM_TRACE("CCameraQZ660Sim::CheckFuncEnable",
              "CCameraQZ660Sim::CheckFuncEnable End(Error:function is not found).\n");
    return 0;
  }
  if (state >= 0 && state <= 11 && (row->states >> state & 1u) != 0) return 1;
  SetError(kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE);
  SIM_TRACE("CCameraQZ660Sim::CheckFuncEnable",
            "CCameraQZ660Sim::CheckFuncEnable(Function ID:%d State ID:%d) End(Error:kCAM_API_CALLED_IN_INVALID_STATE).\n",
            functionId, state);
  return 0;
}

int CCameraQZ660Sim::InitDefaultCameraParamLv() { return DefaultLv(kClass, 2048, 1500, true, "SetLvCCDImageTypeEx"); }
int CCameraQZ660Sim::InitDefaultCameraParamSia() { return DefaultSia(kClass, 4096, 3000, true); }
int CCameraQZ660Sim::InitDefaultCameraParamExp() { return DefaultExp(kClass, {1, 28, 100}); }
int CCameraQZ660Sim::InitDefaultCameraParamWB() { return DefaultWB(kClass, 0); }
int CCameraQZ660Sim::InitDefaultCameraParamBB() { return DefaultBB(kClass); }
int CCameraQZ660Sim::InitDefaultCameraParamFcs() { return DefaultFcs(kClass); }
int CCameraQZ660Sim::InitDefaultCameraParamIP() { return DefaultIP(kClass, 0, 0, true, true); }

int CCameraQZ660Sim::IsValidExpAdjustment(int32_t value) { return value >= -6 && value <= 6; }

int CCameraQZ660Sim::IsValidShutterSpeed(const tagCAM_RATIONAL* speed) {
  if (speed == nullptr || speed->denominator == 0) return 0;
  const double us = std::trunc(static_cast<double>(speed->numerator) / speed->denominator * 1000.0 * 1000.0);
  return us >= 28.0 && us <= 122573218.0;
}

int CCameraQZ660Sim::IsValidIso(int32_t iso) {
  return iso == 100 || iso == 200 || iso == 400 || iso == 800 || iso == 1600 || iso == 3200;
}

int CCameraQZ660Sim::IsValidSharpness(int32_t v) { return v == 0 || v == 1 || v == 2 || v == 5 || v == 6; }
int CCameraQZ660Sim::IsValidColorMode(int32_t v) { return v == 0 || v == 1 || v == 5; }
int CCameraQZ660Sim::IsValidContrastMode(int32_t v) { return v >= 0 && v <= 3; }
int CCameraQZ660Sim::IsValidLvCCDImageType(int32_t type) { return type == 0 || type == 1; }

int CCameraQZ660Sim::IsValidLvImageSize(int32_t w, int32_t h, int32_t binning) {
  if (w == 2048 && h == 1500) return binning == 0 || binning == 1;
  const bool full = (w == 1920 && h == 1080) || (w == 4096 && h == 3000) || (w == 3840 && h == 2160);
  return full && binning == 0;
}

int CCameraQZ660Sim::IsValidSiaImageSize(int32_t w, int32_t h, int32_t binning, int32_t mode) {
  if (w == 2048 && h == 1500) return (binning == 0 || binning == 1) && mode == 0;
  if (binning != 0) return 0;
  if ((w == 1920 && h == 1080) || (w == 3840 && h == 2160)) return mode == 0;
  if (w == 4096 && h == 3000) return mode == 0 || mode == 2;
  if (w == 8192 && h == 6000) return mode == 1;
  return 0;
}

int CCameraQZ660Sim::IsValidSiaCCDImageType(int32_t type) {
  return type == 0 || type == 1 || type == 7 || type == 8 || type == 9;
}
