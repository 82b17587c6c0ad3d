// The 256-bit forms of the per-sample primitives that run on every frame. Each gives
// exactly what the plain loop of tensa.cpp gives: the same float operations in the same
// order (no fused multiply-add), and saturating packs where the plain loop clamps.
#include "tensa_gray.h"
#include "tensa_kernels.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace tensa::avx2 {

namespace {

// pshufb masks that gather channel k of the interleaved triplets of a 48-byte block from
// each of its three 16-byte thirds; the samples are bytes (8 bit) or words (16 bit).
struct Gather {
  alignas(16) std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> masks{};
  explicit Gather(unsigned sampleBytes) {
    for (unsigned k = 0; k < 3; ++k)
      for (unsigned third = 0; third < 3; ++third)
        for (unsigned i = 0; i < 16; ++i) {
          // Byte i of the gathered channel: sample i / sampleBytes, its byte i % sampleBytes.
          const unsigned at = (3 * (i / sampleBytes) + k) * sampleBytes + i % sampleBytes;
          masks[k][third][i] = at / 16 == third ? std::uint8_t(at % 16) : std::uint8_t(0x80);
        }
  }
  __m128i Channel(unsigned k, const __m128i block[3]) const {
    __m128i out = _mm_setzero_si128();
    for (unsigned third = 0; third < 3; ++third)
      out = _mm_or_si128(out, _mm_shuffle_epi8(block[third], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                  masks[k][third].data()))));
    return out;
  }
};

const Gather kBytes(1), kWords(2);

void Load48(const std::uint8_t* p, __m128i block[3]) {
  for (int i = 0; i < 3; ++i) block[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
}

struct Lanes8 {
  using F = __m256;
  using I = __m256i;
  static F Set1(float v) { return _mm256_set1_ps(v); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static F Float(I v) { return _mm256_cvtepi32_ps(v); }
  static I Truncate(F v) { return _mm256_cvttps_epi32(v); }
};
using Weights = GrayWeights<Lanes8>;

template <bool clamp>
std::uint64_t GrayBytes(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const Weights& weights) {
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i block[3];
    Load48(in + 3 * x, block);
    const __m128i c[3] = {kBytes.Channel(0, block), kBytes.Channel(1, block), kBytes.Channel(2, block)};
    const auto half = [&](int shift) {
      const auto widen = [shift](__m128i v) { return _mm256_cvtepu8_epi32(shift ? _mm_srli_si128(v, 8) : v); };
      const __m256i v = weights.Gray<clamp>(widen(c[0]), widen(c[1]), widen(c[2]));
      // Signed: what lies above 255 stays above it for the byte pack.
      return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(half(0), half(8)));
  }
  return x;
}

template <bool clamp>
std::uint64_t GrayWords(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const Weights& weights) {
  std::uint64_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i block[3];
    Load48(reinterpret_cast<const std::uint8_t*>(in + 3 * x), block);
    const __m256i v = weights.Gray<clamp>(_mm256_cvtepu16_epi32(kWords.Channel(0, block)),
                                          _mm256_cvtepu16_epi32(kWords.Channel(1, block)),
                                          _mm256_cvtepu16_epi32(kWords.Channel(2, block)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  return x;
}

}  // namespace

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* w) {
  return WithWeights<Lanes8>(w, 255.0f, [&](auto clamp, const Weights& g) { return GrayBytes<clamp()>(in, out, width, g); });
}

std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* w) {
  return WithWeights<Lanes8>(w, 65535.0f, [&](auto clamp, const Weights& g) { return GrayWords<clamp()>(in, out, width, g); });
}

// Byte products fit 16 bits; limited to 255 before the pack, which reads its lanes signed.
std::size_t MulShiftRight(std::uint8_t multiplier, std::uint8_t* data, std::uint32_t shift, std::size_t count) {
  const __m256i m = _mm256_set1_epi16(multiplier), zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(0xFF);
  const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i lo = _mm256_min_epu16(_mm256_srl_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), m), s), top);
    const __m256i hi = _mm256_min_epu16(_mm256_srl_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), m), s), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

