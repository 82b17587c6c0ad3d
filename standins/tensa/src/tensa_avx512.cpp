// The 512-bit gray conversion: sixteen pixels a step, each channel picked straight into
// 32-bit lanes by one byte or word permutation. The same float values as the plain loop
// of tensa.cpp, rounded in its order: no multiply and add of its are fused (the byte
// steps' one fused form is an exact product, see below), so the same gray values.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "tensa_gray.h"
#include "tensa_kernels.h"

namespace tensa::avx512 {

namespace {

struct Lanes16 {
  using F = __m512;
  using I = __m512i;
  static F Set1(float v) { return _mm512_set1_ps(v); }
  static F Add(F a, F b) { return _mm512_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F Min(F a, F b) { return _mm512_min_ps(a, b); }
  static F Max(F a, F b) { return _mm512_max_ps(a, b); }
  static F Float(I v) { return _mm512_cvtepi32_ps(v); }
  // Negative sums to 0 here, sums above the top by the unsigned saturation of the store.
  static I Truncate(F v) { return _mm512_max_epi32(_mm512_cvttps_epi32(v), _mm512_setzero_si512()); }
};
using Weights = GrayWeights<Lanes16>;

// Permutation indices that put sample 3i + k of a block into lane i (bytes: the low
// byte of dword i; words: the low word), for channel k.
__m512i ByteChannel(int k) {
  alignas(64) char index[64] = {};
  for (int i = 0; i < 16; ++i) index[4 * i] = static_cast<char>(3 * i + k);
  return _mm512_load_si512(index);
}
__m512i WordChannel(int k) {
  alignas(64) short index[32] = {};
  for (int i = 0; i < 16; ++i) index[2 * i] = static_cast<short>(3 * i + k);
  return _mm512_load_si512(index);
}

// The steps ask for the input about 2048 pixels ahead: without it a whole frame, which
// the caches do not hold, converts some 10 to 15% slower beside memcpy. A prefetch past
// the row's end reads nothing and faults nowhere.
constexpr std::uint64_t kPrefetchPixels = 2048;

// The address is formed as an integer: it may lie past the end of the caller's memory.
template <typename T>
void Prefetch(const T* p, std::uint64_t samplesAhead) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + samplesAhead * sizeof(T)),
               _MM_HINT_T0);
}

constexpr __mmask64 kLowBytes = 0x1111111111111111ull;  // byte 0 of each dword
constexpr __mmask32 kLowWords = 0x55555555u;            // word 0 of each dword

// The byte steps need no conversion into float: each channel's byte goes into the low
// byte of a lane that holds 2^23 as a float (0x4B000000), so the lane reads as the float
// 2^23 + c, and the fused w x (2^23 + c) - w x 2^23 is exactly w x c before its one
// rounding: the plain loop's product, on the multiply ports (a zero product may come out
// as +0 where the plain one is -0, which the + 0.5 makes the same sum). The sums stay
// separate adds in the plain order. Weights of 2^100 and more (w x 2^23 would overflow)
// or not finite keep the converting step.
constexpr float kMagic = 8388608.0f;  // 2^23

bool ProductsByMagic(const float* w) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(w[k]) < 0x1p100f)) return false;
  return true;
}

// How the sums reach bytes: Clamp (sums may leave int32 before the truncation), Signed
// (negative sums to 0 after it, the top by the unsigned saturation of the store), Top
// (no weight below zero: every sum is at least 0.5), InRange (no weight below zero and
// their sum at most 1 + 2^-10: every sum lies in [0.5, 256) with room for the roundings,
// so the low byte of each truncated lane is the value, 32 pixels packed by one
// permutation of two steps).
enum class Limit { Clamp, Signed, Top, InRange };

