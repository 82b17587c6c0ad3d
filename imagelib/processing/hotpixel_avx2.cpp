// Hot-pixel detection rows with 256-bit vectors: eight 32-bit lanes of the row kernels'
// differences, wrapping squares and unsigned threshold test, so each column's answer is
// the plain loop's.
#include <immintrin.h>

#include "processing/hotpixel_simd.h"

namespace img::processing {
namespace {

// Eight samples from p, widened to 32 bits.
inline __m256i Load(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i Load(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i Minus2(__m256i c2, __m256i a, __m256i b) { return _mm256_sub_epi32(_mm256_sub_epi32(c2, a), b); }

// The run's constants and the test of four differences against the centre's threshold:
// each difference positive and its wrapping square above the threshold (unsigned).
struct Test {
  explicit Test(const HotpixelRun& run)
      : slope(_mm256_set1_epi32(int32_t(run.slope))), offset(_mm256_set1_epi32(int32_t(run.offset))) {}
  __m256i Passes(__m256i d, __m256i threshold) const {
    const __m256i square = _mm256_xor_si256(_mm256_mullo_epi32(d, d), sign);
    return _mm256_and_si256(_mm256_cmpgt_epi32(d, zero), _mm256_cmpgt_epi32(square, threshold));
  }
  __m256i Hot(__m256i centre, __m256i h, __m256i a, __m256i v, __m256i d) const {
    // offset + slope * c, sign-flipped for the signed compare.
    const __m256i t = _mm256_xor_si256(_mm256_add_epi32(offset, _mm256_mullo_epi32(slope, centre)), sign);
    return _mm256_and_si256(_mm256_and_si256(Passes(h, t), Passes(a, t)), _mm256_and_si256(Passes(v, t), Passes(d, t)));
  }
  __m256i zero = _mm256_setzero_si256(), sign = _mm256_set1_epi32(int32_t(0x80000000u));
  __m256i slope, offset;
};

inline uint32_t Collect(__m256i hotLanes, uint64_t i, uint32_t* hot, uint32_t count) {
  auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hotLanes)));
  while (mask != 0) {
    hot[count++] = static_cast<uint32_t>(i) + static_cast<uint32_t>(__builtin_ctz(mask));
    mask &= mask - 1;
  }
  return count;
}

template <class T>
uint32_t BayerRun(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  const auto* c = static_cast<const T*>(run.row);
  const auto* n2 = static_cast<const T*>(run.above2);
  const auto* n1 = static_cast<const T*>(run.above1);
  const auto* s1 = static_cast<const T*>(run.below1);
  const auto* s2 = static_cast<const T*>(run.below2);
  const Test test(run);
  // Lanes of green sites: the even offsets for phase 0, the odd ones for phase 1.
  const __m256i green = run.phase == 0 ? _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0)
                                       : _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  uint32_t count = 0;
  for (uint64_t i = 0; i < n; i += 8) {
    const __m256i centre = Load(c + i);
    const __m256i c2 = _mm256_add_epi32(centre, centre);
    const __m256i h = Minus2(c2, Load(c + i - 2), Load(c + i + 2));
    const __m256i v = Minus2(c2, Load(n2 + i), Load(s2 + i));
    const __m256i aGreen = Minus2(c2, Load(n1 + i + 1), Load(s1 + i - 1));
    const __m256i aRedBlue = Minus2(c2, Load(n2 + i + 2), Load(s2 + i - 2));
    const __m256i dGreen = Minus2(c2, Load(n1 + i - 1), Load(s1 + i + 1));
    const __m256i dRedBlue = Minus2(c2, Load(n2 + i - 2), Load(s2 + i + 2));
    const __m256i a = _mm256_blendv_epi8(aRedBlue, aGreen, green);
    const __m256i d = _mm256_blendv_epi8(dRedBlue, dGreen, green);
    count = Collect(test.Hot(centre, h, a, v, d), i, hot, count);
  }
  return count;
}

template <class T>
uint32_t MonoRun(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  const auto* c = static_cast<const T*>(run.row);
  const auto* up = static_cast<const T*>(run.above2);
  const auto* down = static_cast<const T*>(run.below2);
  const Test test(run);
  uint32_t count = 0;
  for (uint64_t i = 0; i < n; i += 8) {
    const __m256i centre = Load(c + i);
    const __m256i c2 = _mm256_add_epi32(centre, centre);
    const __m256i h = Minus2(c2, Load(c + i - 1), Load(c + i + 1));
    const __m256i v = Minus2(c2, Load(up + i), Load(down + i));
    const __m256i a = Minus2(c2, Load(up + i + 1), Load(down + i - 1));
    const __m256i d = Minus2(c2, Load(up + i - 1), Load(down + i + 1));
    count = Collect(test.Hot(centre, h, a, v, d), i, hot, count);
  }
  return count;
}

}  // namespace

uint32_t HotpixelBayerRun8_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  return BayerRun<uint8_t>(run, n, hot);
}
uint32_t HotpixelBayerRun16_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  return BayerRun<uint16_t>(run, n, hot);
}
uint32_t HotpixelMonoRun8_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  return MonoRun<uint8_t>(run, n, hot);
}
uint32_t HotpixelMonoRun16_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot) {
  return MonoRun<uint16_t>(run, n, hot);
}

}  // namespace img::processing