// Word products fit 32 bits, put together from their low and high halves; limited to
// 65535 before the pack, which reads its lanes signed.
std::size_t MulShiftRight(std::uint16_t multiplier, std::uint16_t* data, std::uint32_t shift, std::size_t count) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(multiplier)), top = _mm256_set1_epi32(0xFFFF);
  const __m128i s = _mm_cvtsi32_si128(static_cast<int>(shift));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i low = _mm256_mullo_epi16(v, m), high = _mm256_mulhi_epu16(v, m);
    const __m256i a = _mm256_min_epu32(_mm256_srl_epi32(_mm256_unpacklo_epi16(low, high), s), top);
    const __m256i b = _mm256_min_epu32(_mm256_srl_epi32(_mm256_unpackhi_epi16(low, high), s), top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + i), _mm256_packus_epi32(a, b));
  }
  return i;
}

// The unsigned minimum of 32 bytes or 16 words a step.
template <typename T>
std::size_t Minimum(T limit, T* data, std::size_t count) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2);
  constexpr std::size_t kLanes = 32 / sizeof(T);
  const __m256i top = sizeof(T) == 1 ? _mm256_set1_epi8(static_cast<char>(limit))
                                     : _mm256_set1_epi16(static_cast<short>(limit));
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    auto* p = reinterpret_cast<__m256i*>(data + i);
    const __m256i v = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, sizeof(T) == 1 ? _mm256_min_epu8(v, top) : _mm256_min_epu16(v, top));
  }
  return i;
}
template std::size_t Minimum(std::uint8_t, std::uint8_t*, std::size_t);
template std::size_t Minimum(std::uint16_t, std::uint16_t*, std::size_t);

// The plain resize's float steps in its order: each source row across, then down, half
// added, clamped, truncated. One 32-bit gather fetches a column's first tap with the
// sample beside it, its second tap.
template <typename T>
int ResizeRow(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight, T* out,
              int count) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2);
  constexpr int kBits = 8 * sizeof(T);
  const __m256i sample = _mm256_set1_epi32((1 << kBits) - 1);
  const __m256 down = _mm256_set1_ps(rowWeight), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(),
               top = _mm256_set1_ps(static_cast<float>((1 << kBits) - 1));
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x));
    const __m256 across = _mm256_loadu_ps(weight + x);
    const auto horizontal = [&](const T* row) {
      const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), at, sizeof(T));
      const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(pair, sample));
      const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pair, kBits), sample));
      return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), across));
    };
    const __m256 u = horizontal(upper), l = horizontal(lower);
    const __m256 v = _mm256_add_ps(_mm256_add_ps(u, _mm256_mul_ps(_mm256_sub_ps(l, u), down)), half);
    const __m256i n = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, zero), top));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
    if constexpr (sizeof(T) == 2)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), words);
    else
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  return x;
}
template int ResizeRow(const std::uint8_t*, const std::uint8_t*, const std::int32_t*, const float*, float,
                       std::uint8_t*, int);
template int ResizeRow(const std::uint16_t*, const std::uint16_t*, const std::int32_t*, const float*, float,
                       std::uint16_t*, int);

// Vertical blend first: a (256 - wx)(256 - wy) + b wx (256 - wy) + c (256 - wx) wy + d wx wy
// is the same sum in either order, so the columns equal the plain loop's exactly. A
// blended sample is at most 255 x 256 and fits a word; one 32-bit gather brings a
// column's pair.
std::uint64_t ZoomRow(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                      const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out, std::uint64_t count,
                      std::uint16_t* vertical, std::uint64_t sourceWidth) {
  const __m256i wu = _mm256_set1_epi16(static_cast<short>(256 - rowWeight));
  const __m256i wl = _mm256_set1_epi16(static_cast<short>(rowWeight));
  std::uint64_t x = 0;
  for (; x + 16 <= sourceWidth; x += 16) {
    const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x)));
    const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vertical + x),
                        _mm256_add_epi16(_mm256_mullo_epi16(u, wu), _mm256_mullo_epi16(l, wl)));
  }
  for (; x < sourceWidth; ++x)
    vertical[x] = static_cast<std::uint16_t>(upper[x] * (256 - rowWeight) + lower[x] * rowWeight);
  vertical[sourceWidth] = 0;  // the pair of the last column
  const __m256i low = _mm256_set1_epi32(0xFFFF), full = _mm256_set1_epi32(256), half = _mm256_set1_epi32(32768);
  const auto* words = reinterpret_cast<const int*>(vertical);
  std::uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + i));
    const __m256i pair = _mm256_i32gather_epi32(words, at, 2);
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(pair, low), _mm256_sub_epi32(full, w)),
                         _mm256_mullo_epi32(_mm256_srli_epi32(pair, 16), w)),
        half);
    const __m256i v = _mm256_srli_epi32(sum, 16);
    const __m128i words16 = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words16, words16));
  }
  return i;
}

