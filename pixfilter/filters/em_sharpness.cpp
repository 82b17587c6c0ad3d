// The EM sharpness filter: border, blur, extraction and blend chains.
#include "filters/em_sharpness.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/library.h"

namespace sharpness {

bool RadiusFits(std::int32_t radius, std::int32_t width, std::int32_t height) {
  return radius >= 0 && radius <= 90 && radius < width && radius < height;
}

}  // namespace sharpness

IEMSharpnessFilter::~IEMSharpnessFilter() = default;

template <int N>
CEMSharpnessFilterImpl<N>::CEMSharpnessFilterImpl() {
  // The fast filters only when the processor runs SSE2 and PIXKERN_SIMD allows it.
  const bool sse2 = N == 1 && pixkern::UnitAllowed(tensa::SIMD_SSE2);
  if (sse2) m_blend.push_back(std::make_shared<CFilterBlendSSE2>());
  m_blend.push_back(std::make_shared<CFilterBlendC>());
  m_border.push_back(std::make_shared<CBorderReplicatorProcessFilter>());
  if (sse2) m_box.push_back(std::make_shared<CFilterNxNIPP>());
  m_box.push_back(std::make_shared<CFilterNxNC>());
  if (sse2) m_gauss.push_back(std::make_shared<CFilterGaussSSE>());
  m_gauss.push_back(std::make_shared<CFilterGaussC>());
  m_extract.push_back(std::make_shared<CBorderExtractorFilter>());
}

template <int N>
template <class Filter, class Buffers>
void CEMSharpnessFilterImpl<N>::RunChain(const std::vector<std::shared_ptr<Filter>>& chain,
                                         const tFilterRects& regions, const stParams& params,
                                         const Buffers& buffers) {
  tFilterRects working = regions;
  for (const auto& filter : chain) {
    tFilterRects rest;
    filter->Process(working, rest, params, buffers);
    if (rest.empty()) return;
    working = std::move(rest);
  }
}

template <int N>
void CEMSharpnessFilterImpl<N>::GrowBlurred(std::int32_t x, std::int32_t y, std::int32_t width,
                                            std::int32_t height, std::uint32_t stride) {
  const auto w = static_cast<unsigned>(x + width), h = static_cast<unsigned>(y + height);
  if (m_blurred.GetWidth() < w || m_blurred.GetHeight() < h || m_blurred.GetRowSize() < stride) {
    // Rows at least as long as the caller's, so one stride serves both.
    const unsigned rowWidth = std::max({w, (stride + 1) / 2, m_blurred.GetWidth()});
    if (!m_blurred.Realloc(rowWidth, std::max(h, m_blurred.GetHeight()))) throw std::bad_alloc();
  }
}

template <int N>
void CEMSharpnessFilterImpl<N>::Sharpen(std::uint16_t* image, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, std::uint32_t stride, const stParams& params,
                                        std::uint16_t maximum) {
  if (params.mode == 0) return;
  const std::int32_t r = params.radius;
  if (!image || x < 0 || y < 0 || !sharpness::RadiusFits(r, width, height) || stride < 2u * width) return;
  const auto bw = static_cast<unsigned>(x + width + 2 * r), bh = static_cast<unsigned>(y + height + 2 * r);
  if (m_bordered.GetWidth() < bw || m_bordered.GetHeight() < bh) {
    // Grown, never shrunk, in either direction.
    const unsigned w = std::max(bw, m_bordered.GetWidth()), h = std::max(bh, m_bordered.GetHeight());
    if (!m_bordered.Realloc(w, h) || !m_borderedBlurred.Realloc(w, h)) throw std::bad_alloc();
  }
  GrowBlurred(x, y, width, height, stride);
  const tFilterRects image1{{0, 0, width - 1, height - 1}};
  RunChain(m_border, image1, params, BlurParams{image, stride, m_bordered.Get(), m_bordered.GetRowSize()});
  const tFilterRects bordered{{0, 0, width - 1 + 2 * r, height - 1 + 2 * r}};
  RunChain(params.mode == 1 ? m_box : m_gauss, bordered, params,
           BlurParams{m_bordered.Get(), m_bordered.GetRowSize(), m_borderedBlurred.Get(),
                      m_borderedBlurred.GetRowSize()});
  RunChain(m_extract, image1, params,
           BlurParams{m_borderedBlurred.Get(), m_borderedBlurred.GetRowSize(), m_blurred.Get(),
                      m_blurred.GetRowSize()});
  RunChain(m_blend, image1, params,
           BlendParams{image, stride, m_blurred.Get(), m_blurred.GetRowSize(), maximum});
}

template <int N>
void CEMSharpnessFilterImpl<N>::Blur(std::uint16_t* source, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::uint32_t stride, const stParams& params,
                                     std::uint16_t* target, std::int32_t targetStride) {
  if (!source || !target || x < 0 || y < 0 || width <= 0 || height <= 0) return;
  if (stride < 2u * width || targetStride < 2 * (x + width)) return;
  GrowBlurred(x, y, width, height, stride);
  if (params.mode == 0 || !sharpness::RadiusFits(params.radius, width, height)) return;
  const tFilterRects region{{0, 0, width - 1, height - 1}};
  RunChain(params.mode == 1 ? m_box : m_gauss, region, params,
           BlurParams{source, stride, m_blurred.Get(), m_blurred.GetRowSize()});
  const std::size_t blurredRow = m_blurred.GetRowSize() / 2;
  const auto targetRow = static_cast<std::size_t>(targetStride) / 2;
  for (std::int32_t row = 0; row < height; ++row)
    std::memcpy(target + (y + row) * targetRow + x, m_blurred.Get() + (y + row) * blurredRow + x,
                sizeof(std::uint16_t) * width);
}

template class CEMSharpnessFilterImpl<0>;
template class CEMSharpnessFilterImpl<1>;

IEMSharpnessFilter* CreateEMSharpnessFilter() { return new (std::nothrow) CEMSharpnessFilterImpl<1>(); }
IEMSharpnessFilter* CreateEMSharpnessFilterC() { return new (std::nothrow) CEMSharpnessFilterImpl<0>(); }

bool SharpnessReplicateBorder(std::uint16_t* source, std::int32_t width, std::int32_t height,
                              std::int32_t sourceStride, std::uint16_t* target, std::int32_t targetWidth,
                              std::int32_t targetHeight, std::int32_t targetStride) {
  if (!source || !target || width <= 0 || height <= 0) return false;
  const std::int32_t r = (targetWidth - width) / 2;
  if (r < 0 || r >= width || r >= height) return false;
  // The whole bordered block must fit the target as described.
  const std::int64_t rowBytes = 2 * (std::int64_t{width} + 2 * r);
  if (targetHeight < height + 2 * r || targetStride < rowBytes || sourceStride < 2 * width) return false;
  const IEMSharpnessFilter::stParams params{1, 0.5, r, 0};
  const std::vector<std::shared_ptr<CBlurFilter>> chain{std::make_shared<CBorderReplicatorProcessFilter>()};
  const tFilterRects regions{{0, 0, width - 1, height - 1}};
  tFilterRects rest;
  chain.front()->Process(regions, rest, params,
                         BlurParams{source, static_cast<std::uint32_t>(sourceStride), target,
                                    static_cast<std::uint32_t>(targetStride)});
  return true;
}
