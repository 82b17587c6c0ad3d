#pragma once
// Templates of the 3x3 interior rows, included only by the per-level sources, each
// compiled with its own instruction-set flags. The AVX blocks read each row at four
// phases as lanes of twice the sample width (a sample and its masked neighbour), so every
// lane holds one column of one parity, and sums never overflow; the AVX2 blocks keep one
// pixel a lane of the sample width and take truncating means that cannot overflow, but for
// Mono8, whose luminance wants 16-bit lanes anyway and takes the phases.
#include <cstring>
#include <type_traits>

#include "processing/simd/bayer3x3_rows.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace img::processing::simd {
// Each level's source gets its own copies: nothing built with wider instructions may be
// picked by the linker for another level.
namespace {

template <class S>
inline uint32_t At(const uint8_t* row, uint64_t x) {
  S v;
  std::memcpy(&v, row + x * sizeof(S), sizeof(S));
  return v;
}

// ---- stores of one pixel (the plain twin and the vector tails) ----

template <RowKind kind, bool swapped>
struct PixelStore {
  static constexpr unsigned kBytes = kind == RowKind::Bytes3   ? 3
                                     : kind == RowKind::Bytes4 ? 4
                                     : kind == RowKind::Words3 ? 6
                                     : kind == RowKind::Words4 ? 8
                                     : kind == RowKind::P32    ? 4
                                                               : 1;
  using Sample = std::conditional_t<kind == RowKind::Bytes3 || kind == RowKind::Bytes4 ||
                                        kind == RowKind::Mono8,
                                    uint8_t, uint16_t>;