template <Limit limit>
std::uint64_t GrayBytesByMagic(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* w) {
  const __m512i c0 = ByteChannel(0), c1 = ByteChannel(1), c2 = ByteChannel(2);
  const __m512i magic = _mm512_set1_epi32(0x4B000000);
  const __m512 w0 = _mm512_set1_ps(w[0]), w1 = _mm512_set1_ps(w[1]), w2 = _mm512_set1_ps(w[2]);
  const __m512 m0 = _mm512_set1_ps(-w[0] * kMagic), m1 = _mm512_set1_ps(-w[1] * kMagic),
               m2 = _mm512_set1_ps(-w[2] * kMagic);
  const __m512 half = _mm512_set1_ps(0.5f), top = _mm512_set1_ps(255.0f), zero = _mm512_setzero_ps();
  const auto product = [&](__m512i idx, __m512i block, __m512 wk, __m512 mk) {
    return _mm512_fmadd_ps(wk, _mm512_castsi512_ps(_mm512_mask_permutexvar_epi8(magic, kLowBytes, idx, block)), mk);
  };
  // 48 bytes, by one 64-byte load while the row holds it (a masked load costs several
  // times more here), else by a 32- and a 16-byte load.
  const auto gray = [&](std::uint64_t x) {
    const std::uint8_t* p = in + 3 * x;
    const __m512i block =
        3 * x + 64 <= 3 * width
            ? _mm512_loadu_si512(p)
            : _mm512_inserti32x4(_mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
    __m512 v = _mm512_add_ps(product(c0, block, w0, m0), product(c1, block, w1, m1));
    v = _mm512_add_ps(v, product(c2, block, w2, m2));
    v = _mm512_add_ps(v, half);
    if constexpr (limit == Limit::Clamp) v = _mm512_min_ps(_mm512_max_ps(v, zero), top);
    const __m512i n = _mm512_cvttps_epi32(v);
    return limit == Limit::Signed ? _mm512_max_epi32(n, _mm512_setzero_si512()) : n;
  };
  std::uint64_t x = 0;
  if constexpr (limit == Limit::InRange) {
    alignas(64) char lowBytes[64] = {};
    for (int i = 0; i < 32; ++i) lowBytes[i] = static_cast<char>(4 * i);
    const __m512i pick = _mm512_load_si512(lowBytes);
    for (; x + 32 <= width; x += 32) {
      // 96 bytes a step: two lines ahead asked for, so that none is skipped.
      Prefetch(in + 3 * x, 3 * kPrefetchPixels);
      Prefetch(in + 3 * x + 64, 3 * kPrefetchPixels);
      const __m512i a = gray(x), b = gray(x + 16);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          _mm512_castsi512_si256(_mm512_permutex2var_epi8(a, pick, b)));
    }
  }
  for (; x + 16 <= width; x += 16) {
    Prefetch(in + 3 * x, 3 * kPrefetchPixels);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm512_cvtusepi32_epi8(gray(x)));
  }
  return x;
}

template <bool clamp>
std::uint64_t GrayBytes(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const Weights& weights) {
  const __m512i c0 = ByteChannel(0), c1 = ByteChannel(1), c2 = ByteChannel(2);
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // 48 bytes, by one 64-byte load while the row holds it (a masked load costs several
    // times more here), else by a 32- and a 16-byte load.
    const std::uint8_t* p = in + 3 * x;
    Prefetch(p, 3 * kPrefetchPixels);
    const __m512i block =
        3 * x + 64 <= 3 * width
            ? _mm512_loadu_si512(p)
            : _mm512_inserti32x4(_mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
    const __m512i v = weights.Gray<clamp>(_mm512_maskz_permutexvar_epi8(kLowBytes, c0, block),
                                          _mm512_maskz_permutexvar_epi8(kLowBytes, c1, block),
                                          _mm512_maskz_permutexvar_epi8(kLowBytes, c2, block));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm512_maskz_cvtusepi32_epi8(0xFFFF, v));
  }
  return x;
}

// Words take the byte steps' exact products too (every sample lies below 2^23): the
// permutation's index dwords carry 0x4B00 in their high words, which it leaves in place.
template <bool clamp, bool stream, bool magic>
std::uint64_t GrayWords(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const Weights& weights,
                        const float* w) {
  const __m512i top = magic ? _mm512_set1_epi32(0x4B000000) : _mm512_setzero_si512();
  const __m512i c0 = _mm512_or_si512(WordChannel(0), top), c1 = _mm512_or_si512(WordChannel(1), top),
                c2 = _mm512_or_si512(WordChannel(2), top);
  const __m512 m0 = _mm512_set1_ps(-w[0] * kMagic), m1 = _mm512_set1_ps(-w[1] * kMagic),
               m2 = _mm512_set1_ps(-w[2] * kMagic);
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // 48 words: 32 and 16.
    const std::uint16_t* p = in + 3 * x;
    Prefetch(p, 3 * kPrefetchPixels);
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    __m512i v;
    if constexpr (magic) {
      const auto product = [&](__m512i idx, __m512 wk, __m512 mk) {
        return _mm512_fmadd_ps(wk, _mm512_castsi512_ps(_mm512_mask2_permutex2var_epi16(a, idx, kLowWords, b)), mk);
      };
      v = weights.OfProducts<clamp>(product(c0, weights.w0, m0), product(c1, weights.w1, m1),
                                    product(c2, weights.w2, m2));
    } else {
      v = weights.Gray<clamp>(_mm512_maskz_permutex2var_epi16(kLowWords, a, c0, b),
                              _mm512_maskz_permutex2var_epi16(kLowWords, a, c1, b),
                              _mm512_maskz_permutex2var_epi16(kLowWords, a, c2, b));
    }
    const __m256i words = _mm512_maskz_cvtusepi32_epi16(0xFFFF, v);
    if constexpr (stream)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), words);
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), words);
  }
  if constexpr (stream) _mm_sfence();
  return x;
}

}  // namespace

