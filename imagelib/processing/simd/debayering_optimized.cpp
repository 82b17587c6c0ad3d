#include "processing/simd/debayering_optimized.h"

#include <limits>

#include "core/pixel_format.h"
#include "processing/simd/bayer3x3_image.h"
#include "processing/simd/bayer_classic.h"

namespace img::processing {

namespace {
using simd::Bayer3x3Target;
using simd::RowKind;

// The 256-bit kernels take the 512-bit rows where they exist (Mono8) and the object's
// level allows them.
template <SimdLevel level, PixelFormatClass pattern, RowKind kind, bool bgr>
bool Run3x3(uint8_t* out, const uint8_t* in, int32_t w, int32_t h, SimdLevel allowed) {
  const SimdLevel used = level == SimdLevel::Avx2 && allowed >= SimdLevel::Avx512 ? SimdLevel::Avx512 : level;
  simd::Demosaic3x3Image(used, pattern, in, out, uint64_t(w), uint64_t(h), Bayer3x3Target{kind, bgr});
  return true;
}

template <SimdLevel level, PixelFormatClass pattern, bool withAlpha, bool bgr>
bool RunClassic(uint8_t* out, const uint8_t* in, int32_t w, int32_t h) {
  simd::DemosaicClassicImage(level, pattern, in, out, uint64_t(w), uint64_t(h), withAlpha, bgr);
  return true;
}

struct Row {
  PixelFormatId output, input;
  int32_t mode;
  DebayeringOptimized::Kernel avx2, avx, plain;
};

using D = DebayeringOptimized;
// RGB8 and BGR8 have AVX2 kernels too: the same bytes as the AVX ones.
const Row kTable[] = {
    {pf::Mono8, pf::BayerGR8, 1, &D::Demosaic3x3_BayerGR8_Mono8_Avx2, &D::Demosaic3x3_BayerGR8_Mono8_Avx, nullptr},
    {pf::Mono8, pf::BayerRG8, 1, &D::Demosaic3x3_BayerRG8_Mono8_Avx2, &D::Demosaic3x3_BayerRG8_Mono8_Avx, nullptr},
    {pf::RGB8, pf::BayerGR8, 1, &D::Demosaic3x3_BayerGR8_RGB8_Avx2, &D::Demosaic3x3_BayerGR8_RGB8_Avx, nullptr},
    {pf::RGB8, pf::BayerRG8, 1, &D::Demosaic3x3_BayerRG8_RGB8_Avx2, &D::Demosaic3x3_BayerRG8_RGB8_Avx, nullptr},
    {pf::BGR8, pf::BayerGR8, 1, &D::Demosaic3x3_BayerGR8_BGR8_Avx2, &D::Demosaic3x3_BayerGR8_BGR8_Avx, nullptr},
    {pf::BGR8, pf::BayerRG8, 1, &D::Demosaic3x3_BayerRG8_BGR8_Avx2, &D::Demosaic3x3_BayerRG8_BGR8_Avx, nullptr},
    {pf::RGBa8, pf::BayerGR8, 1, &D::Demosaic3x3_BayerGR8_RGBa8_Avx2, &D::Demosaic3x3_BayerGR8_RGBa8_Avx, nullptr},
    {pf::RGBa8, pf::BayerRG8, 1, &D::Demosaic3x3_BayerRG8_RGBa8_Avx2, &D::Demosaic3x3_BayerRG8_RGBa8_Avx, nullptr},
    {pf::BGRa8, pf::BayerGR8, 1, &D::Demosaic3x3_BayerGR8_BGRa8_Avx2, &D::Demosaic3x3_BayerGR8_BGRa8_Avx, nullptr},
    {pf::BGRa8, pf::BayerRG8, 1, &D::Demosaic3x3_BayerRG8_BGRa8_Avx2, &D::Demosaic3x3_BayerRG8_BGRa8_Avx, nullptr},
    {pf::RGB10p32, pf::BayerRG10, 1, &D::Demosaic3x3_BayerRG10_RGB10p32_Avx2,
     &D::Demosaic3x3_BayerRG10_RGB10p32_Avx, nullptr},
    {pf::RGB8, pf::BayerGR8, 3, nullptr, &D::DemosaicClassic_BayerGR8_RGB8_Avx, &D::DemosaicClassic_BayerGR8_RGB8_Plain},
    {pf::BGR8, pf::BayerGR8, 3, nullptr, &D::DemosaicClassic_BayerGR8_BGR8_Avx, &D::DemosaicClassic_BayerGR8_BGR8_Plain},
    {pf::RGBa8, pf::BayerGR8, 3, &D::DemosaicClassic_BayerGR8_RGBa8_Avx2, &D::DemosaicClassic_BayerGR8_RGBa8_Avx, &D::DemosaicClassic_BayerGR8_RGBa8_Plain},
    {pf::BGRa8, pf::BayerGR8, 3, &D::DemosaicClassic_BayerGR8_BGRa8_Avx2, &D::DemosaicClassic_BayerGR8_BGRa8_Avx, &D::DemosaicClassic_BayerGR8_BGRa8_Plain},
    {pf::RGB8, pf::BayerRG8, 3, nullptr, &D::DemosaicClassic_BayerRG8_RGB8_Avx, &D::DemosaicClassic_BayerRG8_RGB8_Plain},
    {pf::BGR8, pf::BayerRG8, 3, nullptr, &D::DemosaicClassic_BayerRG8_BGR8_Avx, &D::DemosaicClassic_BayerRG8_BGR8_Plain},
    {pf::RGBa8, pf::BayerRG8, 3, &D::DemosaicClassic_BayerRG8_RGBa8_Avx2, &D::DemosaicClassic_BayerRG8_RGBa8_Avx, &D::DemosaicClassic_BayerRG8_RGBa8_Plain},
    {pf::BGRa8, pf::BayerRG8, 3, &D::DemosaicClassic_BayerRG8_BGRa8_Avx2, &D::DemosaicClassic_BayerRG8_BGRa8_Avx, &D::DemosaicClassic_BayerRG8_BGRa8_Plain},
};
}  // namespace

#define PXCORE_KERNEL(name, at, pattern, kind, bgr)                                           \
  bool DebayeringOptimized::name(uint8_t* out, const uint8_t* in, int32_t w, int32_t h) const { \
    return Run3x3<SimdLevel::at, PixelFormatClass::pattern, RowKind::kind, bgr>(out, in, w, h, level); \
  }
PXCORE_KERNEL(Demosaic3x3_BayerGR8_Mono8_Avx2, Avx2, BayerGR, Mono8, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_Mono8_Avx, Avx, BayerGR, Mono8, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_Mono8_Avx2, Avx2, BayerRG, Mono8, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_Mono8_Avx, Avx, BayerRG, Mono8, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGB8_Avx2, Avx2, BayerGR, Bytes3, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGB8_Avx, Avx, BayerGR, Bytes3, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGB8_Avx2, Avx2, BayerRG, Bytes3, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGB8_Avx, Avx, BayerRG, Bytes3, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGR8_Avx2, Avx2, BayerGR, Bytes3, true)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGR8_Avx, Avx, BayerGR, Bytes3, true)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGR8_Avx2, Avx2, BayerRG, Bytes3, true)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGR8_Avx, Avx, BayerRG, Bytes3, true)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGBa8_Avx2, Avx2, BayerGR, Bytes4, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_RGBa8_Avx, Avx, BayerGR, Bytes4, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGBa8_Avx2, Avx2, BayerRG, Bytes4, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_RGBa8_Avx, Avx, BayerRG, Bytes4, false)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGRa8_Avx2, Avx2, BayerGR, Bytes4, true)
PXCORE_KERNEL(Demosaic3x3_BayerGR8_BGRa8_Avx, Avx, BayerGR, Bytes4, true)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGRa8_Avx2, Avx2, BayerRG, Bytes4, true)
PXCORE_KERNEL(Demosaic3x3_BayerRG8_BGRa8_Avx, Avx, BayerRG, Bytes4, true)
PXCORE_KERNEL(Demosaic3x3_BayerRG10_RGB10p32_Avx2, Avx2, BayerRG, P32, false)
PXCORE_KERNEL(Demosaic3x3_BayerRG10_RGB10p32_Avx, Avx, BayerRG, P32, false)
#undef PXCORE_KERNEL

