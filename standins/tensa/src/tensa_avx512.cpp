// The 512-bit gray conversion: sixteen pixels a step, each channel picked straight into
// 32-bit lanes by one byte or word permutation. The same float operations in the same
// order as the plain loop of tensa.cpp (no fused multiply-add), so the same gray values.
#include <immintrin.h>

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

constexpr __mmask64 kLowBytes = 0x1111111111111111ull;  // byte 0 of each dword
constexpr __mmask32 kLowWords = 0x55555555u;            // word 0 of each dword

template <bool clamp>
std::uint64_t GrayBytes(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const Weights& weights) {
  const __m512i c0 = ByteChannel(0), c1 = ByteChannel(1), c2 = ByteChannel(2);
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // 48 bytes, by one 64-byte load while the row holds it (a masked load costs several
    // times more here), else by a 32- and a 16-byte load.
    const std::uint8_t* p = in + 3 * x;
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

template <bool clamp>
std::uint64_t GrayWords(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const Weights& weights) {
  const __m512i c0 = WordChannel(0), c1 = WordChannel(1), c2 = WordChannel(2);
  std::uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // 48 words: 32 and 16.
    const std::uint16_t* p = in + 3 * x;
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    const __m512i v = weights.Gray<clamp>(_mm512_maskz_permutex2var_epi16(kLowWords, a, c0, b),
                                          _mm512_maskz_permutex2var_epi16(kLowWords, a, c1, b),
                                          _mm512_maskz_permutex2var_epi16(kLowWords, a, c2, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm512_maskz_cvtusepi32_epi16(0xFFFF, v));
  }
  return x;
}

}  // namespace

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* w) {
  return WithWeights<Lanes16>(w, 255.0f, [&](auto clamp, const Weights& g) { return GrayBytes<clamp()>(in, out, width, g); });
}

std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* w) {
  return WithWeights<Lanes16>(w, 65535.0f, [&](auto clamp, const Weights& g) { return GrayWords<clamp()>(in, out, width, g); });
}

}  // namespace tensa::avx512
