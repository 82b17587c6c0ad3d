#pragma once
// The sharpness object: working images and five chains of region filters.
#include <memory>
#include <vector>

#include "filters/sharpness_filters.h"
#include "pixkern/shading.h"

template <int N>
class CEMSharpnessFilterImpl : public IEMSharpnessFilter {
 public:
  CEMSharpnessFilterImpl();
  void Sharpen(std::uint16_t* image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               std::uint32_t stride, const stParams& params, std::uint16_t maximum) override;
  void Blur(std::uint16_t* source, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
            std::uint32_t stride, const stParams& params, std::uint16_t* target, std::int32_t targetStride) override;

  // For checks of the chains and the working images.
  const CAligned16Bits& BlurredImage() const { return m_blurred; }
  const CAligned16Bits& BorderedImage() const { return m_bordered; }
  std::size_t BlendChainLength() const { return m_blend.size(); }

 private:
  template <class Filter, class Buffers>
  static void RunChain(const std::vector<std::shared_ptr<Filter>>& chain, const tFilterRects& regions,
                       const stParams& params, const Buffers& buffers);
  void GrowBlurred(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t stride);

  CAligned16Bits m_blurred;
  CAligned16Bits m_bordered;
  CAligned16Bits m_borderedBlurred;
  std::vector<std::shared_ptr<CBlendFilter>> m_blend;
  std::vector<std::shared_ptr<CBlurFilter>> m_border;
  std::vector<std::shared_ptr<CBlurFilter>> m_box;
  std::vector<std::shared_ptr<CBlurFilter>> m_gauss;
  std::vector<std::shared_ptr<CBlurFilter>> m_extract;
};

namespace sharpness {
// Radius the filters can use on a width x height image: 0..90 (32-bit box
// sums) and below both sides (the mirrored border reads r samples inside).
bool RadiusFits(std::int32_t radius, std::int32_t width, std::int32_t height);
}  // namespace sharpness
