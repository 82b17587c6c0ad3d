#pragma once
// The SDK error pair: the process-wide (last error, detail) for failures where
// no camera object is involved, and the hand-over buffer when an application
// reads a camera's pair. Both values change together (one atomic word), so
// camera threads and the application never see half a pair.

#include "camsdk/camtypes.h"

namespace sdkerror {

struct Pair {
  tagCAM_ERROR last;
  tagCAM_ERROR detail;
  bool operator==(const Pair&) const = default;
};

void set(tagCAM_ERROR last, tagCAM_ERROR detail);
Pair get();

}  // namespace sdkerror
