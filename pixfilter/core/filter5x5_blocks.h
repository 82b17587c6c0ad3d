#pragma once
// The 5x5 filter's blocks of 8 outputs, shared by the SSE2 and SSE4.2 sources:
// each source includes it inside its own unnamed namespace with its own
// 32-bit multiply, so the two instantiations never merge at link time.
// Sums and products are 32-bit (wrapping), the shift is limited to 31 and the
// pack saturates; the coefficients are read from the lower triangle.

// Samples a[0..7] widened to two vectors of four 32-bit values.
inline void Widen(const u16* a, __m128i& lo, __m128i& hi) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  lo = _mm_unpacklo_epi16(v, _mm_setzero_si128());
  hi = _mm_unpackhi_epi16(v, _mm_setzero_si128());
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
    __m128i half[2];
    // Sum of the samples at the given (row, column) places, per half.
    auto group = [](std::initializer_list<const u16*> places, __m128i& lo, __m128i& hi) {
      lo = hi = _mm_setzero_si128();
      for (const u16* p : places) {
        __m128i l, h;
        Widen(p, l, h);
        lo = _mm_add_epi32(lo, l);
        hi = _mm_add_epi32(hi, h);
      }
    };
    __m128i g00[2], g01[2], g02[2], g11[2], g12[2], g22[2];
    group({r0, r0 + 4, r4, r4 + 4}, g00[0], g00[1]);
    group({r0 + 1, r0 + 3, r4 + 1, r4 + 3, r1, r1 + 4, r3, r3 + 4}, g01[0], g01[1]);
    group({r0 + 2, r4 + 2, r2, r2 + 4}, g02[0], g02[1]);
    group({r1 + 1, r1 + 3, r3 + 1, r3 + 3}, g11[0], g11[1]);
    group({r1 + 2, r3 + 2, r2 + 1, r2 + 3}, g12[0], g12[1]);
    group({r2 + 2}, g22[0], g22[1]);
    for (int h = 0; h < 2; ++h) {
      __m128i s = Mul::lo(g00[h], c00);
      s = _mm_add_epi32(s, Mul::lo(g01[h], c01));
      s = _mm_add_epi32(s, Mul::lo(g02[h], c02));
      s = _mm_add_epi32(s, Mul::lo(g11[h], c11));
      s = _mm_add_epi32(s, Mul::lo(g12[h], c12));
      s = _mm_add_epi32(s, Mul::lo(g22[h], c22));
      half[h] = _mm_sra_epi32(s, sh);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * b), _mm_packs_epi32(half[0], half[1]));
    r0 += 8, r1 += 8, r2 += 8, r3 += 8, r4 += 8;
  }
  rows[0] = r0, rows[1] = r1, rows[2] = r2, rows[3] = r3, rows[4] = r4;
  return blocks * 8;
}
