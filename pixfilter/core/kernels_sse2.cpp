// SSE2 bodies of the row operations.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "core/kernels_simd.h"

namespace pixkern::sse2 {
namespace {

#include "core/filter5x5_blocks.h"

__m128i Load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(u16* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (x + y) >> 1, the rounding-down twin of _mm_avg_epu16.
__m128i FloorAvg(__m128i x, __m128i y) {
  return _mm_sub_epi16(_mm_avg_epu16(x, y), _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi16(1)));
}

// Unsigned 16-bit minimum through the signed one.
__m128i MinU16(__m128i x, __m128i y) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  return _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(x, flip), _mm_xor_si128(y, flip)), flip);
}

// Writes left/right values of 8 steps as 16 interleaved outputs.
void StorePairs(u16* out, __m128i left, __m128i right) {
  Store(out, _mm_unpacklo_epi16(left, right));
  Store(out + 8, _mm_unpackhi_epi16(left, right));
}

struct MulSse2 {
  static __m128i lo(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
};

template <class Body>
unsigned TwoRows(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count, Body body) {
  const unsigned blocks = (count / 2) / 8;
  for (unsigned n = 0; n < blocks; ++n) {
    const unsigned k = 8 * n;
    __m128i l1, r1, l2, r2;
    body(a + k, b + k, c + k, l1, r1, l2, r2);
    StorePairs(out1 + 2 * k, l1, r1);
    StorePairs(out2 + 2 * k, l2, r2);
  }
  return blocks * 16;
}

}  // namespace

unsigned PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift) {
  const unsigned blocks = count / 16;
  const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift & 31u));
  for (unsigned n = 0; n < blocks; ++n) {
    const __m128i lo = _mm_srl_epi16(Load(src + 16 * n), sh);
    const __m128i hi = _mm_srl_epi16(Load(src + 16 * n + 8), sh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * n), _mm_packus_epi16(lo, hi));
  }
  return blocks * 16;
}

unsigned InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) {
  return TwoRows(a, b, c, out1, out2, count, [](const u16* A, const u16* B, const u16* C, __m128i& l1, __m128i& r1,
                                                 __m128i& l2, __m128i& r2) {
    const __m128i a1 = Load(A + 1), b0 = Load(B), b1 = Load(B + 1), b2 = Load(B + 2), c1 = Load(C + 1);
    l1 = _mm_avg_epu16(_mm_avg_epu16(a1, b0), b1);
    r1 = _mm_avg_epu16(_mm_avg_epu16(a1, b2), b1);
    l2 = _mm_avg_epu16(_mm_avg_epu16(c1, b0), b1);
    r2 = _mm_avg_epu16(_mm_avg_epu16(c1, b2), b1);
  });
}

unsigned Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) {
  return TwoRows(a, b, c, out1, out2, count, [](const u16* A, const u16* B, const u16* C, __m128i& l1, __m128i& r1,
                                                 __m128i& l2, __m128i& r2) {
    // (3 near + far) / 4 per row, then (3 centre row + outer row) / 4, rounding
    // up and down in turn so that the chain stays within one of the exact sum.
    auto quarter = [](__m128i near, __m128i far) { return FloorAvg(_mm_avg_epu16(near, far), near); };
    const __m128i b1 = Load(B + 1);
    const __m128i bl = quarter(b1, Load(B)), br = quarter(b1, Load(B + 2));
    const __m128i a1 = Load(A + 1), c1 = Load(C + 1);
    const __m128i al = quarter(a1, Load(A)), ar = quarter(a1, Load(A + 2));
    const __m128i cl = quarter(c1, Load(C)), cr = quarter(c1, Load(C + 2));
    l1 = quarter(bl, al);
    r1 = quarter(br, ar);
    l2 = quarter(bl, cl);
    r2 = quarter(br, cr);
  });
}

unsigned InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) {
  return TwoRows(a, b, c, out1, out2, count, [](const u16* A, const u16* B, const u16* C, __m128i& l1, __m128i& r1,
                                                 __m128i& l2, __m128i& r2) {
    const __m128i a1 = Load(A + 1), b0 = Load(B), b1 = Load(B + 1), c1 = Load(C + 1);
    l1 = _mm_avg_epu16(a1, b0);
    r1 = _mm_avg_epu16(a1, b1);
    l2 = _mm_avg_epu16(c1, b0);
    r2 = _mm_avg_epu16(c1, b1);
  });
}

unsigned Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift) {
  return Filter5x5Blocks<MulSse2>(rows, dst, count, k, shift);
}

unsigned ApplyRgb2Yrgb(const u16* const (&src)[3], u16* const (&dst)[4], unsigned count) {
  const unsigned blocks = count / 8;
  for (unsigned n = 0; n < blocks; ++n) {
    const unsigned i = 8 * n;
    const __m128i r = Load(src[0] + i), g = Load(src[1] + i), b = Load(src[2] + i);
    Store(dst[0] + i, _mm_avg_epu16(_mm_avg_epu16(r, _mm_avg_epu16(b, r)), g));
    Store(dst[1] + i, r);
    Store(dst[2] + i, g);
    Store(dst[3] + i, b);
  }
  return blocks * 8;
}

