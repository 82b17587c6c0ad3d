#pragma once
// pixkern_AVX2's grid transform: sixteen positions per call, two positions per
// 256-bit vector, a native 32-bit multiply, results narrowed to their low 16
// bits as in the SSE2 module. Those are exact even where the 32-bit sum
// wrapped (a cell whose corners span 32768 or more); a saturating pack would
// turn such a value near 65535 into 0 and one near 0 into 65535.
#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "isa/lcms_grid.h"

namespace flt {

class LcmsAVX2 final : public ILcms {
 public:
  explicit LcmsAVX2(i32 n) {
    const std::size_t bytes = 16 * static_cast<std::size_t>(n) * n * n;
    cells = static_cast<i32*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    if (!cells) throw std::bad_alloc();
  }
  ~LcmsAVX2() override { std::free(cells); }
  LcmsAVX2(const LcmsAVX2&) = delete;
  LcmsAVX2& operator=(const LcmsAVX2&) = delete;
  i32* CellData() { return cells; }

  i32* cells = nullptr;
  i32 strideX = 0, strideY = 0, strideZ = 0, domain = 0;
};

namespace lcms_avx2 {

enum class Kernel { Plain, Scaling, Output };

inline __m256i LessEqualU16(__m256i a, __m256i b) {
  return _mm256_cmpeq_epi16(_mm256_subs_epu16(a, b), _mm256_setzero_si256());
}

// The tetrahedron of a position is the path from C0 to C7 that steps first
// along the axis of the largest weight, then the second:
// S = w1 (Ca - C0) + w2 (Cb - Ca) + w3 (C7 - Cb). Where weights tie, both
// paths give the same S exactly, so this is the case table's sum to the bit,
// with the corners chosen by 16-bit blends for all sixteen positions at once
// and only the four cells a position needs loaded.
template <Kernel K>
inline void Step16(const LcmsAVX2& g, u16* b, u16* gr, u16* r, __m128i shift) {
  __m256i vB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  __m256i vG = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gr));
  __m256i vR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
  if constexpr (K == Kernel::Scaling) {
    vB = _mm256_sll_epi16(vB, shift);
    vG = _mm256_sll_epi16(vG, shift);
    vR = _mm256_sll_epi16(vR, shift);
  }
  const __m256i dom = _mm256_set1_epi16(static_cast<short>(g.domain));
  const __m256i stepY = _mm256_set1_epi16(static_cast<short>(g.strideY));
  const __m256i stepZ = _mm256_set1_epi16(static_cast<short>(g.strideZ));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i wB = _mm256_mullo_epi16(vB, dom), wG = _mm256_mullo_epi16(vG, dom), wR = _mm256_mullo_epi16(vR, dom);
  const __m256i iB = _mm256_mulhi_epu16(vB, dom), iG = _mm256_mulhi_epu16(vG, dom), iR = _mm256_mulhi_epu16(vR, dom);
  const __m256i base =
      _mm256_add_epi16(iB, _mm256_add_epi16(_mm256_mullo_epi16(iG, stepY), _mm256_mullo_epi16(iR, stepZ)));
  // Order the weights, each with the step of its axis: red and green first,
  // then blue placed among them.
  const __m256i redFirst = LessEqualU16(wG, wR);
  const __m256i aw = _mm256_blendv_epi8(wG, wR, redFirst), bw = _mm256_blendv_epi8(wR, wG, redFirst);
  const __m256i as = _mm256_blendv_epi8(stepY, stepZ, redFirst), bs = _mm256_blendv_epi8(stepZ, stepY, redFirst);
  const __m256i belowA = LessEqualU16(wB, aw), belowB = LessEqualU16(wB, bw);
  const __m256i w1 = _mm256_max_epu16(aw, wB), w3 = _mm256_min_epu16(bw, wB);
  const __m256i w2 = _mm256_blendv_epi8(_mm256_blendv_epi8(aw, wB, belowA), bw, belowB);
  const __m256i all = _mm256_add_epi16(one, _mm256_add_epi16(stepY, stepZ));
  const __m256i stepA = _mm256_blendv_epi8(one, as, belowA);
  const __m256i stepB = _mm256_sub_epi16(all, _mm256_blendv_epi8(bs, one, belowB));
  // Element offsets (four per cell) of C0, Ca, Cb and C7 pass 16 bits:
  // formed after widening.
  alignas(32) i32 at0[16], atA[16], atB[16];
  alignas(32) i32 weight[3][16];
  const auto wide = [](__m256i v, int h) {
    return _mm256_cvtepu16_epi32(h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
  };
  for (int h = 0; h < 2; ++h) {
    const __m256i x0 = _mm256_slli_epi32(wide(base, h), 2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at0 + 8 * h), x0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(atA + 8 * h), _mm256_add_epi32(x0, _mm256_slli_epi32(wide(stepA, h), 2)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(atB + 8 * h), _mm256_add_epi32(x0, _mm256_slli_epi32(wide(stepB, h), 2)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(weight[0] + 8 * h), wide(w1, h));
    _mm256_store_si256(reinterpret_cast<__m256i*>(weight[1] + 8 * h), wide(w2, h));
    _mm256_store_si256(reinterpret_cast<__m256i*>(weight[2] + 8 * h), wide(w3, h));
  }
  const i32 far = 4 * (1 + g.strideY + g.strideZ);
  const i32* cells = g.cells;
  const __m256i round = _mm256_setr_epi32(32767, 32767, 32767, 0, 32767, 32767, 32767, 0);
  const auto cellPair = [cells](i32 p, i32 q) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + q)), 1);
  };
  const auto weightPair = [](const i32* w, int p, int q) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(w[p])), _mm_set1_epi32(w[q]), 1);
  };
  // Positions in pairs (k, k + 4) of each group of eight, one per 128-bit
  // half, so that the transpose below leaves 0-3 low and 4-7 high.
  __m256i result[2][4];
  for (int group = 0; group < 2; ++group) {
    for (int k = 0; k < 4; ++k) {
      const int s0 = 8 * group + k, s1 = s0 + 4;
      const __m256i k0 = cellPair(at0[s0], at0[s1]);
      const __m256i ka = cellPair(atA[s0], atA[s1]);
      const __m256i kb = cellPair(atB[s0], atB[s1]);
      const __m256i k7 = cellPair(at0[s0] + far, at0[s1] + far);
      __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(weightPair(weight[0], s0, s1), _mm256_sub_epi32(ka, k0)),
                                     _mm256_mullo_epi32(weightPair(weight[1], s0, s1), _mm256_sub_epi32(kb, ka)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(weightPair(weight[2], s0, s1), _mm256_sub_epi32(k7, kb)));
      result[group][k] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, round), 16), k0);
    }
  }
  __m256i out[3][2];
  for (int group = 0; group < 2; ++group) {
    const __m256i* v = result[group];
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpacklo_epi32(v[2], v[3]);
    const __m256i t2 = _mm256_unpackhi_epi32(v[0], v[1]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    out[0][group] = _mm256_unpacklo_epi64(t0, t1);
    out[1][group] = _mm256_unpackhi_epi64(t0, t1);
    out[2][group] = _mm256_unpacklo_epi64(t2, t3);
  }
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const auto narrow = [&](const __m256i* pair) {
    __m256i v = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_and_si256(pair[0], low), _mm256_and_si256(pair[1], low)), 0xD8);
    if constexpr (K != Kernel::Plain) v = _mm256_srl_epi16(v, shift);
    return v;
  };
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), narrow(out[0]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(gr), narrow(out[1]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), narrow(out[2]));
}

