#pragma once
// The vectorised 3x3 colour correction for the 8-bit three- and four-channel layouts,
// RGB10, RGB12 and RGB10p32. It only ever declines (answers false); the caller then
// corrects by its portable path.
#include <cstdint>

#include "core/cpu_features.h"
#include "core/image.h"
#include "processing/simd/color_kernels.h"

namespace img::processing {

class ColorCorrectionOptimizedBase {
 public:
  virtual ~ColorCorrectionOptimizedBase() = default;
  virtual bool IsPixelFormatSupported(PixelFormatId format) const = 0;
  virtual bool Process(const IfcImage& input, IfcImage& output) const = 0;

 protected:
  float factors[9] = {};
  zorpu::CpuFeatures cpuFeatures{};
  bool avx512 = false;
};

class ColorCorrectionOptimized final : public ColorCorrectionOptimizedBase {
 public:
  // This processor's AVX, AVX2 and AVX-512, as far as the library's dispatch level allows.
  explicit ColorCorrectionOptimized(const float* factors);
  // The given flags, lowered to what this processor and the dispatch level allow; AVX-512
  // also needs AVX2 among the flags.
  ColorCorrectionOptimized(const float* factors, const zorpu::CpuFeatures& features, bool avx512 = false);
  ~ColorCorrectionOptimized() override = default;

  void SetFactors(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                  float m8);
  bool IsPixelFormatSupported(PixelFormatId format) const override;
  // Runs the kernel of the output's format over both whole buffers; false when none applies.
  bool Process(const IfcImage& input, IfcImage& output) const override;
  // Declines images under 16x16, of 2^31 bytes or more (the kernels count in 32 bits),
  // not covering their whole buffers, or differing in format or size; false writes nothing.
  bool TryProcess(const IfcImage& input, IfcImage& output) const;

  // The kernel for a format under this object's flags, or null.
  simd::ColorKernel Choose(PixelFormatId format) const;
};

}  // namespace img::processing