  static void Put(uint8_t* p, uint32_t first, uint32_t g, uint32_t third, uint32_t alpha) {
    const uint32_t a = swapped ? third : first, c = swapped ? first : third;
    if constexpr (kind == RowKind::Mono8) {
      p[0] = Luminance(swapped ? third : first, g, swapped ? first : third);
    } else if constexpr (kind == RowKind::P32) {
      const uint32_t word = (a & 0x3FFu) | (g & 0x3FFu) << 10 | (c & 0x3FFu) << 20;
      std::memcpy(p, &word, 4);
    } else {
      const Sample px[4] = {Sample(a), Sample(g), Sample(c), Sample(alpha)};
      std::memcpy(p, px, kBytes);
    }
  }
};

// Pixel x of the row by the 3x3 rule.
template <RowKind kind, bool swapped>
inline void PlainPixel(const Row3x3Args& r, uint64_t x) {
  using P = PixelStore<kind, swapped>;
  using S = typename P::Sample;
  const uint32_t c = At<S>(r.centre, x), left = At<S>(r.centre, x - 1),
                 right = At<S>(r.centre, x + 1), up = At<S>(r.above, x), down = At<S>(r.below, x);
  uint8_t* o = r.out + x * P::kBytes;
  if ((x & 1) == r.greenParity) {
    P::Put(o, (left + right) >> 1, c, (up + down) >> 1, r.alpha);
  } else {
    const uint32_t diag = At<S>(r.above, x - 1) + At<S>(r.above, x + 1) + At<S>(r.below, x - 1) +
                          At<S>(r.below, x + 1);
    P::Put(o, c, (left + right + up + down) >> 2, diag >> 2, r.alpha);
  }
}

template <RowKind kind, bool swapped>
void PlainRow(const Row3x3Args& r) {
  for (uint64_t x = r.x0; x <= r.x1; ++x) PlainPixel<kind, swapped>(r, x);
}

#if defined(__AVX__)

// ---- 128-bit interleaving stores, used by both vector levels ----

// Three-component output: pixel i's channel ch is element 3i + ch of the output, and as 3
// is odd, taking that index modulo the n = 16 / e elements of a 16-byte part places every
// element of a channel once. So one shuffle per channel puts each element where all three
// parts want it, and each part only picks, per element, the channel that belongs there.

// Byte k of the shuffle of channel ch, element size e (1 or 2 bytes).
constexpr int8_t RotateIndex(int k, int ch, int e) {
  const int n = 16 / e, q = k / e;
  int i = 0;
  while ((3 * i + ch) % n != q) ++i;
  return int8_t(i * e + k % e);
}

// Byte k of the mask of part `part` that takes channel ch (all bits) or not (zero).
constexpr int8_t PickIndex(int part, int k, int ch, int e) {
  return (16 * part + k) / e % 3 == ch ? int8_t(-1) : int8_t(0);
}

template <int8_t (*f)(int, int, int, int), int a, int b, int c>
inline __m128i Bytes16() {
  return _mm_setr_epi8(f(a, 0, b, c), f(a, 1, b, c), f(a, 2, b, c), f(a, 3, b, c),
                       f(a, 4, b, c), f(a, 5, b, c), f(a, 6, b, c), f(a, 7, b, c),
                       f(a, 8, b, c), f(a, 9, b, c), f(a, 10, b, c), f(a, 11, b, c),
                       f(a, 12, b, c), f(a, 13, b, c), f(a, 14, b, c), f(a, 15, b, c));
}
constexpr int8_t RotateIndexOf(int, int k, int ch, int e) { return RotateIndex(k, ch, e); }

template <int ch, int e>
inline __m128i RotateMask() { return Bytes16<RotateIndexOf, 0, ch, e>(); }
template <int part, int ch, int e>
inline __m128i PickMask() { return Bytes16<PickIndex, part, ch, e>(); }

inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Three channels of 16 bytes (e = 1: 16 pixels) or 8 words (e = 2: 8 pixels) into 48 bytes.
template <int e>
inline void StoreThree(uint8_t* p, __m128i a, __m128i b, __m128i c) {
  a = _mm_shuffle_epi8(a, RotateMask<0, e>());
  b = _mm_shuffle_epi8(b, RotateMask<1, e>());
  c = _mm_shuffle_epi8(c, RotateMask<2, e>());
  const auto part = [&](auto n) {
    constexpr int k = decltype(n)::value;
    return _mm_blendv_epi8(_mm_blendv_epi8(a, b, PickMask<k, 1, e>()), c, PickMask<k, 2, e>());
  };
  Store(p, part(std::integral_constant<int, 0>()));
  Store(p + 16, part(std::integral_constant<int, 1>()));
  Store(p + 32, part(std::integral_constant<int, 2>()));
}

// 16 pixels of bytes with alpha into 64 bytes.
inline void StoreFourBytes(uint8_t* p, __m128i a, __m128i b, __m128i c, __m128i alpha) {
  const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
  const __m128i cd0 = _mm_unpacklo_epi8(c, alpha), cd1 = _mm_unpackhi_epi8(c, alpha);
  Store(p, _mm_unpacklo_epi16(ab0, cd0));
  Store(p + 16, _mm_unpackhi_epi16(ab0, cd0));
  Store(p + 32, _mm_unpacklo_epi16(ab1, cd1));
  Store(p + 48, _mm_unpackhi_epi16(ab1, cd1));
}

// 8 pixels of words with alpha into 64 bytes.
inline void StoreFourWords(uint8_t* p, __m128i a, __m128i b, __m128i c, __m128i alpha) {
  const __m128i ab0 = _mm_unpacklo_epi16(a, b), ab1 = _mm_unpackhi_epi16(a, b);
  const __m128i cd0 = _mm_unpacklo_epi16(c, alpha), cd1 = _mm_unpackhi_epi16(c, alpha);
  Store(p, _mm_unpacklo_epi32(ab0, cd0));
  Store(p + 16, _mm_unpackhi_epi32(ab0, cd0));
  Store(p + 32, _mm_unpacklo_epi32(ab1, cd1));
  Store(p + 48, _mm_unpackhi_epi32(ab1, cd1));
}

// 8 pixels of words into 32 bytes of 10-bit fields.
inline void StoreP32(uint8_t* p, __m128i a, __m128i b, __m128i c) {
  const __m128i m = _mm_set1_epi16(0x3FF);
  a = _mm_and_si128(a, m);
  b = _mm_and_si128(b, m);
  c = _mm_and_si128(c, m);
  const auto half = [](__m128i x, __m128i y, __m128i z) {
    return _mm_or_si128(_mm_or_si128(x, _mm_slli_epi32(y, 10)), _mm_slli_epi32(z, 20));
  };
  Store(p, half(_mm_cvtepu16_epi32(a), _mm_cvtepu16_epi32(b), _mm_cvtepu16_epi32(c)));
  Store(p + 16, half(_mm_cvtepu16_epi32(_mm_srli_si128(a, 8)), _mm_cvtepu16_epi32(_mm_srli_si128(b, 8)),
                     _mm_cvtepu16_epi32(_mm_srli_si128(c, 8))));
}

// 16 pixels of bytes into 16 luminance bytes, in the order of the scalar rule.
inline void StoreMono(uint8_t* p, __m128i r, __m128i g, __m128i b) {
  const __m128 wr = _mm_set1_ps(0.299f), wg = _mm_set1_ps(0.587f), wb = _mm_set1_ps(0.114f);
  __m128i y[4];
  for (int q = 0; q < 4; ++q) {
    const __m128 fr = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(r));
    const __m128 fg = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(g));
    const __m128 fb = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(b));
    const __m128 sum = _mm_add_ps(_mm_mul_ps(fr, wr), _mm_mul_ps(fg, wg));
    y[q] = _mm_cvttps_epi32(_mm_add_ps(sum, _mm_mul_ps(fb, wb)));
    r = _mm_srli_si128(r, 4);
    g = _mm_srli_si128(g, 4);
    b = _mm_srli_si128(b, 4);
  }
  Store(p, _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3])));
}

#if defined(__AVX2__)
// 32 pixels of bytes into 32 luminance bytes: the 16-pixel rule above, eight lanes at a
// time, with the same products and sums in the same order. Always inlined: a call passes
// its vectors through memory.
#if defined(__FMA__)
// With fused multiply-add the bytes need no conversion: unpacked between zero bytes and
// the top of the float 2^23 (0x4B000000), a lane reads 2^23 + c, and the fused
// w x (2^23 + c) - w x 2^23 is exactly w x c before its one rounding, the product of the
// rule. The packs undo the unpacks' order.
// R: the registers of one width (R256 here, the 512-bit source has its own).
template <class R>
__attribute__((always_inline)) inline typename R::I MonoBytes(typename R::I r, typename R::I g, typename R::I b) {
  using I = typename R::I;
  using F = typename R::F;
  constexpr float kMagic = 8388608.0f;  // 2^23
  const F wr = R::Set(0.299f), wg = R::Set(0.587f), wb = R::Set(0.114f);
  const F mr = R::Set(-0.299f * kMagic), mg = R::Set(-0.587f * kMagic), mb = R::Set(-0.114f * kMagic);
  const I zero = R::Zero(), top = R::Set16(0x4B00);
  const auto quarter = [&](I rw, I gw, I bw, auto high) {
    const auto lanes = [&](I words, F w, F m) {
      const I v = decltype(high)::value ? R::UnpackHi16(words, top) : R::UnpackLo16(words, top);
      return R::Fmadd(w, R::AsFloat(v), m);
    };
    const F sum = R::Add(lanes(rw, wr, mr), lanes(gw, wg, mg));
    return R::Truncate(R::Add(sum, lanes(bw, wb, mb)));
  };
  const auto half = [&](I rw, I gw, I bw) {
    return R::Packs32(quarter(rw, gw, bw, std::false_type()), quarter(rw, gw, bw, std::true_type()));
  };
  const I low = half(R::UnpackLo8(r, zero), R::UnpackLo8(g, zero), R::UnpackLo8(b, zero));
  const I high = half(R::UnpackHi8(r, zero), R::UnpackHi8(g, zero), R::UnpackHi8(b, zero));
  return R::Packus16(low, high);
}