#define PXCORE_CLASSIC(name, level, pattern, withAlpha, bgr)                                  \
  bool DebayeringOptimized::name(uint8_t* out, const uint8_t* in, int32_t w, int32_t h) const { \
    return RunClassic<SimdLevel::level, PixelFormatClass::pattern, withAlpha, bgr>(out, in, w, h); \
  }
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_RGB8_Avx, Avx, BayerGR, false, false)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_RGB8_Plain, Plain, BayerGR, false, false)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_BGR8_Avx, Avx, BayerGR, false, true)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_BGR8_Plain, Plain, BayerGR, false, true)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_RGBa8_Avx2, Avx2, BayerGR, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_RGBa8_Avx, Avx, BayerGR, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_RGBa8_Plain, Plain, BayerGR, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_BGRa8_Avx2, Avx2, BayerGR, true, true)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_BGRa8_Avx, Avx, BayerGR, true, true)
PXCORE_CLASSIC(DemosaicClassic_BayerGR8_BGRa8_Plain, Plain, BayerGR, true, true)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_RGB8_Avx, Avx, BayerRG, false, false)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_RGB8_Plain, Plain, BayerRG, false, false)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_BGR8_Avx, Avx, BayerRG, false, true)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_BGR8_Plain, Plain, BayerRG, false, true)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_RGBa8_Avx2, Avx2, BayerRG, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_RGBa8_Avx, Avx, BayerRG, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_RGBa8_Plain, Plain, BayerRG, true, false)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_BGRa8_Avx2, Avx2, BayerRG, true, true)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_BGRa8_Avx, Avx, BayerRG, true, true)
PXCORE_CLASSIC(DemosaicClassic_BayerRG8_BGRa8_Plain, Plain, BayerRG, true, true)
#undef PXCORE_CLASSIC

