// The 3x3 rows of 8-bit samples into Mono8, RGB8/BGR8 and RGBa8/BGRa8 in 512-bit blocks:
// the 256-bit lane rule of bayer3x3_kernels.h, 64 pixels a block, with the same means and
// the same fused luminance, so the same bytes; and the 5x5 rows of 8-bit samples by the
// shared 5x5 blocks in 512-bit registers. Built with AVX-512 F, BW and VBMI and FMA;
// reached only through the dispatcher, the colour rows only where the processor has VBMI.
#include <immintrin.h>

#include <algorithm>

#include "processing/simd/bayer3x3_kernels.h"
#include "processing/simd/bayer5x5_kernels.h"

namespace img::processing::simd {
namespace {

using V = __m512i;

// floor((a + b) / 2) from a, b and a ^ b, in byte lanes: the rounded-up mean, one less
// where the sum is odd.
inline V FloorMean(V a, V b, V x) {
  return _mm512_sub_epi8(_mm512_avg_epu8(a, b), _mm512_and_si512(x, _mm512_set1_epi8(1)));
}
// The mean of four from the two pair means: the rounded-up mean of the pair means, one
// less where their sum is odd unless both pairs have odd sums too.
inline V FloorMean4(V ab, V xab, V cd, V xcd) {
  const V x = _mm512_xor_si512(ab, cd);
  // x & ~(xab & xcd)
  const V down = _mm512_and_si512(_mm512_ternarylogic_epi32(x, xab, xcd, 0x70), _mm512_set1_epi8(1));
  return _mm512_sub_epi8(_mm512_avg_epu8(ab, cd), down);
}

// The registers of the fused luminance of bayer3x3_kernels.h at 512 bits: each byte
// between zero and the top of the float 2^23, so the fused w x (2^23 + c) - w x 2^23 is
// the rule's product.
PXCORE_MONO_REGISTERS(R512, __m512i, __m512, _mm512, si512)

// Byte interleaving of 64 pixels of B channels (B = 3 or 4) into B vectors: output byte
// j of vector k is channel (64k + j) % B of pixel (64k + j) / B. Each vector takes the
// first two channels by one two-table permutation, the third by a masked permutation
// over it; the fourth (alpha) is a masked move.
template <unsigned B>
struct Interleave {
  alignas(64) uint8_t firstTwo[B][64], third[B][64];
  __mmask64 thirdLanes[B] = {}, alphaLanes[B] = {};
  Interleave() {
    for (unsigned k = 0; k < B; ++k)
      for (unsigned j = 0; j < 64; ++j) {
        const unsigned at = 64 * k + j, pixel = at / B, channel = at % B;
        firstTwo[k][j] = uint8_t(channel == 1 ? 64 + pixel : pixel);
        third[k][j] = uint8_t(pixel);
        if (channel == 2) thirdLanes[k] |= __mmask64(1) << j;
        if (channel == 3) alphaLanes[k] |= __mmask64(1) << j;
      }
  }
};

// The interleaving in registers, taken once a row. Mono8 has no channels to interleave.
template <RowKind kind>
struct InterleaveRegisters {
  static constexpr unsigned B = kind == RowKind::Bytes3 ? 3 : 4;
  V firstTwo[B], third[B];
  __mmask64 thirdLanes[B], alphaLanes[B];
  InterleaveRegisters() {
    if constexpr (kind != RowKind::Mono8) {
      static const Interleave<B> order;
      for (unsigned k = 0; k < B; ++k) {
        firstTwo[k] = _mm512_load_si512(order.firstTwo[k]);
        third[k] = _mm512_load_si512(order.third[k]);
        thirdLanes[k] = order.thirdLanes[k];
        alphaLanes[k] = order.alphaLanes[k];
      }
    }
  }
};

// Stores `count` pixels (1 to 64) of the block at p: masked only when fewer than 64;
// streamed past the caches when `stream` (64 pixels from a cache line's start).
template <RowKind kind, bool stream>
__attribute__((always_inline)) inline void StorePixels(uint8_t* p, uint64_t count, V a, V g, V c, V alpha,
                                                       const InterleaveRegisters<kind>& order) {
  const auto store = [count](uint8_t* at, uint64_t first, uint64_t bytes, V v) {
    if constexpr (stream) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(at), v);
    } else {
      const uint64_t n = std::min(std::max(count * bytes, first) - first, uint64_t(64));
      _mm512_mask_storeu_epi8(at, n == 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1, v);
    }
  };
  if constexpr (kind == RowKind::Mono8) {
    store(p, 0, 1, MonoBytes<R512>(a, g, c));
  } else {
    constexpr unsigned B = InterleaveRegisters<kind>::B;
#pragma GCC unroll 4
    for (unsigned k = 0; k < B; ++k) {
      V v = _mm512_permutex2var_epi8(a, order.firstTwo[k], g);
      v = _mm512_mask_permutexvar_epi8(v, order.thirdLanes[k], order.third[k], c);
      if constexpr (B == 4) v = _mm512_mask_mov_epi8(v, order.alphaLanes[k], alpha);
      store(p + 64 * k, 64 * k, B, v);
    }
  }
}

