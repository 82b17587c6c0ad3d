// SCMT32Bits: dark and gain on a 16-bit region, one band of rows per worker,
// each row by the best kernel module's SubMulShading.
#include "shading/scmt.h"

#include <cstddef>

#include "pixkern/pixkern.h"

CShadingCorrectionComputer::CShadingCorrectionComputer(std::uint32_t segments, flt::CProcessorRef processorRef,
                                                       unsigned short* image, unsigned x, unsigned y,
                                                       unsigned width, unsigned height, unsigned stride,
                                                       unsigned bits, const CAligned16Bits& dark,
                                                       const CAligned16Bits& gainLow, const CAligned16Bits& gainHigh)
    : wv::CWorkSegmenter<void>(segments),
      processor(std::move(processorRef)),
      image(image),
      x(x),
      y(y),
      width(width),
      height(height),
      stride(stride),
      bits(bits),
      dark(dark),
      gainLow(gainLow),
      gainHigh(gainHigh) {}

void CShadingCorrectionComputer::operator()(std::uint32_t segment) const {
  const Range rows = Segment(height, segmentCount, segment);
  const auto at = [this](const CAligned16Bits& im, unsigned row) {
    return im.Get() + static_cast<std::size_t>(y + row) * (im.GetRowSize() / 2) + x;
  };
  for (unsigned r = rows.start; r < rows.end; ++r) {
    processor->SubMulShading(image + static_cast<std::size_t>(r) * (stride / 2), at(dark, r), at(gainLow, r),
                             at(gainHigh, r), width, bits);
  }
}

namespace pixkern::shading {

const flt::CProcessorRef& ScmtProcessor() {
  static const flt::CProcessorRef processor = flt::CProcessorRef::LoadBest();
  return processor;
}

void SCMT32BitsWith(const flt::CProcessorRef& processor, unsigned short* image, unsigned x, unsigned y,
                    unsigned width, unsigned height, unsigned stride, unsigned bits, const CAligned16Bits& dark,
                    const CAligned16Bits& gainLow, const CAligned16Bits& gainHigh) {
  if (!processor) {
    // No kernel module beside the library: the same result on this thread.
    fltComputeSC32BitsC(image, 0, 0, stride, x, y, width, height, bits, gainHigh, gainLow, dark);
    return;
  }
  const CShadingCorrectionComputer computer(fltGetThreadCount(), processor, image, x, y, width, height, stride, bits,
                                            dark, gainLow, gainHigh);
  wv::RunSegments(computer);
}

}  // namespace pixkern::shading

void SCMT32Bits(unsigned short* image, unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                unsigned int stride, unsigned int bits, const CAligned16Bits& dark, const CAligned16Bits& gainLow,
                const CAligned16Bits& gainHigh) {
  pixkern::shading::SCMT32BitsWith(pixkern::shading::ScmtProcessor(), image, x, y, width, height, stride, bits,
                                   dark, gainLow, gainHigh);
}