// The registers of one width for MonoBytes: prefix _mm256 or _mm512, si si256 or si512.
#define PXCORE_MONO_REGISTERS(Name, Int, Float, prefix, si)                        \
  struct Name {                                                                     \
    using I = Int;                                                                  \
    using F = Float;                                                                \
    static I Zero() { return prefix##_setzero_##si(); }                             \
    static I Set16(short v) { return prefix##_set1_epi16(v); }                      \
    static F Set(float v) { return prefix##_set1_ps(v); }                           \
    static I UnpackLo8(I a, I b) { return prefix##_unpacklo_epi8(a, b); }           \
    static I UnpackHi8(I a, I b) { return prefix##_unpackhi_epi8(a, b); }           \
    static I UnpackLo16(I a, I b) { return prefix##_unpacklo_epi16(a, b); }         \
    static I UnpackHi16(I a, I b) { return prefix##_unpackhi_epi16(a, b); }         \
    static F AsFloat(I a) { return prefix##_cast##si##_ps(a); }                     \
    static F Fmadd(F a, F b, F c) { return prefix##_fmadd_ps(a, b, c); }            \
    static F Add(F a, F b) { return prefix##_add_ps(a, b); }                        \
    static I Truncate(F a) { return prefix##_cvttps_epi32(a); }                     \
    static I Packs32(I a, I b) { return prefix##_packs_epi32(a, b); }               \
    static I Packus16(I a, I b) { return prefix##_packus_epi16(a, b); }             \
  };
PXCORE_MONO_REGISTERS(R256, __m256i, __m256, _mm256, si256)

__attribute__((always_inline)) inline void StoreMono256(uint8_t* p, __m256i r, __m256i g, __m256i b) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), MonoBytes<R256>(r, g, b));
}
#else
// Pass q takes byte q of every dword by a shift and a mask, and its results (0 to 255)
// go back to byte q the same way: no shuffle in or out.
__attribute__((always_inline)) inline void StoreMono256(uint8_t* p, __m256i r, __m256i g, __m256i b) {
  const __m256 wr = _mm256_set1_ps(0.299f), wg = _mm256_set1_ps(0.587f), wb = _mm256_set1_ps(0.114f);
  const __m256i low = _mm256_set1_epi32(0xFF);
  // Spelled out per pass, so that every shift count is a constant.
  const auto pass = [&](auto q) {
    constexpr int kShift = 8 * decltype(q)::value;
    const auto byteOf = [&](__m256i v) {
      const __m256i shifted = _mm256_srli_epi32(v, kShift);
      return _mm256_cvtepi32_ps(kShift == 24 ? shifted : _mm256_and_si256(shifted, low));
    };
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(byteOf(r), wr), _mm256_mul_ps(byteOf(g), wg));
    return _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_add_ps(sum, _mm256_mul_ps(byteOf(b), wb))), kShift);
  };
  const __m256i out = _mm256_or_si256(
      _mm256_or_si256(pass(std::integral_constant<int, 0>()), pass(std::integral_constant<int, 1>())),
      _mm256_or_si256(pass(std::integral_constant<int, 2>()), pass(std::integral_constant<int, 3>())));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
}
#endif
#endif

// The channels of one block, merged into pixel order: 128-bit parts of bytes (8-bit
// samples, 16 pixels a part) or of words (16-bit samples, 8 pixels a part).
template <RowKind kind, bool swapped>
inline void StorePart(uint8_t* p, __m128i first, __m128i g, __m128i third, __m128i alpha) {
  const __m128i a = swapped ? third : first, c = swapped ? first : third;
  if constexpr (kind == RowKind::Bytes3) StoreThree<1>(p, a, g, c);
  else if constexpr (kind == RowKind::Bytes4) StoreFourBytes(p, a, g, c, alpha);
  else if constexpr (kind == RowKind::Words3) StoreThree<2>(p, a, g, c);
  else if constexpr (kind == RowKind::Words4) StoreFourWords(p, a, g, c, alpha);
  else if constexpr (kind == RowKind::P32) StoreP32(p, a, g, c);
  else StoreMono(p, swapped ? third : first, g, swapped ? first : third);
}

// ---- the vector registers of a level ----

struct V128 {
  using T = __m128i;
  static constexpr int kBytes = 16;
  static T Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  template <int bits> static T Add(T a, T b) {
    if constexpr (bits == 16) return _mm_add_epi16(a, b); else return _mm_add_epi32(a, b);
  }
  template <int bits, int n> static T Shr(T a) {
    if constexpr (bits == 16) return _mm_srli_epi16(a, n); else return _mm_srli_epi32(a, n);
  }
  template <int bits, int n> static T Shl(T a) {
    if constexpr (bits == 16) return _mm_slli_epi16(a, n); else return _mm_slli_epi32(a, n);
  }
  template <int bits> static T LowMask() {
    if constexpr (bits == 16) return _mm_set1_epi16(0x00FF); else return _mm_set1_epi32(0xFFFF);
  }
  template <int bits> static T Set1(int32_t v) {
    if constexpr (bits == 16) return _mm_set1_epi16(short(v)); else return _mm_set1_epi32(v);
  }
  template <int bits> static T Sub(T a, T b) {
    if constexpr (bits == 16) return _mm_sub_epi16(a, b); else return _mm_sub_epi32(a, b);
  }
  template <int bits, int n> static T Sra(T a) {
    if constexpr (bits == 16) return _mm_srai_epi16(a, n); else return _mm_srai_epi32(a, n);
  }
  template <int bits> static T Max(T a, T b) {
    if constexpr (bits == 16) return _mm_max_epi16(a, b); else return _mm_max_epi32(a, b);
  }
  template <int bits> static T Min(T a, T b) {
    if constexpr (bits == 16) return _mm_min_epi16(a, b); else return _mm_min_epi32(a, b);
  }
  template <unsigned sampleBytes> static T Alpha(uint32_t a) {
    if constexpr (sampleBytes == 1) return _mm_set1_epi8(char(a)); else return _mm_set1_epi16(short(a));
  }
  // Lanes of 16 bits of the pixels x + 2i (a) and x + 2i + 1 (b), saturated to bytes in
  // pixel order.
  static T PackPhases(T a, T b) {
    return _mm_shuffle_epi8(_mm_packus_epi16(a, b),
                            _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
  }
  template <RowKind kind, bool swapped>
  static void StoreBlock(uint8_t* p, T f, T g, T t, T alpha) {
    StorePart<kind, swapped>(p, f, g, t, alpha);
  }
};

#if defined(__AVX2__)
struct V256 {
  using T = __m256i;
  static constexpr int kBytes = 32;
  static T Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  template <int bits> static T Add(T a, T b) {
    if constexpr (bits == 16) return _mm256_add_epi16(a, b); else return _mm256_add_epi32(a, b);
  }
  template <int bits, int n> static T Shr(T a) {
    if constexpr (bits == 16) return _mm256_srli_epi16(a, n); else return _mm256_srli_epi32(a, n);
  }
  template <int bits, int n> static T Shl(T a) {
    if constexpr (bits == 16) return _mm256_slli_epi16(a, n); else return _mm256_slli_epi32(a, n);
  }
  template <int bits> static T LowMask() {
    if constexpr (bits == 16) return _mm256_set1_epi16(0x00FF); else return _mm256_set1_epi32(0xFFFF);
  }
  template <int bits> static T Set1(int32_t v) {
    if constexpr (bits == 16) return _mm256_set1_epi16(short(v)); else return _mm256_set1_epi32(v);
  }
  template <int bits> static T Sub(T a, T b) {
    if constexpr (bits == 16) return _mm256_sub_epi16(a, b); else return _mm256_sub_epi32(a, b);
  }
  template <int bits, int n> static T Sra(T a) {
    if constexpr (bits == 16) return _mm256_srai_epi16(a, n); else return _mm256_srai_epi32(a, n);
  }
  template <int bits> static T Max(T a, T b) {
    if constexpr (bits == 16) return _mm256_max_epi16(a, b); else return _mm256_max_epi32(a, b);
  }
  template <int bits> static T Min(T a, T b) {
    if constexpr (bits == 16) return _mm256_min_epi16(a, b); else return _mm256_min_epi32(a, b);
  }
  template <unsigned sampleBytes> static T Alpha(uint32_t a) {
    if constexpr (sampleBytes == 1) return _mm256_set1_epi8(char(a)); else return _mm256_set1_epi16(short(a));
  }
  // As V128::PackPhases, in each 128-bit half.
  static T PackPhases(T a, T b) {
    const __m128i order = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    return _mm256_shuffle_epi8(_mm256_packus_epi16(a, b), _mm256_broadcastsi128_si256(order));
  }
  // The in-lane unpacks leave the first half's quarters in the low lanes of x0 to x3 and
  // the second half's in their high lanes.
  // Streamed stores go past the caches and need p on a 32-byte boundary.
  template <bool stream>
  __attribute__((always_inline)) static void Put(__m256i* q, T v) {
    if constexpr (stream) _mm256_stream_si256(q, v);
    else _mm256_storeu_si256(q, v);
  }
  template <bool stream = false>
  static void Store4(uint8_t* p, T x0, T x1, T x2, T x3) {
    auto* q = reinterpret_cast<__m256i*>(p);
    Put<stream>(q, _mm256_permute2x128_si256(x0, x1, 0x20));
    Put<stream>(q + 1, _mm256_permute2x128_si256(x2, x3, 0x20));
    Put<stream>(q + 2, _mm256_permute2x128_si256(x0, x1, 0x31));
    Put<stream>(q + 3, _mm256_permute2x128_si256(x2, x3, 0x31));
  }
  template <int part, int ch, int e> static T Pick() {
    return _mm256_broadcastsi128_si256(PickMask<part, ch, e>());
  }
  // The kinds whose blocks are whole 32-byte stores, which may be streamed.
  static constexpr bool Streams(RowKind kind) {
    return kind == RowKind::Bytes3 || kind == RowKind::Bytes4 || kind == RowKind::Words3 || kind == RowKind::Words4;
  }
  // Inlined into the row loop, as a call takes its vectors through memory.
  template <RowKind kind, bool swapped, bool stream = false>
  __attribute__((always_inline)) static void StoreBlock(uint8_t* p, T f, T g, T t, T alpha) {
    static_assert(!stream || Streams(kind));
    const T a = swapped ? t : f, c = swapped ? f : t;
    if constexpr (kind == RowKind::Bytes3 || kind == RowKind::Words3) {
      // Each 128-bit half interleaves its own pixels: 48 bytes a half.
      constexpr int e = kind == RowKind::Bytes3 ? 1 : 2;
      const T ra = _mm256_shuffle_epi8(a, _mm256_broadcastsi128_si256(RotateMask<0, e>()));
      const T rg = _mm256_shuffle_epi8(g, _mm256_broadcastsi128_si256(RotateMask<1, e>()));
      const T rc = _mm256_shuffle_epi8(c, _mm256_broadcastsi128_si256(RotateMask<2, e>()));
      const auto part = [&](auto n) {
        constexpr int k = decltype(n)::value;
        return _mm256_blendv_epi8(_mm256_blendv_epi8(ra, rg, Pick<k, 1, e>()), rc, Pick<k, 2, e>());
      };
      const T o0 = part(std::integral_constant<int, 0>()), o1 = part(std::integral_constant<int, 1>()),
              o2 = part(std::integral_constant<int, 2>());
      auto* q = reinterpret_cast<__m256i*>(p);
      Put<stream>(q, _mm256_permute2x128_si256(o0, o1, 0x20));
      Put<stream>(q + 1, _mm256_permute2x128_si256(o2, o0, 0x30));
      Put<stream>(q + 2, _mm256_permute2x128_si256(o1, o2, 0x31));
    } else if constexpr (kind == RowKind::Bytes4) {
      const T ab0 = _mm256_unpacklo_epi8(a, g), ab1 = _mm256_unpackhi_epi8(a, g);
      const T cd0 = _mm256_unpacklo_epi8(c, alpha), cd1 = _mm256_unpackhi_epi8(c, alpha);
      Store4<stream>(p, _mm256_unpacklo_epi16(ab0, cd0), _mm256_unpackhi_epi16(ab0, cd0),
                     _mm256_unpacklo_epi16(ab1, cd1), _mm256_unpackhi_epi16(ab1, cd1));
    } else if constexpr (kind == RowKind::Words4) {
      const T ab0 = _mm256_unpacklo_epi16(a, g), ab1 = _mm256_unpackhi_epi16(a, g);
      const T cd0 = _mm256_unpacklo_epi16(c, alpha), cd1 = _mm256_unpackhi_epi16(c, alpha);
      Store4<stream>(p, _mm256_unpacklo_epi32(ab0, cd0), _mm256_unpackhi_epi32(ab0, cd0),
                     _mm256_unpacklo_epi32(ab1, cd1), _mm256_unpackhi_epi32(ab1, cd1));
    } else if constexpr (kind == RowKind::Mono8) {
      StoreMono256(p, swapped ? t : f, g, swapped ? f : t);
    } else {
      constexpr unsigned half = kind == RowKind::P32 ? 8 * 4 : 16;  // bytes of 128 bits of input
      StorePart<kind, swapped>(p, _mm256_castsi256_si128(f), _mm256_castsi256_si128(g),
                               _mm256_castsi256_si128(t), _mm256_castsi256_si128(alpha));
      StorePart<kind, swapped>(p + half, _mm256_extracti128_si256(f, 1), _mm256_extracti128_si256(g, 1),
                               _mm256_extracti128_si256(t, 1), _mm256_castsi256_si128(alpha));
    }
  }
};
#endif

#if defined(__AVX2__)
// Rows at the widest level in lanes of the sample width: 32 8-bit or 16 16-bit pixels a
// block, each lane one pixel. Means truncate as the rule's sums do, and never overflow:
// floor((a + b) / 2) is (a & b) + ((a ^ b) >> 1), or the rounded-up mean less the low bit
// of a ^ b, and the mean of four from the two pair means needs one more exactly when both
// pairs and the pair means all have odd sums.
template <class S>
struct SampleLanes {
  static __m256i Add(__m256i a, __m256i b) {
    if constexpr (sizeof(S) == 1) return _mm256_add_epi8(a, b); else return _mm256_add_epi16(a, b);
  }
  static __m256i Half(__m256i x) {
    if constexpr (sizeof(S) == 1) return _mm256_and_si256(_mm256_srli_epi16(x, 1), _mm256_set1_epi8(0x7F));
    else return _mm256_srli_epi16(x, 1);
  }
  static __m256i One() {
    if constexpr (sizeof(S) == 1) return _mm256_set1_epi8(1); else return _mm256_set1_epi16(1);
  }
  // The lanes of the even pixels.
  static __m256i EvenLanes() {
    if constexpr (sizeof(S) == 1) return _mm256_set1_epi16(0x00FF); else return _mm256_set1_epi32(0xFFFF);
  }
  // The rounded-up mean, one less where the sum is odd.
  static __m256i RoundedUp(__m256i a, __m256i b) {
    if constexpr (sizeof(S) == 1) return _mm256_avg_epu8(a, b); else return _mm256_avg_epu16(a, b);
  }
  static __m256i Sub(__m256i a, __m256i b) {
    if constexpr (sizeof(S) == 1) return _mm256_sub_epi8(a, b); else return _mm256_sub_epi16(a, b);
  }
  static __m256i FloorMean(__m256i a, __m256i b, __m256i x) {
    if constexpr (sizeof(S) == 1) return Sub(RoundedUp(a, b), _mm256_and_si256(x, One()));
    else return Add(_mm256_and_si256(a, b), Half(x));
  }
  // The mean of the pair means rounded up, one less where their sum is odd unless both
  // pairs have odd sums too.
  static __m256i FloorMean4(__m256i ab, __m256i xab, __m256i cd, __m256i xcd) {
    const __m256i x = _mm256_xor_si256(ab, cd);
    const __m256i down = _mm256_and_si256(_mm256_andnot_si256(_mm256_and_si256(xab, xcd), x), One());
    return Sub(RoundedUp(ab, cd), down);
  }
};

// The blocks of a row; `narrow` (16-bit samples whose top two bits are clear in all three
// rows) adds in the lanes themselves, as no sum of four can then carry out of them. Gives
// the OR of the 16-bit samples of the row below at the columns read.
template <RowKind kind, bool swapped, bool narrow>
uint32_t LaneBlocksAvx2(const Row3x3Args& r) {
  using P = PixelStore<kind, swapped>;
  using S = typename P::Sample;
  using L = SampleLanes<S>;
  constexpr uint64_t kPixels = 32 / sizeof(S);
  const uint8_t* const above = r.above;
  const uint8_t* const centre = r.centre;
  const uint8_t* const below = r.below;
  uint8_t* const out = r.out;
  // Taken once, as the stores through `out` might alias it.
  const uint64_t x1 = r.x1;
  const auto load = [](const uint8_t* row, uint64_t x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x * sizeof(S)));
  };
  const __m256i alpha = V256::Alpha<sizeof(S)>(r.alpha);
  uint64_t x = r.x0;
  // Lanes of green pixels: the even lanes when a block's first pixel is green.
  const __m256i even = L::EvenLanes();
  const __m256i odd = _mm256_xor_si256(even, _mm256_set1_epi8(-1));
  const __m256i green = (x & 1) == r.greenParity ? even : odd;
  __m256i seen = _mm256_setzero_si256();
  const auto block = [&](uint64_t x, __m256i green, auto stream) __attribute__((always_inline)) {
    const __m256i l = load(centre, x - 1), c = load(centre, x), rt = load(centre, x + 1);
    const __m256i u = load(above, x), d = load(below, x);
    const __m256i ul = load(above, x - 1), ur = load(above, x + 1);
    const __m256i dl = load(below, x - 1), dr = load(below, x + 1);
    if constexpr (sizeof(S) == 2) seen = _mm256_or_si256(seen, d);
    __m256i hs, vs, cross, diag;
    if constexpr (narrow) {
      const __m256i hsum = _mm256_add_epi16(l, rt), vsum = _mm256_add_epi16(u, d);
      hs = _mm256_srli_epi16(hsum, 1);
      vs = _mm256_srli_epi16(vsum, 1);
      cross = _mm256_srli_epi16(_mm256_add_epi16(hsum, vsum), 2);
      diag = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(ul, ur), _mm256_add_epi16(dl, dr)), 2);
    } else {
      const __m256i xlr = _mm256_xor_si256(l, rt), xud = _mm256_xor_si256(u, d);
      hs = L::FloorMean(l, rt, xlr);
      vs = L::FloorMean(u, d, xud);
      const __m256i xup = _mm256_xor_si256(ul, ur), xdown = _mm256_xor_si256(dl, dr);
      cross = L::FloorMean4(hs, xlr, vs, xud);
      diag = L::FloorMean4(L::FloorMean(ul, ur, xup), xup, L::FloorMean(dl, dr, xdown), xdown);
    }
    const __m256i first = _mm256_blendv_epi8(c, hs, green);
    const __m256i g = _mm256_blendv_epi8(cross, c, green);
    const __m256i third = _mm256_blendv_epi8(diag, vs, green);
    V256::StoreBlock<kind, swapped, decltype(stream)::value>(out + x * P::kBytes, first, g, third, alpha);
  };
  const std::false_type cached;
  if constexpr (V256::Streams(kind)) {
    if (r.stream) {
      // One cached block from x0, then streamed blocks from the first pixel after it whose
      // bytes start on a 32-byte boundary (blocks after it keep the boundary), over pixels
      // the first block did: the same bytes again. The rest of the row as below.
      uint64_t at = x + 1;
      while (at < x + kPixels && (reinterpret_cast<uintptr_t>(out + at * P::kBytes) & 31) != 0) ++at;
      if (at < x + kPixels && at + 2 * kPixels - 1 <= x1) {
        block(x, green, cached);
        const __m256i greenAt = (at & 1) == r.greenParity ? even : odd;
        for (x = at; x + kPixels - 1 <= x1; x += kPixels) block(x, greenAt, std::true_type());
        _mm_sfence();
      }
    }
  }
  for (; x + kPixels - 1 <= x1; x += kPixels) block(x, green, cached);
  // The pixels left over by one more block that ends at x1 (or one before, to keep the
  // parity of the green lanes), over pixels already done: they get the same bytes again,
  // for less than the plain rule takes for the few left.
  if constexpr (sizeof(S) == 1) {
    if (x <= x1 && x > r.x0) {
      uint64_t last = x1 + 1 - kPixels;
      last -= (last - r.x0) & 1;
      block(last, green, cached);
      x = last + kPixels;
    }
  }
  uint32_t bits = 0xFFFF;
  if constexpr (sizeof(S) == 2) {
    // The blocks saw the row below from x0 to x - 1; the other columns read one by one.
    __m128i half = _mm_or_si128(_mm256_castsi256_si128(seen), _mm256_extracti128_si256(seen, 1));
    half = _mm_or_si128(half, _mm_srli_si128(half, 8));
    half = _mm_or_si128(half, _mm_srli_si128(half, 4));
    half = _mm_or_si128(half, _mm_srli_si128(half, 2));
    bits = (uint32_t(_mm_cvtsi128_si32(half)) & 0xFFFFu) | At<S>(below, r.x0 - 1);
    for (uint64_t k = x; k <= r.x1 + 1; ++k) bits |= At<S>(below, k);
  }
  for (; x <= r.x1; ++x) PlainPixel<kind, swapped>(r, x);
  return bits;
}

#if defined(__FMA__)
// Mono8 rows in the phases of the AVX blocks, 32 pixels a block: 16-bit lanes of the even
// pixels (phase A: x, x + 2, ...) and of the odd ones (phase B), one pixel a lane, so the
// sums are exact without the truncating means, each phase's site is known without a
// blend, and the luminance starts from 16-bit lanes. The same means and the same fused
// products, added in the same order, as MonoBytes: the same bytes.
template <bool swapped, bool greenA>
void MonoPhaseBlocksAvx2(const Row3x3Args& r, uint64_t& at) {
  constexpr uint64_t kPixels = 32;
  const uint8_t* const above = r.above;
  const uint8_t* const centre = r.centre;
  const uint8_t* const below = r.below;
  uint8_t* const out = r.out;
  const uint64_t x1 = r.x1;
  const auto luminance = [](__m256i red, __m256i green, __m256i blue) __attribute__((always_inline)) {
    constexpr float kMagic = 8388608.0f;  // 2^23
    const __m256i top = _mm256_set1_epi16(0x4B00);
    const auto quarter = [&](auto high) __attribute__((always_inline)) {
      const auto lanes = [&](__m256i words, float w) __attribute__((always_inline)) {
        const __m256i v = decltype(high)::value ? _mm256_unpackhi_epi16(words, top) : _mm256_unpacklo_epi16(words, top);
        return _mm256_fmadd_ps(_mm256_set1_ps(w), _mm256_castsi256_ps(v), _mm256_set1_ps(-w * kMagic));
      };
      const __m256 sum = _mm256_add_ps(lanes(red, 0.299f), lanes(green, 0.587f));
      return _mm256_cvttps_epi32(_mm256_add_ps(sum, lanes(blue, 0.114f)));
    };
    return _mm256_packs_epi32(quarter(std::false_type()), quarter(std::true_type()));
  };
  // Green phase: (left + right) / 2, the centre, (up + down) / 2; the other: the centre,
  // the mean of the four, the mean of the diagonals.
  const auto green = [&](__m256i l, __m256i c, __m256i rt, __m256i u, __m256i d) __attribute__((always_inline)) {
    const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(l, rt), 1);
    const __m256i third = _mm256_srli_epi16(_mm256_add_epi16(u, d), 1);
    return swapped ? luminance(third, c, first) : luminance(first, c, third);
  };
  const auto colour = [&](__m256i l, __m256i c, __m256i rt, __m256i u, __m256i d, __m256i diagonals)
      __attribute__((always_inline)) {
    const __m256i g = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(l, rt), _mm256_add_epi16(u, d)), 2);
    const __m256i third = _mm256_srli_epi16(diagonals, 2);
    return swapped ? luminance(third, g, c) : luminance(c, g, third);
  };
  const auto block = [&](uint64_t x) __attribute__((always_inline)) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const auto load = [](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    // Lanes of phase A hold the columns x - 1 (low byte) and x of the left load, x + 1 and
    // x + 2 of the right one.
    const __m256i cl = load(centre + x - 1), cr = load(centre + x + 1);
    const __m256i al = load(above + x - 1), ar = load(above + x + 1);
    const __m256i bl = load(below + x - 1), br = load(below + x + 1);
    const __m256i c0 = _mm256_and_si256(cl, low), c1 = _mm256_srli_epi16(cl, 8);
    const __m256i c2 = _mm256_and_si256(cr, low), c3 = _mm256_srli_epi16(cr, 8);
    const __m256i a1 = _mm256_srli_epi16(al, 8), a2 = _mm256_and_si256(ar, low);
    const __m256i b1 = _mm256_srli_epi16(bl, 8), b2 = _mm256_and_si256(br, low);
    __m256i yA, yB;
    if constexpr (greenA) {
      yA = green(c0, c1, c2, a1, b1);
      const __m256i diagonals = _mm256_add_epi16(_mm256_add_epi16(a1, _mm256_srli_epi16(ar, 8)),
                                                 _mm256_add_epi16(b1, _mm256_srli_epi16(br, 8)));
      yB = colour(c1, c2, c3, a2, b2, diagonals);
    } else {
      const __m256i diagonals = _mm256_add_epi16(_mm256_add_epi16(_mm256_and_si256(al, low), a2),
                                                 _mm256_add_epi16(_mm256_and_si256(bl, low), b2));
      yA = colour(c0, c1, c2, a1, b1, diagonals);
      yB = green(c1, c2, c3, a2, b2);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(yA, _mm256_slli_epi16(yB, 8)));
  };
  uint64_t x = at;
  for (; x + kPixels - 1 <= x1; x += kPixels) block(x);
  // The pixels left over by one more block that ends at x1 (or one before, to keep the
  // phases' sites), over pixels already done.
  if (x <= x1 && x > r.x0) {
    uint64_t last = x1 + 1 - kPixels;
    last -= (last - r.x0) & 1;
    block(last);
    x = last + kPixels;
  }
  at = x;
}

template <bool swapped>
void MonoPhaseRowAvx2(const Row3x3Args& r) {
  uint64_t x = r.x0;
  if ((x & 1) == r.greenParity) MonoPhaseBlocksAvx2<swapped, true>(r, x);
  else MonoPhaseBlocksAvx2<swapped, false>(r, x);
  for (; x <= r.x1; ++x) PlainPixel<RowKind::Mono8, swapped>(r, x);
}
#endif

template <RowKind kind, bool swapped>
void LaneRowAvx2(const Row3x3Args& r) {
#if defined(__FMA__)
  if constexpr (kind == RowKind::Mono8) {
    MonoPhaseRowAvx2<swapped>(r);
    return;
  }
#endif
  if constexpr (sizeof(typename PixelStore<kind, swapped>::Sample) == 2) {
    if (r.belowBits != nullptr) {
      if ((r.sampleBits & 0xC000u) == 0) {
        // Taken as narrow before the row below is seen; done again exactly if it is not.
        *r.belowBits = LaneBlocksAvx2<kind, swapped, true>(r);
        if ((*r.belowBits & 0xC000u) == 0) return;
      }
      *r.belowBits = LaneBlocksAvx2<kind, swapped, false>(r);
      return;
    }
  }
  LaneBlocksAvx2<kind, swapped, false>(r);
}
#endif

// One row: blocks of V::kBytes / sizeof(sample) pixels, then the plain rule. A block
// reads each row twice, from the column left of its first pixel and from the column
// right of it: the low halves of the double-width lanes are one parity, the high halves
// the other, and the second load ends at the block's right neighbour.
template <class V, RowKind kind, bool swapped>
void PhaseRow(const Row3x3Args& r) {
  using P = PixelStore<kind, swapped>;
  using S = typename P::Sample;
  static constexpr int kLaneBits = 16 * int(sizeof(S));
  constexpr uint64_t kPixels = V::kBytes / sizeof(S);
  using T = typename V::T;
  const T low = V::template LowMask<kLaneBits>();
  const uint8_t* rows[3] = {r.above, r.centre, r.below};
  const typename V::T alpha = V::template Alpha<sizeof(S)>(r.alpha);
  uint64_t x = r.x0;
  // Lanes of phase A hold the pixels x, x + 2, ...; of phase B x + 1, x + 3, ...
  const bool greenA = (x & 1) == r.greenParity;
  for (; x + kPixels - 1 <= r.x1; x += kPixels) {
    T s[3][4];  // row, column offset from x - 1
    for (int row = 0; row < 3; ++row) {
      const T left = V::Load(rows[row] + (x - 1) * sizeof(S));
      const T right = V::Load(rows[row] + (x + 1) * sizeof(S));
      s[row][0] = V::And(left, low);
      s[row][1] = V::template Shr<kLaneBits, kLaneBits / 2>(left);
      s[row][2] = V::And(right, low);
      s[row][3] = V::template Shr<kLaneBits, kLaneBits / 2>(right);
    }
    const auto add = [](T a, T b) { return V::template Add<16 * int(sizeof(S))>(a, b); };
    // Phase A: left 0, centre 1, right 2; phase B: left 1, centre 2, right 3.
    T first[2], green[2], third[2];
    for (int ph = 0; ph < 2; ++ph) {
      const T l = s[1][ph], c = s[1][ph + 1], rt = s[1][ph + 2];
      const T hs = add(l, rt), vs = add(s[0][ph + 1], s[2][ph + 1]);
      if ((ph == 0) == greenA) {
        first[ph] = V::template Shr<kLaneBits, 1>(hs);
        green[ph] = c;
        third[ph] = V::template Shr<kLaneBits, 1>(vs);
      } else {
        first[ph] = c;
        green[ph] = V::template Shr<kLaneBits, 2>(add(hs, vs));
        third[ph] =
            V::template Shr<kLaneBits, 2>(add(add(s[0][ph], s[0][ph + 2]), add(s[2][ph], s[2][ph + 2])));
      }
    }
    // Phase B into the upper half of each lane: the lanes become pixels in order.
    const T f = V::Or(first[0], V::template Shl<kLaneBits, kLaneBits / 2>(first[1]));
    const T g = V::Or(green[0], V::template Shl<kLaneBits, kLaneBits / 2>(green[1]));
    const T t = V::Or(third[0], V::template Shl<kLaneBits, kLaneBits / 2>(third[1]));
    V::template StoreBlock<kind, swapped>(r.out + x * P::kBytes, f, g, t, alpha);
  }
  for (; x <= r.x1; ++x) PlainPixel<kind, swapped>(r, x);
}

template <class V, RowKind kind, bool swapped>
void VectorRow(const Row3x3Args& r) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<V, V256>) {
    LaneRowAvx2<kind, swapped>(r);
    return;
  }
#endif
  PhaseRow<V, kind, swapped>(r);
}

#endif  // __AVX__

// The table of one level, index 2 * kind + swapped.
template <template <RowKind, bool> class Row>
const Row3x3Fn* MakeRowTable() {
  static const Row3x3Fn table[2 * kRowKinds] = {
      &Row<RowKind::Bytes3, false>::Run, &Row<RowKind::Bytes3, true>::Run,
      &Row<RowKind::Bytes4, false>::Run, &Row<RowKind::Bytes4, true>::Run,
      &Row<RowKind::Words3, false>::Run, &Row<RowKind::Words3, true>::Run,
      &Row<RowKind::Words4, false>::Run, &Row<RowKind::Words4, true>::Run,
      &Row<RowKind::P32, false>::Run,    &Row<RowKind::P32, true>::Run,
      &Row<RowKind::Mono8, false>::Run,  &Row<RowKind::Mono8, true>::Run,
  };
  return table;
}

}  // namespace
}  // namespace img::processing::simd
