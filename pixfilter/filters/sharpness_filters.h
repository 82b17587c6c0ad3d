#pragma once
// Region filters of the sharpness filter: each processes the regions it can
// and hands the others back, so a fast filter can stand before a portable one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "pixkern/em_sharpness.h"

struct tFilterRect {
  std::int32_t left, top, right, bottom;  // inclusive
};
using tFilterRects = std::vector<tFilterRect>;

struct BlurParams {
  std::uint16_t* source;
  std::uint32_t sourceStride;  // bytes
  std::uint16_t* target;
  std::uint32_t targetStride;  // bytes
};

struct BlendParams {
  std::uint16_t* image;
  std::uint32_t imageStride;  // bytes
  std::uint16_t* blurred;
  std::uint32_t blurredStride;  // bytes
  std::uint16_t maximum;
};

template <class Params, class Buffers>
class CFilter {
 public:
  virtual ~CFilter() = default;
  // Appends the regions handed back to `rest` (received empty); true.
  virtual bool Process(const tFilterRects& regions, tFilterRects& rest, const Params& params,
                       const Buffers& buffers) = 0;
};

using CBlurFilter = CFilter<IEMSharpnessFilter::stParams, BlurParams>;
using CBlendFilter = CFilter<IEMSharpnessFilter::stParams, BlendParams>;

// Mirror border of r samples about the edge samples; regions at the origin.
class CBorderReplicatorProcessFilter : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;
};

// The block inside a border of r samples.
class CBorderExtractorFilter : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;
};

// K x K box mean, truncated; the band of r samples keeps the source.
class CFilterNxNC : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;
};

// The same through the vector library's box filter.
class CFilterNxNIPP : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;
};

// Float scratch image of the Gaussian passes: rows padded to 8 floats,
// 16-byte aligned, zeroed when made; grows only.
class GaussScratch {
 public:
  float* Row(std::int32_t y) const { return m_data.get() + static_cast<std::size_t>(y) * m_rowFloats; }
  void Reserve(const tFilterRects& regions);

 private:
  struct Free {
    void operator()(float* p) const;
  };
  std::unique_ptr<float, Free> m_data;
  std::size_t m_rowFloats = 0;
  std::size_t m_rows = 0;
};

// Single-precision weights of the normal density with sigma 2 at -r..r,
// not rescaled to sum to 1.
std::vector<float> GaussKernel(std::int32_t radius);

class CFilterGaussC : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;

 private:
  GaussScratch m_scratch;
};

// Four columns a step; 8-sample groups pack with signed saturation.
class CFilterGaussSSE : public CBlurFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlurParams& buffers) override;

 private:
  GaussScratch m_scratch;
  std::int32_t m_kernelRadius = -1;
  std::vector<float> m_kernel;
  std::vector<float> m_kernel4;  // each weight four times
};

// Unsharp-mask blend in double precision, every sample of every region.
class CFilterBlendC : public CBlendFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlendParams& buffers) override;
};

// The blend in 8-lane 16-bit fixed point; hands back regions at most 9 wide
// and every region of an image whose pointer or stride is not 16-byte aligned.
class CFilterBlendSSE2 : public CBlendFilter {
 public:
  bool Process(const tFilterRects& regions, tFilterRects& rest, const IEMSharpnessFilter::stParams& params,
               const BlendParams& buffers) override;
};

namespace sharpness {

template <typename T>
T* RowOf(T* base, std::uint32_t stride, std::int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * stride);
}

// Copies the band of r samples along each edge of a region from source to target.
void CopyBand(const tFilterRect& region, std::int32_t r, const BlurParams& buffers);

// The double-precision rule on one sample; `capDarkened` also holds a darkened
// result at the maximum.
inline std::uint16_t BlendSample(std::uint16_t s, std::uint16_t b, double a, std::int32_t threshold,
                                 std::uint16_t maximum, bool capDarkened) {
  const std::int32_t d = s > b ? s - b : b - s;
  if (d <= threshold) return s;
  const double e = (d - threshold) * a;
  double v;
  if (s > b) {
    v = std::min(s + e, static_cast<double>(maximum));
  } else {
    v = std::max(s - e, 0.0);
    if (capDarkened) v = std::min(v, static_cast<double>(maximum));
  }
  return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

}  // namespace sharpness
