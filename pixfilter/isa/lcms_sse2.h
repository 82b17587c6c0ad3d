#pragma once
// pixkern_SSE2's grid transform: eight positions per step, indices, weights
// and cases in 16-bit lanes, each position's tetrahedron in one 4 x 32-bit
// vector (SSE2 has no 32-bit low multiply: two 64-bit products per pair of
// lanes), results narrowed by their low 16 bits, which are exact.
#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "isa/lcms_grid.h"

namespace flt {

struct LcmsSSE {
  std::vector<i32> cells;  // four values per cell
  i32 strideX = 0, strideY = 0, strideZ = 0, domain = 0;
};

class LcmsSSE2 final : public ILcms, public LcmsSSE {
 public:
  explicit LcmsSSE2(i32 n) { cells.resize(4 * static_cast<std::size_t>(n) * n * n); }
  i32* CellData() { return cells.data(); }
};

namespace lcms_sse2 {

// a * b modulo 2^32 in each 32-bit lane.
inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
  return _mm_or_si128(_mm_and_si128(even, mask), _mm_slli_si128(_mm_and_si128(odd, mask), 4));
}

// Unsigned a <= b in 16-bit lanes: all ones where it holds.
inline __m128i LessEqualU16(__m128i a, __m128i b) { return _mm_cmpeq_epi16(_mm_subs_epu16(a, b), _mm_setzero_si128()); }

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// One step of eight positions of each row; scale: the BGR form's input shift.
inline void Step(const LcmsSSE& g, u16* b, u16* gr, u16* r, __m128i shift, bool scale) {
  __m128i vB = Load(b), vG = Load(gr), vR = Load(r);
  if (scale) {
    vB = _mm_sll_epi16(vB, shift);
    vG = _mm_sll_epi16(vG, shift);
    vR = _mm_sll_epi16(vR, shift);
  }
  const __m128i dom = _mm_set1_epi16(static_cast<short>(g.domain));
  const __m128i wB = _mm_mullo_epi16(vB, dom), wG = _mm_mullo_epi16(vG, dom), wR = _mm_mullo_epi16(vR, dom);
  const __m128i iB = _mm_mulhi_epu16(vB, dom), iG = _mm_mulhi_epu16(vG, dom), iR = _mm_mulhi_epu16(vR, dom);
  const __m128i cases = _mm_or_si128(
      _mm_or_si128(_mm_and_si128(LessEqualU16(wG, wR), _mm_set1_epi16(4)),
                   _mm_and_si128(LessEqualU16(wB, wR), _mm_set1_epi16(2))),
      _mm_and_si128(LessEqualU16(wB, wG), _mm_set1_epi16(1)));
  const __m128i base = _mm_add_epi16(
      iB, _mm_add_epi16(_mm_mullo_epi16(iG, _mm_set1_epi16(static_cast<short>(g.strideY))),
                        _mm_mullo_epi16(iR, _mm_set1_epi16(static_cast<short>(g.strideZ)))));
  alignas(16) u16 bases[8], caseOf[8], weightR[8], weightG[8], weightB[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(bases), base);
  _mm_store_si128(reinterpret_cast<__m128i*>(caseOf), cases);
  _mm_store_si128(reinterpret_cast<__m128i*>(weightR), wR);
  _mm_store_si128(reinterpret_cast<__m128i*>(weightG), wG);
  _mm_store_si128(reinterpret_cast<__m128i*>(weightB), wB);

  const i32* cells = g.cells.data();
  const i32 sx = g.strideX, sy = g.strideY, sz = g.strideZ;
  const __m128i round = _mm_setr_epi32(32767, 32767, 32767, 0);
  __m128i result[8];
  for (int s = 0; s < 8; ++s) {
    const i32* c0 = cells + 4 * static_cast<i32>(bases[s]);
    const __m128i corner[8] = {Load(c0),
                               Load(c0 + 4 * sx),
                               Load(c0 + 4 * sy),
                               Load(c0 + 4 * (sx + sy)),
                               Load(c0 + 4 * sz),
                               Load(c0 + 4 * (sx + sz)),
                               Load(c0 + 4 * (sy + sz)),
                               Load(c0 + 4 * (sx + sy + sz))};
    const int cs = caseOf[s];
    const auto& t = lcms::kCorners;
    const __m128i dR = _mm_sub_epi32(corner[t.redMin[cs]], corner[t.redSub[cs]]);
    const __m128i dG = _mm_sub_epi32(corner[t.greenMin[cs]], corner[t.greenSub[cs]]);
    const __m128i dB = _mm_sub_epi32(corner[t.blueMin[cs]], corner[t.blueSub[cs]]);
    __m128i sum = _mm_add_epi32(MulLo32(_mm_set1_epi32(weightR[s]), dR), MulLo32(_mm_set1_epi32(weightG[s]), dG));
    sum = _mm_add_epi32(_mm_add_epi32(sum, MulLo32(_mm_set1_epi32(weightB[s]), dB)), round);
    result[s] = _mm_add_epi32(_mm_srai_epi32(sum, 16), corner[0]);
  }
  // Channels out of the eight {c0, c1, c2, 0} vectors, four positions each.
  __m128i channel[3][2];
  for (int h = 0; h < 2; ++h) {
    const __m128i* v = result + 4 * h;
    const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]), t1 = _mm_unpacklo_epi32(v[2], v[3]);
    const __m128i t2 = _mm_unpackhi_epi32(v[0], v[1]), t3 = _mm_unpackhi_epi32(v[2], v[3]);
    channel[0][h] = _mm_unpacklo_epi64(t0, t1);
    channel[1][h] = _mm_unpackhi_epi64(t0, t1);
    channel[2][h] = _mm_unpacklo_epi64(t2, t3);
  }
  // The low 16 bits of each sum are exact even where the 32-bit sum wrapped:
  // sign-extend them so the signed pack keeps them unchanged.
  const auto narrow = [&](const __m128i* pair) {
    const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(pair[0], 16), 16);
    const __m128i hi = _mm_srai_epi32(_mm_slli_epi32(pair[1], 16), 16);
    return _mm_srl_epi16(_mm_packs_epi32(lo, hi), shift);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), narrow(channel[0]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(gr), narrow(channel[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), narrow(channel[2]));
}

inline void Transform(const LcmsSSE& g, u16* b, u16* gr, u16* r, i32 count, i32 bits, bool scale) {
  if (count <= 0) return;
  const __m128i shift = _mm_cvtsi32_si128(16 - bits);
  lcms::StagedRows<8>(b, gr, r, count, [&](u16* sb, u16* sg, u16* sr) { Step(g, sb, sg, sr, shift, scale); });
}

}  // namespace lcms_sse2

// The factory and evaluation slots of pixkern_SSE2.
template <class Base>
class LcmsSlotsSSE2 : public Base {
 public:
  std::unique_ptr<ILcms>* CreateLcms(std::unique_ptr<ILcms>* owner, const u16* table, i32 a, i32 b, i32 c,
                                     i32 count) override {
    return lcms::MakeGridObject<LcmsSSE2>(owner, table, a, b, c, count);
  }
  void LcmsTransformBGR(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) override {
    lcms_sse2::Transform(*static_cast<const LcmsSSE2*>(lcms), b, g, r, count, bits, true);
  }
  void LcmsTransformBayer(u16* b, u16* g, u16* r, i32 count, const ILcms* lcms, i32 bits) override {
    lcms_sse2::Transform(*static_cast<const LcmsSSE2*>(lcms), b, g, r, count, bits, false);
  }

 protected:
  ~LcmsSlotsSSE2() = default;
};

}  // namespace flt