DebayeringOptimized::DebayeringOptimized() : level(ActiveSimdLevel()) {}

DebayeringOptimized::DebayeringOptimized(SimdLevel wanted)
    : level(wanted < ActiveSimdLevel() ? wanted : ActiveSimdLevel()) {}

DebayeringOptimized::Kernel DebayeringOptimized::Choose(uint64_t width, uint64_t height,
                                                        int32_t inputFormat, int32_t outputFormat,
                                                        int32_t mode) const {
  if (width < 16 || height < 16) return nullptr;
  // Whole 2x2 cells only; the kernels take int32 sizes.
  if ((width | height) & 1) return nullptr;
  if (width > uint64_t(std::numeric_limits<int32_t>::max()) ||
      height > uint64_t(std::numeric_limits<int32_t>::max()))
    return nullptr;
  if (mode != 1 && mode != 3) return nullptr;
  if (inputFormat == outputFormat) return nullptr;
  for (const Row& row : kTable) {
    if (row.output != outputFormat || row.input != inputFormat || row.mode != mode) continue;
    if (row.avx2 && level >= SimdLevel::Avx2) return row.avx2;
    if (row.avx && level >= SimdLevel::Avx) return row.avx;
    return row.plain;
  }
  return nullptr;
}

bool DebayeringOptimized::Process(const uint8_t* input, uint64_t width, uint64_t height,
                                  int32_t inputFormat, uint8_t* output, uint64_t outputBytes,
                                  int32_t outputFormat, int32_t mode) const {
  const Kernel kernel = Choose(width, height, inputFormat, outputFormat, mode);
  if (!kernel || !input || !output) return false;
  // Never more than the caller's memory holds.
  const uint64_t bytesPerPixel = PixelFormatInfo_PixelStorageBits(outputFormat) / 8;
  if (outputBytes / bytesPerPixel / width < height) return false;
  return (this->*kernel)(output, input, int32_t(width), int32_t(height));
}

}  // namespace img::processing