template <Kernel K>
inline void Run(const LcmsAVX2& g, u16* b, u16* gr, u16* r, i32 count, i32 bits) {
  const __m128i shift = _mm_cvtsi32_si128(16 - bits);
  lcms::StagedRows<16>(b, gr, r, count, [&](u16* sb, u16* sg, u16* sr) { Step16<K>(g, sb, sg, sr, shift); });
}

inline void Transform(const LcmsAVX2& g, u16* b, u16* gr, u16* r, i32 count, i32 bits, bool scale) {
  if (count <= 0) return;
  if (bits == 16) return Run<Kernel::Plain>(g, b, gr, r, count, bits);
  if (scale) return Run<Kernel::Scaling>(g, b, gr, r, count, bits);
  Run<Kernel::Output>(g, b, gr, r, count, bits);
}

}  // namespace lcms_avx2

template <class Base>
class LcmsSlotsAVX2 : public Base {
 public:
  std::unique_ptr<ILcms>* CreateLcms(std::unique_ptr<ILcms>* owner, const u16* table, i32 a, i32 b, i32 c,
                                     i32 count) override {
    return lcms::MakeGridObject<LcmsAVX2>(owner, table, a, b, c, count);
  }
  void LcmsTransformBGR(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) override {
    lcms_avx2::Transform(*static_cast<const LcmsAVX2*>(lcms), b, g, r, count, bits, true);
  }
  void LcmsTransformBayer(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) override {
    lcms_avx2::Transform(*static_cast<const LcmsAVX2*>(lcms), b, g, r, count, bits, false);
  }

 protected:
  ~LcmsSlotsAVX2() = default;
};

}  // namespace flt
