#pragma once
// CAutoAETargetValueQZ640: the AE target that suits an exposure mode, colour
// mode, contrast mode and monochrome weighting (QZ640 and QZ810).

#include <cstdint>

class CAutoAETargetValueQZ640 {
 public:
  struct Input {
    int selector;  // both values give the same lookup
    int exposureMode;
    int colorMode;
    int contrastMode;
    double c1, c2, c3;
  };
  struct Output {
    uint32_t target;
  };

  virtual ~CAutoAETargetValueQZ640() = default;
  // 0 for a null record; a contrast mode outside 0 to 3 gives target 0.
  static int GetAutoAETargetValue(Output* out, const Input* in);
};