template <RowKind kind, bool swapped>
void Row(const Row3x3Args& r) {
  constexpr uint64_t kBytes = kind == RowKind::Bytes3 ? 3 : kind == RowKind::Bytes4 ? 4 : 1;
  const uint8_t* const above = r.above;
  const uint8_t* const centre = r.centre;
  const uint8_t* const below = r.below;
  const V alpha = _mm512_set1_epi8(char(r.alpha));
  const InterleaveRegisters<kind> order;
  // Taken once: the stores through `out` might alias the arguments, which would otherwise
  // be read again after every block's stores.
  uint8_t* const out = r.out;
  const uint64_t x1 = r.x1;
  const uint32_t greenParity = r.greenParity;
  // A block of `count` pixels from x: loads and the store limited to them, so the last
  // block of a row touches nothing past it. Its green pixels are its even lanes when x is
  // green.
  const auto block = [&](uint64_t x, uint64_t count, auto stream) __attribute__((always_inline)) {
    const __mmask64 green = (x & 1) == greenParity ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull;
    const __mmask64 lanes = count == 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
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
    StorePixels<kind, decltype(stream)::value>(out + x * kBytes, count, swapped ? third : first, g,
                                               swapped ? first : third, alpha, order);
  };
  uint64_t x = r.x0;
  if (r.stream) {
    // The pixels before the first block whose bytes start a cache line go as one short
    // block; the whole blocks after it are streamed.
    uint64_t head = 0;
    while (head < 64 && (reinterpret_cast<uintptr_t>(out + (x + head) * kBytes) & 63) != 0) ++head;
    if (head < 64 && x + head + 63 <= x1) {
      if (head) block(x, head, std::false_type());
      for (x += head; x + 63 <= x1; x += 64) block(x, 64, std::true_type());
      _mm_sfence();
    }
  }
  for (; x + 63 <= x1; x += 64) block(x, 64, std::false_type());
  if (x <= x1) block(x, x1 + 1 - x, std::false_type());
}

// The registers of the shared 5x5 blocks for 8-bit samples (16-bit lanes of two phases),
// 64 pixels a block, stored by the interleaving above.
struct V512 {
  using T = __m512i;
  static constexpr int kBytes = 64;
  static T Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static T And(T a, T b) { return _mm512_and_si512(a, b); }
  static T Or(T a, T b) { return _mm512_or_si512(a, b); }
  template <int bits> static T Add(T a, T b) { return _mm512_add_epi16(a, b); }
  template <int bits> static T Sub(T a, T b) { return _mm512_sub_epi16(a, b); }
  template <int bits, int n> static T Shr(T a) { return _mm512_srli_epi16(a, n); }
  template <int bits, int n> static T Shl(T a) { return _mm512_slli_epi16(a, n); }
  template <int bits, int n> static T Sra(T a) { return _mm512_srai_epi16(a, n); }
  template <int bits> static T LowMask() { return _mm512_set1_epi16(0x00FF); }
  template <int bits> static T Set1(int32_t v) { return _mm512_set1_epi16(short(v)); }
  template <int bits> static T Min(T a, T b) { return _mm512_min_epi16(a, b); }
  template <int bits> static T Max(T a, T b) { return _mm512_max_epi16(a, b); }
  template <unsigned sampleBytes> static T Alpha(uint32_t a) { return _mm512_set1_epi8(char(a)); }
  // As V128::PackPhases, in each 128-bit part.
  static T PackPhases(T a, T b) {
    const __m128i order = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    return _mm512_shuffle_epi8(_mm512_packus_epi16(a, b), _mm512_broadcast_i32x4(order));
  }
  template <RowKind kind, bool swapped>
  __attribute__((always_inline)) static void StoreBlock(uint8_t* p, T f, T g, T t, T alpha) {
    static const InterleaveRegisters<kind> order;
    StorePixels<kind, false>(p, 64, swapped ? t : f, g, swapped ? f : t, alpha, order);
  }
};

// A 5x5 row of 8-bit samples: whole blocks, then one more block ending at the row's last
// pixel or the one before it (blocks keep x's parity), whose pixels done twice get the
// same bytes again, then at most one pixel by the plain rule.
template <RowKind kind, bool swapped>
void Row5x5Of(const Row5x5Args& r) {
  const bool greenA = (r.x0 & 1) == r.greenParity;
  const auto blocks = [greenA](const Row5x5Args& a) {
    return greenA ? VectorBlocks5x5<V512, kind, swapped, true>(a) : VectorBlocks5x5<V512, kind, swapped, false>(a);
  };
  uint64_t x = blocks(r);
  if (x <= r.x1 && r.x1 - r.x0 >= 64) {
    Row5x5Args last = r;
    last.x0 = r.x1 - 63 - ((r.x1 - 63 - r.x0) & 1);
    x = blocks(last);
  }
  for (; x <= r.x1; ++x) PlainPixel5x5<kind, swapped>(r, x);
}

}  // namespace

const Row5x5Fn* Row5x5Table_Avx512() {
  static const Row5x5Fn table[2 * 5] = {
      &Row5x5Of<RowKind::Bytes3, false>, &Row5x5Of<RowKind::Bytes3, true>, &Row5x5Of<RowKind::Bytes4, false>,
      &Row5x5Of<RowKind::Bytes4, true>,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return table;
}

const Row3x3Fn* Row3x3Table_Avx512() {
  static const Row3x3Fn table[2 * kRowKinds] = {
      &Row<RowKind::Bytes3, false>, &Row<RowKind::Bytes3, true>, &Row<RowKind::Bytes4, false>,
      &Row<RowKind::Bytes4, true>,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      &Row<RowKind::Mono8, false>,  &Row<RowKind::Mono8, true>,
  };
  return table;
}

}  // namespace img::processing::simd
