// The 3x3 Mono8 rows in 512-bit blocks: the 256-bit lane rule of bayer3x3_kernels.h, 64
// pixels a block, with the same means and the same fused luminance, so the same bytes.
// Built with AVX-512 F and BW and FMA; reached only through the dispatcher.
#include <immintrin.h>

#include "processing/simd/bayer3x3_kernels.h"

namespace img::processing::simd {
namespace {

using V = __m512i;

// floor((a + b) / 2) from a, b and a ^ b, in byte lanes.
inline V FloorMean(V a, V b, V x) {
  return _mm512_add_epi8(_mm512_and_si512(a, b), _mm512_and_si512(_mm512_srli_epi16(x, 1), _mm512_set1_epi8(0x7F)));
}
// The mean of four from the two pair means: one more exactly when both pairs and the pair
// means all have odd sums.
inline V FloorMean4(V ab, V xab, V cd, V xcd) {
  const V x = _mm512_xor_si512(ab, cd);
  const V carry = _mm512_and_si512(_mm512_and_si512(x, _mm512_and_si512(xab, xcd)), _mm512_set1_epi8(1));
  return _mm512_add_epi8(FloorMean(ab, cd, x), carry);
}

// The registers of the fused luminance of bayer3x3_kernels.h at 512 bits: each byte
// between zero and the top of the float 2^23, so the fused w x (2^23 + c) - w x 2^23 is
// the rule's product.
PXCORE_MONO_REGISTERS(R512, __m512i, __m512, _mm512, si512)

template <bool swapped>
void Mono8Row(const Row3x3Args& r) {
  const uint8_t* const above = r.above;
  const uint8_t* const centre = r.centre;
  const uint8_t* const below = r.below;
  uint64_t x = r.x0;
  // The green pixels: the even lanes when x is green (blocks keep x's parity).
  const __mmask64 green = (x & 1) == r.greenParity ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull;
  // A block of the pixels of `lanes` from x: loads and the store limited to them, so the
  // last block of a row touches nothing past it.
  const auto block = [&](uint64_t x, __mmask64 lanes) __attribute__((always_inline)) {
    const auto load = [lanes](const uint8_t* p) { return _mm512_maskz_loadu_epi8(lanes, p); };
    const V l = load(centre + x - 1), c = load(centre + x), rt = load(centre + x + 1);
    const V u = load(above + x), d = load(below + x);
    const V ul = load(above + x - 1), ur = load(above + x + 1);
    const V dl = load(below + x - 1), dr = load(below + x + 1);
    const V xlr = _mm512_xor_si512(l, rt), xud = _mm512_xor_si512(u, d);
    const V hs = FloorMean(l, rt, xlr), vs = FloorMean(u, d, xud);
    const V xup = _mm512_xor_si512(ul, ur), xdown = _mm512_xor_si512(dl, dr);
    const V cross = FloorMean4(hs, xlr, vs, xud);
    const V diag = FloorMean4(FloorMean(ul, ur, xup), xup, FloorMean(dl, dr, xdown), xdown);
    const V first = _mm512_mask_blend_epi8(green, c, hs);
    const V g = _mm512_mask_blend_epi8(green, cross, c);
    const V third = _mm512_mask_blend_epi8(green, diag, vs);
    _mm512_mask_storeu_epi8(r.out + x, lanes, MonoBytes<R512>(swapped ? third : first, g, swapped ? first : third));
  };
  for (; x + 63 <= r.x1; x += 64) block(x, ~__mmask64(0));
  if (x <= r.x1) block(x, (uint64_t(1) << (r.x1 + 1 - x)) - 1);
}

}  // namespace

const Row3x3Fn* Row3x3Mono8Table_Avx512() {
  static const Row3x3Fn table[2] = {&Mono8Row<false>, &Mono8Row<true>};
  return table;
}

}  // namespace img::processing::simd
