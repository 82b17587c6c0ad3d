#pragma once
// Comparison and printing of application rectangles in the controller tests.
#include <ostream>
#include <tuple>

#include "camsdk/camtypes.h"

inline bool operator==(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return std::tie(a.left, a.top, a.right, a.bottom) == std::tie(b.left, b.top, b.right, b.bottom);
}
inline std::ostream& operator<<(std::ostream& os, const tagCAM_RECTANGLE_EX& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
