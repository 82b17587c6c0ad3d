#pragma once
// The band computer behind SCMT32Bits.
#include <cstdint>

#include "core/processor_loader.h"
#include "filters/work_segmenter.h"
#include "pixkern/shading.h"

// One band of rows per call; bands of ceil(height / segments) rows.
class CShadingCorrectionComputer : public wv::CWorkSegmenter<void> {
 public:
  CShadingCorrectionComputer(std::uint32_t segments, flt::CProcessorRef processorRef, unsigned short* image,
                             unsigned x, unsigned y, unsigned width, unsigned height, unsigned stride, unsigned bits,
                             const CAligned16Bits& dark, const CAligned16Bits& gainLow,
                             const CAligned16Bits& gainHigh);
  void operator()(std::uint32_t segment) const;

  flt::CProcessorRef processor;  // keeps the module loaded while the computer lives
  unsigned short* image;
  unsigned x, y;
  unsigned width, height;
  unsigned stride;  // bytes
  unsigned bits;
  const CAligned16Bits& dark;
  const CAligned16Bits& gainLow;
  const CAligned16Bits& gainHigh;
};

namespace pixkern::shading {

// The module SCMT32Bits uses: the best that loads, once per process.
const flt::CProcessorRef& ScmtProcessor();
// SCMT32Bits on a given module (the scalar form on this thread when none).
void SCMT32BitsWith(const flt::CProcessorRef& processor, unsigned short* image, unsigned x, unsigned y,
                    unsigned width, unsigned height, unsigned stride, unsigned bits, const CAligned16Bits& dark,
                    const CAligned16Bits& gainLow, const CAligned16Bits& gainHigh);

}  // namespace pixkern::shading