unsigned ApplyMrgb2Rgb(const u16* const (&src)[4], u16* const (&dst)[3], u16 max, unsigned count) {
  const unsigned blocks = count / 8;
  const __m128i top = _mm_set1_epi16(static_cast<short>(max));
  for (unsigned n = 0; n < blocks; ++n) {
    const unsigned i = 8 * n;
    const __m128i m = Load(src[0] + i);
    // M is signed: add its positive part and subtract its negative part, each saturating.
    const __m128i up = _mm_max_epi16(m, _mm_setzero_si128());
    const __m128i down = _mm_sub_epi16(_mm_setzero_si128(), _mm_min_epi16(m, _mm_setzero_si128()));
    for (int j = 0; j < 3; ++j) {
      const __m128i v = _mm_subs_epu16(_mm_adds_epu16(Load(src[j + 1] + i), up), down);
      Store(dst[j] + i, MinU16(v, top));
    }
  }
  return blocks * 8;
}

unsigned SubSpread(u16* row, u16 low, u16 high, unsigned count) {
  const unsigned blocks = count / 8;
  if (blocks == 0) return 0;
  if (high <= low) {
    for (unsigned n = 0; n < blocks; ++n) Store(row + 8 * n, _mm_setzero_si128());
    return blocks * 8;
  }
  // Round to nearest for the conversions, and give the caller its own mode back.
  const unsigned callerCsr = _mm_getcsr();
  _mm_setcsr((callerCsr & ~0x6000u) | _MM_ROUND_NEAREST);
  const __m128 factor = _mm_set1_ps(static_cast<float>(high) / static_cast<float>(high - low));
  const __m128i base = _mm_set1_epi16(static_cast<short>(low));
  for (unsigned n = 0; n < blocks; ++n) {
    const __m128i d = _mm_subs_epu16(Load(row + 8 * n), base);
    __m128i lo = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(d, _mm_setzero_si128())), factor));
    __m128i hi = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(d, _mm_setzero_si128())), factor));
    // Keep the low 16 bits: sign-extend them so the saturating pack leaves them alone.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    Store(row + 8 * n, _mm_packs_epi32(lo, hi));
  }
  _mm_setcsr(callerCsr);
  return blocks * 8;
}

unsigned CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits) {
  const unsigned blocks = count / 16;
  const __m128i sh = _mm_cvtsi32_si128(bits == 0 ? 0 : static_cast<int>((16u - bits) & 31u));
  for (unsigned n = 0; n < blocks; ++n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * n));
    Store(dst + 16 * n, _mm_srl_epi16(_mm_unpacklo_epi8(v, v), sh));
    Store(dst + 16 * n + 8, _mm_srl_epi16(_mm_unpackhi_epi8(v, v), sh));
  }
  return blocks * 16;
}

unsigned AddS(const u16* src, u16* dst, unsigned count) {
  const unsigned blocks = count / 8;
  for (unsigned n = 0; n < blocks; ++n) Store(dst + 8 * n, _mm_adds_epu16(Load(dst + 8 * n), Load(src + 8 * n)));
  return blocks * 8;
}

// Pixels as 48-bit groups in 64-bit lanes, stored 8 bytes at a time: each
// store runs past its pixel into the next one, which a later store or the
// caller's tail writes over.
unsigned InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) {
  const __m128i zero = _mm_setzero_si128();
  unsigned i = 0;
  for (; i + 8 < pixels; i += 8) {
    const __m128i vb = Load(b + i), vg = Load(g + i), vr = Load(r + i);
    const __m128i bgLow = _mm_unpacklo_epi16(vb, vg), bgHigh = _mm_unpackhi_epi16(vb, vg);
    const __m128i rLow = _mm_unpacklo_epi16(vr, zero), rHigh = _mm_unpackhi_epi16(vr, zero);
    const __m128i p[4] = {_mm_unpacklo_epi32(bgLow, rLow), _mm_unpackhi_epi32(bgLow, rLow),
                          _mm_unpacklo_epi32(bgHigh, rHigh), _mm_unpackhi_epi32(bgHigh, rHigh)};
    u16* o = dst + 3 * i;
    for (int k = 0; k < 4; ++k) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6 * k), p[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6 * k + 3), _mm_srli_si128(p[k], 8));
    }
  }
  return i;
}

unsigned PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels, unsigned shift) {
  const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift & 31u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF000000);
  const auto pack = [&sh](const u16* p) {
    return _mm_packus_epi16(_mm_srl_epi16(Load(p), sh), _mm_srl_epi16(Load(p + 8), sh));
  };
  unsigned i = 0;
  for (; i + 16 < pixels; i += 16) {
    const __m128i vb = pack(b + i), vg = pack(g + i), vr = pack(r + i);
    const __m128i bgLow = _mm_unpacklo_epi8(vb, vg), bgHigh = _mm_unpackhi_epi8(vb, vg);
    const __m128i rLow = _mm_unpacklo_epi8(vr, zero), rHigh = _mm_unpackhi_epi8(vr, zero);
    const __m128i p[4] = {_mm_unpacklo_epi16(bgLow, rLow), _mm_unpackhi_epi16(bgLow, rLow),
                          _mm_unpacklo_epi16(bgHigh, rHigh), _mm_unpackhi_epi16(bgHigh, rHigh)};
    u8* o = dst + 3 * i;
    for (int k = 0; k < 4; ++k) {
      // Two B G R 0 pixels of a 64-bit lane closed up to six bytes.
      const __m128i q = _mm_or_si128(_mm_and_si128(p[k], first), _mm_and_si128(_mm_srli_epi64(p[k], 8), second));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * k), q);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * k + 6), _mm_srli_si128(q, 8));
    }
  }
  return i;
}

}  // namespace pixkern::sse2