namespace {

// The two source rows blended with the row weight (of 256), less 32768, as signed words,
// so that the column pairs below weigh them with signed multiply-adds (which add
// 32768 x 256 back, exactly); eight zero words follow the row. The next row's sources
// are asked for one line at a time as these are read.
void BlendRowsBiased(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                     std::int16_t* vertical, std::uint64_t samples, RowsAhead ahead) {
  const __m256i wu = _mm256_set1_epi16(static_cast<short>(256 - rowWeight));
  const __m256i wl = _mm256_set1_epi16(static_cast<short>(rowWeight));
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  std::uint64_t x = 0;
  for (; x + 16 <= samples; x += 16) {
    if (ahead.upper && x % 64 == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead.upper + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead.lower + x), _MM_HINT_T0);
    }
    const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x)));
    const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x)));
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(u, wu), _mm256_mullo_epi16(l, wl));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vertical + x), _mm256_xor_si256(v, bias));
  }
  for (; x < samples; ++x)
    vertical[x] = static_cast<std::int16_t>((upper[x] * (256 - rowWeight) + lower[x] * rowWeight) ^ 0x8000);
  std::memset(vertical + samples, 0, 8 * sizeof(std::int16_t));
}

// (sum + 32768 x 256 + 32768) >> 16 of the multiply-adds: the plain loop's rounding.
inline __m256i RoundBiased(__m256i sums) {
  return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(32768 * 256 + 32768)), 16);
}

}  // namespace

std::uint64_t ZoomRowPairs(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                           const ZoomPairs& pairs, std::uint8_t* out, std::uint64_t count, std::int16_t* vertical,
                           std::uint64_t sourceWidth, RowsAhead ahead) {
  BlendRowsBiased(upper, lower, rowWeight, vertical, sourceWidth, ahead);
  // Pairs p (low half) and q (high half): sums [p0, p1, 0, 0 | q0, q1, 0, 0].
  const auto halves = [&](std::uint64_t p, std::uint64_t q) {
    const auto load = [](const void* a, const void* b) {
      return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(a))),
                                     _mm_loadu_si128(static_cast<const __m128i*>(b)), 1);
    };
    const __m256i v = load(vertical + pairs.base[p], vertical + pairs.base[q]);
    const __m256i m = load(pairs.shuffle + 16 * p, pairs.shuffle + 16 * q);
    const __m256i w = load(pairs.weights + 8 * p, pairs.weights + 8 * q);
    return _mm256_madd_epi16(_mm256_shuffle_epi8(v, m), w);
  };
  std::uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t j = i / 2;
    // Columns 0-3 low and 4-7 high.
    const __m256i v = RoundBiased(_mm256_unpacklo_epi64(halves(j, j + 2), halves(j + 1, j + 3)));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}

std::uint64_t ZoomRow3(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                       const std::int32_t* first3, const std::int16_t* weights, std::uint8_t* out, std::uint64_t count,
                       std::int16_t* vertical, std::uint64_t samples, RowsAhead ahead) {
  // The last pixel's window reaches five words past the row (its pair has weight 0).
  BlendRowsBiased(upper, lower, rowWeight, vertical, samples, ahead);
  // Words 0 to 5 of a pixel's window as the pairs (0, 3), (1, 4), (2, 5): one
  // channel each, beside the column's (256 - w, w); the fourth pair is zero.
  const __m256i pairs = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                         0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  // Bytes 0-2, 4-6, 8-10 and 12-14 of each half: four pixels' channels.
  const __m256i triples = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const auto pixelPair = [&](std::uint64_t a, std::uint64_t b) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + first3[a]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + first3[b])), 1);
    const __m256i w = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * b)), 1);
    return RoundBiased(_mm256_madd_epi16(_mm256_shuffle_epi8(v, pairs), w));
  };
  std::uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Pixels (k, k + 4) share a vector, so that the packs leave 0-3 low, 4-7 high.
    const __m256i p01 = _mm256_packus_epi32(pixelPair(i, i + 4), pixelPair(i + 1, i + 5));
    const __m256i p23 = _mm256_packus_epi32(pixelPair(i + 2, i + 6), pixelPair(i + 3, i + 7));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(p01, p23), triples);
    const __m256i row = _mm256_permutevar8x32_epi32(bytes, join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(row));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i + 16), _mm256_extracti128_si256(row, 1));
  }
  return i;
}

}  // namespace tensa::avx2
