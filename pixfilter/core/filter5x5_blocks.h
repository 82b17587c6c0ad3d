#pragma once
// The 5x5 filter's blocks of 8 outputs, shared by the SSE2 and SSE4.2 sources:
// each source includes it inside its own unnamed namespace with its own
// 32-bit multiply, so the two instantiations never merge at link time.
// Sums and products are 32-bit (wrapping), the shift is limited to 31 and the
// pack saturates; the coefficients are read from the lower triangle.

// Eight samples widened to two vectors of four 32-bit values.
struct Wide {
  __m128i lo, hi;
};

inline Wide Widen(const u16* a) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  return {_mm_unpacklo_epi16(v, _mm_setzero_si128()), _mm_unpackhi_epi16(v, _mm_setzero_si128())};
}

inline Wide operator+(Wide a, Wide b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }

// The sum of the samples of one weight, times the weight.
template <class Mul>
Wide Weigh(Wide sum, __m128i weight) {
  return {Mul::lo(sum.lo, weight), Mul::lo(sum.hi, weight)};
}

template <class Mul>
unsigned Filter5x5Blocks(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift) {
  const unsigned blocks = count / 8;
  if (blocks == 0) return 0;
  const __m128i c00 = _mm_set1_epi32(k[0][0]), c01 = _mm_set1_epi32(k[1][0]), c02 = _mm_set1_epi32(k[2][0]);
  const __m128i c11 = _mm_set1_epi32(k[1][1]), c12 = _mm_set1_epi32(k[1][2]), c22 = _mm_set1_epi32(k[2][2]);
  const __m128i sh = _mm_cvtsi32_si128(static_cast<unsigned>(shift) > 31u ? 31 : shift);
  const u16 *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
  for (unsigned b = 0; b < blocks; ++b) {
    const Wide s = Weigh<Mul>(Widen(r0) + Widen(r0 + 4) + Widen(r4) + Widen(r4 + 4), c00) +
                   Weigh<Mul>(Widen(r0 + 1) + Widen(r0 + 3) + Widen(r4 + 1) + Widen(r4 + 3) + Widen(r1) +
                                  Widen(r1 + 4) + Widen(r3) + Widen(r3 + 4),
                              c01) +
                   Weigh<Mul>(Widen(r0 + 2) + Widen(r4 + 2) + Widen(r2) + Widen(r2 + 4), c02) +
                   Weigh<Mul>(Widen(r1 + 1) + Widen(r1 + 3) + Widen(r3 + 1) + Widen(r3 + 3), c11) +
                   Weigh<Mul>(Widen(r1 + 2) + Widen(r3 + 2) + Widen(r2 + 1) + Widen(r2 + 3), c12) +
                   Weigh<Mul>(Widen(r2 + 2), c22);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * b),
                     _mm_packs_epi32(_mm_sra_epi32(s.lo, sh), _mm_sra_epi32(s.hi, sh)));
    r0 += 8, r1 += 8, r2 += 8, r3 += 8, r4 += 8;
  }
  rows[0] = r0, rows[1] = r1, rows[2] = r2, rows[3] = r3, rows[4] = r4;
  return blocks * 8;
}
