// The SSE2 region filters of the sharpness filter: the Gaussian passes four
// columns a step and the blend eight samples a step.
#include <emmintrin.h>

#include <cmath>

#include "filters/sharpness_filters.h"

using sharpness::RowOf;

bool CFilterGaussSSE::Process(const tFilterRects& regions, tFilterRects&, const IEMSharpnessFilter::stParams& params,
                              const BlurParams& buffers) {
  const std::int32_t r = params.radius, k = 2 * r + 1;
  if (r != m_kernelRadius) {
    m_kernel = GaussKernel(r);
    m_kernel4.assign(4 * static_cast<std::size_t>(k), 0.0f);
    for (std::int32_t i = 0; i < k; ++i)
      for (int lane = 0; lane < 4; ++lane) m_kernel4[4 * i + lane] = m_kernel[i];
    m_kernelRadius = r;
  }
  m_scratch.Reserve(regions);
  const float* k4 = m_kernel4.data();
  for (const auto& region : regions) {
    const std::int32_t w = region.right - region.left + 1, h = region.bottom - region.top + 1;
    if (w > 2 * r && h > 2 * r) {
      const std::int32_t x0 = region.left + r, x1 = region.right - r;
      for (std::int32_t y = region.top; y <= region.bottom; ++y) {
        const std::uint16_t* in = RowOf(buffers.source, buffers.sourceStride, y);
        float* out = m_scratch.Row(y);
        std::int32_t x = x0;
        const __m128i zero = _mm_setzero_si128();
        for (; x + 3 <= x1; x += 4) {
          __m128 sum = _mm_setzero_ps();
          for (std::int32_t i = 0; i < k; ++i) {
            const __m128i s16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x - r + i));
            const __m128 s = _mm_cvtepi32_ps(_mm_unpacklo_epi16(s16, zero));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(k4 + 4 * i), s));
          }
          _mm_storeu_ps(out + x, sum);
        }
        for (; x <= x1; ++x) {
          float sum = 0.0f;
          for (std::int32_t i = 0; i < k; ++i) sum += m_kernel[i] * static_cast<float>(in[x - r + i]);
          out[x] = sum;
        }
      }
      for (std::int32_t y = region.top + r; y <= region.bottom - r; ++y) {
        std::uint16_t* out = RowOf(buffers.target, buffers.targetStride, y);
        std::int32_t x = x0;
        for (; x + 7 <= x1; x += 8) {
          __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
          for (std::int32_t j = 0; j < k; ++j) {
            const float* h = m_scratch.Row(y - r + j) + x;
            const __m128 weight = _mm_loadu_ps(k4 + 4 * j);
            lo = _mm_add_ps(lo, _mm_mul_ps(weight, _mm_loadu_ps(h)));
            hi = _mm_add_ps(hi, _mm_mul_ps(weight, _mm_loadu_ps(h + 4)));
          }
          // Truncated towards zero, packed with signed saturation.
          const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
        }
        for (; x <= x1; ++x) {
          float sum = 0.0f;
          for (std::int32_t j = 0; j < k; ++j) sum += m_kernel[j] * m_scratch.Row(y - r + j)[x];
          out[x] = static_cast<std::uint16_t>(std::min(sum, 65535.0f));
        }
      }
    }
    sharpness::CopyBand(region, r, buffers);
  }
  return true;
}

namespace {

// The fixed-point rule of one lane, for the last group's samples up to the
// region's right column.
struct FixedBlend {
  std::uint16_t threshold;
  bool scaled;  // amount above 100: steps of 1/8
  std::uint16_t factor;
  std::uint16_t maximum;

  std::uint16_t operator()(std::uint16_t s, std::uint16_t b) const {
    const auto ss = static_cast<std::int16_t>(s), sb = static_cast<std::int16_t>(b);
    const std::uint16_t up = ss > sb ? static_cast<std::uint16_t>(s - b) : 0;
    const std::uint16_t down = sb > ss ? static_cast<std::uint16_t>(b - s) : 0;
    const std::uint16_t up1 = up > threshold ? up - threshold : 0;
    const std::uint16_t down1 = down > threshold ? down - threshold : 0;
    const auto apply = [this](std::uint16_t v) -> std::uint16_t {
      if (scaled) return static_cast<std::uint16_t>(static_cast<std::uint16_t>(v * factor) >> 3);
      return static_cast<std::uint16_t>((std::uint32_t{v} * factor) >> 16);
    };
    const std::uint32_t raised = std::min<std::uint32_t>(std::uint32_t{s} + apply(up1), 65535);
    const std::uint32_t lowered = raised > apply(down1) ? raised - apply(down1) : 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(lowered, maximum));
  }
};

std::uint16_t Factor(double value) { return static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0)); }

}  // namespace

bool CFilterBlendSSE2::Process(const tFilterRects& regions, tFilterRects& rest,
                               const IEMSharpnessFilter::stParams& params, const BlendParams& buffers) {
  const bool aligned =
      buffers.imageStride % 16 == 0 && reinterpret_cast<std::uintptr_t>(buffers.image) % 16 == 0;
  const double a = params.amount / 100.0;
  const bool scaled = params.amount > 100.0;
  const std::uint16_t threshold = Factor(params.threshold);
  const FixedBlend lane{threshold, scaled, scaled ? Factor(std::trunc(a * 8)) : Factor(std::trunc(a * 65535)),
                        buffers.maximum};
  const __m128i t = _mm_set1_epi16(static_cast<short>(threshold));
  const __m128i f = _mm_set1_epi16(static_cast<short>(lane.factor));
  const __m128i m = _mm_set1_epi16(static_cast<short>(buffers.maximum));
  bool streamed = false;
  for (const auto& region : regions) {
    if (!aligned || region.right - region.left <= 8) {
      rest.push_back(region);
      continue;
    }
    const std::int32_t groupStart = (region.left + 7) & ~7;
    for (std::int32_t y = region.top; y <= region.bottom; ++y) {
      std::uint16_t* row = RowOf(buffers.image, buffers.imageStride, y);
      const std::uint16_t* blurred = RowOf(buffers.blurred, buffers.blurredStride, y);
      for (std::int32_t x = region.left; x < groupStart; ++x)
        row[x] = sharpness::BlendSample(row[x], blurred[x], a, params.threshold, buffers.maximum, false);
      std::int32_t x = groupStart;
      // Whole groups inside the region; the last, partial one sample by sample
      // so nothing past the right column is written.
      for (; x + 7 <= region.right; x += 8) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred + x));
        const __m128i up = _mm_and_si128(_mm_cmpgt_epi16(s, b), _mm_sub_epi16(s, b));
        const __m128i down = _mm_and_si128(_mm_cmpgt_epi16(b, s), _mm_sub_epi16(b, s));
        __m128i up1 = _mm_subs_epu16(up, t), down1 = _mm_subs_epu16(down, t);
        if (scaled) {
          up1 = _mm_srli_epi16(_mm_mullo_epi16(up1, f), 3);
          down1 = _mm_srli_epi16(_mm_mullo_epi16(down1, f), 3);
        } else {
          up1 = _mm_mulhi_epu16(up1, f);
          down1 = _mm_mulhi_epu16(down1, f);
        }
        const __m128i v = _mm_subs_epu16(_mm_adds_epu16(s, up1), down1);
        // Unsigned minimum with M: a raised sample above 32767 must not pass it.
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + x), _mm_sub_epi16(v, _mm_subs_epu16(v, m)));
        streamed = true;
      }
      for (; x <= region.right; ++x) row[x] = lane(row[x], blurred[x]);
    }
  }
  if (streamed) _mm_sfence();
  return true;
}
