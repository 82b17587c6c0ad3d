#pragma once
// The hand-vectorised Bayer fast path the image converter offers each step to first:
// BayerGR8 and BayerRG8 to Mono8, RGB8, BGR8, RGBa8 and BGRa8, and BayerRG10 to RGB10p32,
// by the 3x3 rule in conversion mode 1, and BayerGR8 and BayerRG8 to the 3- and 4-byte
// colour layouts by the corner-point rule of the classic mode (3).
#include <cstdint>

#include "core/cpu_features.h"
#include "processing/simd/simd_level.h"

namespace img::processing {

class DebayeringOptimized {
 public:
  // At the library's dispatch level.
  DebayeringOptimized();
  // At a chosen level, capped by what the dispatcher allows.
  explicit DebayeringOptimized(SimdLevel level);

  // True when a kernel wrote the whole output (width x height pixels of outputFormat,
  // rows packed without gaps); false when declined, and then nothing was written. Both
  // buffers hold whole images from their first byte. Odd sizes, sizes under 16 and
  // outputs of fewer than the image's bytes are declined.
  bool Process(const uint8_t* input, uint64_t width, uint64_t height, int32_t inputFormat,
               uint8_t* output, uint64_t outputBytes, int32_t outputFormat, int32_t mode) const;

  SimdLevel Level() const { return level; }

  // The kernels: (output, input, width, height); each converts the whole image.
  using Kernel = bool (DebayeringOptimized::*)(uint8_t*, const uint8_t*, int32_t, int32_t) const;
#define PXCORE_KERNEL(name) bool name(uint8_t*, const uint8_t*, int32_t, int32_t) const;
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_Mono8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_Mono8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_Mono8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_Mono8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGB8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGB8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGB8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGB8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGR8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGR8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGR8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGR8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGBa8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGBa8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGBa8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGBa8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGRa8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGRa8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGRa8_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGRa8_Avx)
  PXCORE_KERNEL(Demosaic3x3_BayerRG10_RGB10p32_Avx2)
  PXCORE_KERNEL(Demosaic3x3_BayerRG10_RGB10p32_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_RGB8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_RGB8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_BGR8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_BGR8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_RGBa8_Avx2)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_RGBa8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_RGBa8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_BGRa8_Avx2)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_BGRa8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerGR8_BGRa8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_RGB8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_RGB8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_BGR8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_BGR8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_RGBa8_Avx2)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_RGBa8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_RGBa8_Plain)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_BGRa8_Avx2)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_BGRa8_Avx)
  PXCORE_KERNEL(DemosaicClassic_BayerRG8_BGRa8_Plain)
#undef PXCORE_KERNEL

  // The kernel Process would run for this request, or null when it declines.
  Kernel Choose(uint64_t width, uint64_t height, int32_t inputFormat, int32_t outputFormat,
                int32_t mode) const;

 private:
  SimdLevel level;
};

}  // namespace img::processing
