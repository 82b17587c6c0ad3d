#include "controllers/autoaetargetvalueqz640.h"

namespace {

// [row A, B, C][normal-type modes, others][contrast low, normal, high, linear]
constexpr uint32_t kTargets[3][2][4] = {
    {{87, 84, 174, 160}, {164, 118, 180, 188}},
    {{38, 62, 150, 160}, {58, 74, 152, 188}},
    {{27, 59, 147, 160}, {39, 68, 150, 188}},
};

}  // namespace

int CAutoAETargetValueQZ640::GetAutoAETargetValue(Output* out, const Input* in) {
  if (!out || !in) return 0;
  const double s = in->c2 + in->c1 + in->c3;
  // Heavier monochrome weighting brightens the image: aim lower.
  const int row = in->colorMode != 5 || s <= 1 ? 0 : (s > 1 && s <= 2 ? 1 : 2);
  const int m = in->exposureMode;
  const int family = m == 1 || m == 3 || m == 4 || m == 7 ? 0 : 1;
  out->target = in->contrastMode >= 0 && in->contrastMode <= 3 ? kTargets[row][family][in->contrastMode] : 0;
  return 1;
}
