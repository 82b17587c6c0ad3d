#include "processing/simd/color_correction_optimized.h"

#include <cstring>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "processing/image_layout.h"
#include "processing/simd/simd_level.h"

namespace img::processing {
namespace {

zorpu::CpuFeatures Allowed(zorpu::CpuFeatures f) {
  const SimdLevel level = ActiveSimdLevel();
  f.avx = f.avx && level >= SimdLevel::Avx;
  f.avx2 = f.avx2 && level >= SimdLevel::Avx2;
  return f;
}

constexpr uint64_t kKernelByteLimit = uint64_t(1) << 31;

}  // namespace

ColorCorrectionOptimized::ColorCorrectionOptimized(const float* f)
    : ColorCorrectionOptimized(f, zorpu::GetCpuFeatures(), true) {}

ColorCorrectionOptimized::ColorCorrectionOptimized(const float* f, const zorpu::CpuFeatures& features,
                                                   bool wide) {
  std::memcpy(factors, f, sizeof factors);
  const zorpu::CpuFeatures machine = Allowed(zorpu::GetCpuFeatures());
  cpuFeatures = features;
  cpuFeatures.avx = features.avx && machine.avx;
  cpuFeatures.avx2 = features.avx2 && machine.avx2;
  avx512 = wide && cpuFeatures.avx2 && ActiveSimdLevel() >= SimdLevel::Avx512;
}

void ColorCorrectionOptimized::SetFactors(float m0, float m1, float m2, float m3, float m4,
                                          float m5, float m6, float m7, float m8) {
  const float m[9] = {m0, m1, m2, m3, m4, m5, m6, m7, m8};
  std::memcpy(factors, m, sizeof factors);
}

simd::ColorKernel ColorCorrectionOptimized::Choose(PixelFormatId format) const {
  const bool avx = cpuFeatures.avx, avx2 = cpuFeatures.avx2;
  if (avx512) {
    switch (format) {
      case pf::RGB8: return simd::CorrectColor512_RGB8;
      case pf::BGR8: return simd::CorrectColor512_BGR8;
      case pf::RGBa8: return simd::CorrectColor512_RGBa8;
      case pf::BGRa8: return simd::CorrectColor512_BGRa8;
      case pf::RGB10p32: return simd::CorrectColor512_RGB10p32;
      default: break;
    }
  }
  switch (format) {
    case pf::RGB8: return avx2 ? simd::CorrectColor256_RGB8 : avx ? simd::CorrectColor128_RGB8 : nullptr;
    case pf::BGR8: return avx2 ? simd::CorrectColor256_BGR8 : avx ? simd::CorrectColor128_BGR8 : nullptr;
    case pf::RGBa8:
      return avx2 ? simd::CorrectColor256_RGBa8 : avx ? simd::CorrectColor128_RGBa8 : nullptr;
    case pf::BGRa8:
      return avx2 ? simd::CorrectColor256_BGRa8 : avx ? simd::CorrectColor128_BGRa8 : nullptr;
    case pf::RGB10p32:
      return avx2 ? simd::CorrectColor256_RGB10p32 : avx ? simd::CorrectColor128_RGB10p32 : nullptr;
    case pf::RGB10: return avx ? simd::CorrectColor128_RGB10 : nullptr;
    case pf::RGB12: return avx ? simd::CorrectColor128_RGB12 : nullptr;
    default: return nullptr;
  }
}

bool ColorCorrectionOptimized::IsPixelFormatSupported(PixelFormatId format) const {
  return Choose(format) != nullptr;
}

bool ColorCorrectionOptimized::Process(const IfcImage& input, IfcImage& output) const {
  const simd::ColorKernel kernel = Choose(output.PixelFormat());
  if (!kernel) return false;
  return kernel(output.Buffer()->Data(), input.Buffer()->Data(),
                static_cast<int32_t>(input.Width()), static_cast<int32_t>(input.Height()), factors);
}

bool ColorCorrectionOptimized::TryProcess(const IfcImage& input, IfcImage& output) const {
  if (input.Width() < 16 || input.Height() < 16) return false;
  if (input.PixelFormat() != output.PixelFormat()) return false;
  if (output.Width() != input.Width() || output.Height() != input.Height()) return false;
  if (!IsPixelFormatSupported(output.PixelFormat())) return false;
  if (input.ByteCount() >= kKernelByteLimit) return false;
  if (!CoversItsBuffer(input) || !CoversItsBuffer(output) || !input.Buffer()->Data() ||
      !output.Buffer()->Data())
    return false;
  return Process(input, output);
}

}  // namespace img::processing
