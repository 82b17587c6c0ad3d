#pragma once
// SSE2 steps of the integer shading functions: 8 16-bit or 16 8-bit samples
// at a time, every shift and limit fixed by the depth B. Loads and stores
// take any alignment.
#include <emmintrin.h>

#include <cstdint>

namespace pixkern::shading::sse2 {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// min((h x G) >> B, 2^Limit - 1) on 16-bit lanes, h = v - d floored at 0 and
// G = gh x 65536 + gl, without widening: h x G = A 2^32 + M 2^16 + L with M
// the (saturated) middle word; the result fits when A is 0 and M is below
// 2^(Limit + B - 16).
template <unsigned B, unsigned Limit = B>
inline __m128i Gain16(__m128i v, __m128i d, __m128i gh, __m128i gl) {
  static_assert(B >= 9 && B <= 16 && Limit >= B && Limit <= 16);
  const __m128i h = _mm_subs_epu16(v, d);
  const __m128i a = _mm_mulhi_epu16(h, gh);
  const __m128i m = _mm_adds_epu16(_mm_mullo_epi16(h, gh), _mm_mulhi_epu16(h, gl));
  if constexpr (B == 16) {
    // Limit is 16 too: overflow shows as a non-zero A or a saturated M.
    return _mm_or_si128(m, _mm_xor_si128(_mm_cmpeq_epi16(a, _mm_setzero_si128()), _mm_set1_epi16(-1)));
  } else {
    const __m128i l = _mm_mullo_epi16(h, gl);
    const __m128i fits =
        _mm_cmpeq_epi16(_mm_or_si128(a, _mm_srli_epi16(m, Limit + B - 16)), _mm_setzero_si128());
    const __m128i r = _mm_add_epi16(_mm_slli_epi16(m, 16 - B), _mm_srli_epi16(l, B));
    const __m128i top = _mm_set1_epi16(static_cast<short>((1u << Limit) - 1));
    return _mm_or_si128(_mm_and_si128(fits, r), _mm_andnot_si128(fits, top));
  }
}

// 32-bit products of four 16-bit lane pairs from their low and high words.
inline __m128i ProductLo(__m128i lo, __m128i hi) { return _mm_unpacklo_epi16(lo, hi); }
inline __m128i ProductHi(__m128i lo, __m128i hi) { return _mm_unpackhi_epi16(lo, hi); }

// r of eight lifted 8-bit samples (as 16-bit lanes) in 32-bit lanes, then
// narrowed with saturation to 16 bits: B up to 12 exact (h G) >> (2B - 8),
// from 13 the two halves shifted separately.
template <unsigned B>
inline __m128i Gain8Lanes(__m128i h, __m128i gh, __m128i gl) {
  const __m128i pl = _mm_mullo_epi16(h, gh), ph = _mm_mulhi_epu16(h, gh);
  const __m128i ql = _mm_mullo_epi16(h, gl), qh = _mm_mulhi_epu16(h, gl);
  const auto part = [](__m128i p, __m128i q) {
    __m128i high;
    if constexpr (B <= 12)
      high = _mm_slli_epi32(p, 24 - 2 * B);
    else
      high = _mm_srli_epi32(p, 2 * B - 24);
    return _mm_add_epi32(high, _mm_srli_epi32(q, 2 * B - 8));
  };
  // Every sum stays below 2^31, so the signed narrowing saturates correctly.
  return _mm_packs_epi32(part(ProductLo(pl, ph), ProductLo(ql, qh)), part(ProductHi(pl, ph), ProductHi(ql, qh)));
}

// Sixteen 8-bit samples in place against 16-bit shading rows.
template <unsigned B>
inline void Gain8Block(std::uint8_t* row, const std::uint16_t* d, const std::uint16_t* gh, const std::uint16_t* gl) {
  static_assert(B >= 9 && B <= 15);
  const __m128i v = Load(row), zero = _mm_setzero_si128();
  const __m128i h0 = _mm_subs_epu16(_mm_slli_epi16(_mm_unpacklo_epi8(v, zero), B - 8), Load(d));
  const __m128i h1 = _mm_subs_epu16(_mm_slli_epi16(_mm_unpackhi_epi8(v, zero), B - 8), Load(d + 8));
  const __m128i r0 = Gain8Lanes<B>(h0, Load(gh), Load(gl));
  const __m128i r1 = Gain8Lanes<B>(h1, Load(gh + 8), Load(gl + 8));
  Store(row, _mm_packus_epi16(r0, r1));
}

// Sixteen 8-bit samples less their dark values scaled to 8 bits.
template <unsigned B>
inline void Dark8Block(std::uint8_t* row, const std::uint16_t* d) {
  const __m128i d8 = _mm_packus_epi16(_mm_srli_epi16(Load(d), B - 8), _mm_srli_epi16(Load(d + 8), B - 8));
  Store(row, _mm_subs_epu8(Load(row), d8));
}

}  // namespace pixkern::shading::sse2
