#pragma once
// pixkern_AVX2's grid transform: sixteen positions per call, two positions per
// 256-bit vector, the two cells along blue brought by one 32-byte load, a
// native 32-bit multiply. Results are narrowed by their low 16 bits, which
// are exact even where the 32-bit sum wrapped (a saturating pack gave 0 or
// 65535 there).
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

// One position's three differences and C0 into its half of the pair vectors.
struct Terms {
  __m128i dR, dG, dB, c0;
};
inline Terms TermsOf(const LcmsAVX2& g, u32 base, int cs) {
  const i32* c0 = g.cells + 4 * base;
  // Cells i and i + 1 along blue are adjacent: four loads bring the eight corners.
  alignas(32) __m256i blocks[4] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + 4 * g.strideY)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + 4 * g.strideZ)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + 4 * (g.strideY + g.strideZ)))};
  const __m128i* corner = reinterpret_cast<const __m128i*>(blocks);
  const auto& t = lcms::kCorners;
  return {_mm_sub_epi32(corner[t.redMin[cs]], corner[t.redSub[cs]]),
          _mm_sub_epi32(corner[t.greenMin[cs]], corner[t.greenSub[cs]]),
          _mm_sub_epi32(corner[t.blueMin[cs]], corner[t.blueSub[cs]]), corner[0]};
}

inline __m256i Pair(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }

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
  const __m256i wB = _mm256_mullo_epi16(vB, dom), wG = _mm256_mullo_epi16(vG, dom), wR = _mm256_mullo_epi16(vR, dom);
  const __m256i iB = _mm256_mulhi_epu16(vB, dom), iG = _mm256_mulhi_epu16(vG, dom), iR = _mm256_mulhi_epu16(vR, dom);
  const __m256i cases = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(LessEqualU16(wG, wR), _mm256_set1_epi16(4)),
                      _mm256_and_si256(LessEqualU16(wB, wR), _mm256_set1_epi16(2))),
      _mm256_and_si256(LessEqualU16(wB, wG), _mm256_set1_epi16(1)));
  const __m256i base = _mm256_add_epi16(
      iB, _mm256_add_epi16(_mm256_mullo_epi16(iG, _mm256_set1_epi16(static_cast<short>(g.strideY))),
                           _mm256_mullo_epi16(iR, _mm256_set1_epi16(static_cast<short>(g.strideZ)))));
  alignas(32) u16 bases[16], caseOf[16], weightR[16], weightG[16], weightB[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bases), base);
  _mm256_store_si256(reinterpret_cast<__m256i*>(caseOf), cases);
  _mm256_store_si256(reinterpret_cast<__m256i*>(weightR), wR);
  _mm256_store_si256(reinterpret_cast<__m256i*>(weightG), wG);
  _mm256_store_si256(reinterpret_cast<__m256i*>(weightB), wB);

  const __m256i round = _mm256_setr_epi32(32767, 32767, 32767, 0, 32767, 32767, 32767, 0);
  // Pairs (k, k + 4) of each group of eight, so that the transpose below
  // leaves positions 0-3 in the low half and 4-7 in the high half.
  __m256i result[2][4];
  for (int group = 0; group < 2; ++group) {
    for (int k = 0; k < 4; ++k) {
      const int s0 = 8 * group + k, s1 = s0 + 4;
      const Terms a = TermsOf(g, bases[s0], caseOf[s0]), c = TermsOf(g, bases[s1], caseOf[s1]);
      const __m256i w_r = _mm256_setr_epi32(weightR[s0], weightR[s0], weightR[s0], weightR[s0], weightR[s1],
                                            weightR[s1], weightR[s1], weightR[s1]);
      const __m256i w_g = _mm256_setr_epi32(weightG[s0], weightG[s0], weightG[s0], weightG[s0], weightG[s1],
                                            weightG[s1], weightG[s1], weightG[s1]);
      const __m256i w_b = _mm256_setr_epi32(weightB[s0], weightB[s0], weightB[s0], weightB[s0], weightB[s1],
                                            weightB[s1], weightB[s1], weightB[s1]);
      __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(w_r, Pair(a.dR, c.dR)), _mm256_mullo_epi32(w_g, Pair(a.dG, c.dG)));
      sum = _mm256_add_epi32(_mm256_add_epi32(sum, _mm256_mullo_epi32(w_b, Pair(a.dB, c.dB))), round);
      result[group][k] = _mm256_add_epi32(_mm256_srai_epi32(sum, 16), Pair(a.c0, c.c0));
    }
  }
  __m256i channel[3][2];
  for (int group = 0; group < 2; ++group) {
    const __m256i* v = result[group];
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpacklo_epi32(v[2], v[3]);
    const __m256i t2 = _mm256_unpackhi_epi32(v[0], v[1]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    channel[0][group] = _mm256_unpacklo_epi64(t0, t1);
    channel[1][group] = _mm256_unpackhi_epi64(t0, t1);
    channel[2][group] = _mm256_unpacklo_epi64(t2, t3);
  }
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const auto narrow = [&](const __m256i* pair) {
    __m256i v = _mm256_packus_epi32(_mm256_and_si256(pair[0], low16), _mm256_and_si256(pair[1], low16));
    v = _mm256_permute4x64_epi64(v, 0xD8);
    if constexpr (K != Kernel::Plain) v = _mm256_srl_epi16(v, shift);
    return v;
  };
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), narrow(channel[0]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(gr), narrow(channel[1]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), narrow(channel[2]));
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
