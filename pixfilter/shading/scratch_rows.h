#pragma once
// The scratch rows of the interleaved vector bodies: spread dark, gain-low
// and gain-high values, one set per thread so that concurrent calls never
// share them.
#include "pixkern/shading.h"

namespace pixkern::shading {

struct ScratchRows {
  CAligned16Bits dark, gainLow, gainHigh;
};

// The calling thread's set, or null before it has one.
ScratchRows* ThreadScratch();
// The calling thread's set at least `values` wide (made when missing), or
// null when memory failed.
ScratchRows* ReserveScratch(unsigned long long values);

}  // namespace pixkern::shading