// Byte rows are written through the caches whatever the frame: streamed they ran slower.
std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* w, bool) {
  if (ProductsByMagic(w)) {
    const double sum = double(w[0]) + double(w[1]) + double(w[2]);
    const double size = std::fabs(double(w[0])) + std::fabs(double(w[1])) + std::fabs(double(w[2]));
    const bool nonnegative = !(w[0] < 0.0f) && !(w[1] < 0.0f) && !(w[2] < 0.0f);
    if (!(size < 16384.0)) return GrayBytesByMagic<Limit::Clamp>(in, out, width, w);
    if (!nonnegative) return GrayBytesByMagic<Limit::Signed>(in, out, width, w);
    return sum <= 1.0 + 0x1p-10 ? GrayBytesByMagic<Limit::InRange>(in, out, width, w)
                                : GrayBytesByMagic<Limit::Top>(in, out, width, w);
  }
  return WithWeights<Lanes16>(w, 255.0f, [&](auto clamp, const Weights& g) { return GrayBytes<clamp()>(in, out, width, g); });
}

std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* w,
                             bool stream) {
  // Each 32-byte store of the step starts on 32 bytes when the row does.
  const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
  const auto words = [&](auto magic) {
    return WithWeights<Lanes16>(w, 65535.0f, [&](auto clamp, const Weights& g) {
      return stream && aligned ? GrayWords<clamp(), true, magic()>(in, out, width, g, w)
                               : GrayWords<clamp(), false, magic()>(in, out, width, g, w);
    });
  };
  return ProductsByMagic(w) ? words(std::true_type()) : words(std::false_type());
}

// The plain resize's float steps in its order, as the 256-bit form. Each 32-bit lane
// gets a column's first tap in its low bits and the sample after it (its second tap)
// above: by a permutation of one masked load from the block's first tap, or a gather
// where the block's taps spread wider than one load.
template <typename T>
int ResizeRow(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight, T* out,
              int count, int end) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2);
  constexpr int kBits = 8 * sizeof(T);
  constexpr int kWindow = 64 / sizeof(T);
  const __m512i sample = _mm512_set1_epi32((1 << kBits) - 1), one = _mm512_set1_epi32(1);
  const __m512 down = _mm512_set1_ps(rowWeight), half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(),
               top = _mm512_set1_ps(static_cast<float>((1 << kBits) - 1));
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i at = _mm512_loadu_si512(first + x);
    const __m512 across = _mm512_loadu_ps(weight + x);
    const int base = first[x];
    __m512i upperPairs, lowerPairs;
    if (first[x + 15] + 1 - base < kWindow) {
      const __m512i from = _mm512_sub_epi32(at, _mm512_set1_epi32(base));
      // The index of the sample after each tap in the next byte or word of the lane.
      const __m512i pick = _mm512_or_si512(from, _mm512_slli_epi32(_mm512_add_epi32(from, one), kBits));
      const int readable = std::min(kWindow, end - base);
      if constexpr (sizeof(T) == 2) {
        const __mmask32 m = readable >= 32 ? ~__mmask32{0} : (__mmask32{1} << readable) - 1;
        upperPairs = _mm512_permutexvar_epi16(pick, _mm512_maskz_loadu_epi16(m, upper + base));
        lowerPairs = _mm512_permutexvar_epi16(pick, _mm512_maskz_loadu_epi16(m, lower + base));
      } else {
        const __mmask64 m = readable >= 64 ? ~__mmask64{0} : (__mmask64{1} << readable) - 1;
        constexpr __mmask64 kLowBytePairs = 0x3333333333333333ull;
        upperPairs = _mm512_maskz_permutexvar_epi8(kLowBytePairs, pick, _mm512_maskz_loadu_epi8(m, upper + base));
        lowerPairs = _mm512_maskz_permutexvar_epi8(kLowBytePairs, pick, _mm512_maskz_loadu_epi8(m, lower + base));
      }
    } else {
      upperPairs = _mm512_i32gather_epi32(at, upper, sizeof(T));
      lowerPairs = _mm512_i32gather_epi32(at, lower, sizeof(T));
    }
    const auto horizontal = [&](__m512i pair) {
      const __m512 a = _mm512_cvtepi32_ps(_mm512_and_si512(pair, sample));
      const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(pair, kBits), sample));
      return _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), across));
    };
    const __m512 u = horizontal(upperPairs), l = horizontal(lowerPairs);
    const __m512 v = _mm512_add_ps(_mm512_add_ps(u, _mm512_mul_ps(_mm512_sub_ps(l, u), down)), half);
    const __m512i n = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(v, zero), top));
    if constexpr (sizeof(T) == 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_cvtepi32_epi16(n));
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm512_cvtepi32_epi8(n));
  }
  return x;
}
template int ResizeRow(const std::uint8_t*, const std::uint8_t*, const std::int32_t*, const float*, float,
                       std::uint8_t*, int, int);
template int ResizeRow(const std::uint16_t*, const std::uint16_t*, const std::int32_t*, const float*, float,
                       std::uint16_t*, int, int);

// As the 256-bit zoom row (the same sums, exactly), with the blended row taken from
// a window of two 32-word loads by one word permutation where a step's sixteen columns
// and the sample after the last lie within it (a scale of about 0.25 or more), else
// gathered.
std::uint64_t ZoomRow(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                      const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out, std::uint64_t count,
                      std::uint16_t* vertical, std::uint64_t sourceWidth) {
  const __m512i wu = _mm512_set1_epi16(static_cast<short>(256 - rowWeight));
  const __m512i wl = _mm512_set1_epi16(static_cast<short>(rowWeight));
  std::uint64_t x = 0;
  for (; x + 32 <= sourceWidth; x += 32) {
    const __m512i u = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + x)));
    const __m512i l = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + x)));
    _mm512_storeu_si512(vertical + x, _mm512_add_epi16(_mm512_mullo_epi16(u, wu), _mm512_mullo_epi16(l, wl)));
  }
  for (; x < sourceWidth; ++x)
    vertical[x] = static_cast<std::uint16_t>(upper[x] * (256 - rowWeight) + lower[x] * rowWeight);
  vertical[sourceWidth] = 0;  // the pair of the last column
  const std::uint64_t words = sourceWidth + 1;
  const __m512i full = _mm512_set1_epi32(256), half = _mm512_set1_epi32(32768), one = _mm512_set1_epi32(1);
  std::uint64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i at = _mm512_loadu_si512(first + i);
    const __m512i w = _mm512_loadu_si512(weight + i);
    const auto base = static_cast<std::uint64_t>(first[i]);
    __m512i a, b;
    if (static_cast<std::uint64_t>(first[i + 15]) + 1 - base < 64) {
      // Words base .. base + 63 of the row, none past its padded end.
      const std::uint64_t readable = words - base;
      const __mmask32 m0 = readable >= 32 ? ~__mmask32{0} : (__mmask32{1} << readable) - 1;
      const __mmask32 m1 = readable >= 64 ? ~__mmask32{0}
                           : readable <= 32 ? __mmask32{0}
                                            : (__mmask32{1} << (readable - 32)) - 1;
      const __m512i low = _mm512_maskz_loadu_epi16(m0, vertical + base);
      const __m512i high = _mm512_maskz_loadu_epi16(m1, vertical + base + 32);
      const __m512i from = _mm512_sub_epi32(at, _mm512_set1_epi32(static_cast<int>(base)));
      // Each 32-bit lane picks its pair: the first word, then the one after it.
      const __m512i pick = _mm512_or_si512(from, _mm512_slli_epi32(_mm512_add_epi32(from, one), 16));
      const __m512i pairs = _mm512_permutex2var_epi16(low, pick, high);
      a = _mm512_and_si512(pairs, _mm512_set1_epi32(0xFFFF));
      b = _mm512_srli_epi32(pairs, 16);
    } else {
      const __m512i pairs = _mm512_i32gather_epi32(at, vertical, 2);
      a = _mm512_and_si512(pairs, _mm512_set1_epi32(0xFFFF));
      b = _mm512_srli_epi32(pairs, 16);
    }
    const __m512i sum = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(a, _mm512_sub_epi32(full, w)), _mm512_mullo_epi32(b, w)), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(_mm512_srli_epi32(sum, 16)));
  }
  return i;
}

// Each sample's entry comes with the one after it in a 32-bit lane; samples of 65535
// take the last entry as it stands instead, so the table's end is never passed.
std::size_t Lut(const std::uint16_t* source, const std::uint16_t* table, std::uint16_t* destination,
                std::size_t count) {
  const __m512i top = _mm512_set1_epi32(65535);
  const __m512i last = _mm512_set1_epi32(table[65535]);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i at = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)));
    const __m512i entries = _mm512_mask_i32gather_epi32(last, _mm512_cmpneq_epi32_mask(at, top), at, table, 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm512_cvtepi32_epi16(entries));
  }
  return i;
}

}  // namespace tensa::avx512
