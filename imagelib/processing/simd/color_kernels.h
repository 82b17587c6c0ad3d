#pragma once
// The kernels of the vectorised colour correction and their plain twins. Every kernel
// takes (destination, source, width, height, factors in red-green-blue row order), covers
// the whole image and returns true; source and destination may be the same memory.
//
// Each kernel fixes the order in which the three products are combined; its plain twin
// combines them in the same order, so the two give the same bytes. The sum is clamped
// to 0 .. maximum and rounded to nearest, ties to even.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace img::processing::simd {

using ColorKernel = bool (*)(uint8_t*, const uint8_t*, int32_t, int32_t, const float*);

#define PXCORE_COLOR_KERNEL(name) bool name(uint8_t*, const uint8_t*, int32_t, int32_t, const float*);
// 128-bit (AVX encoding): 4 pixels a step, RGB10/RGB12 2 pixels a step.
PXCORE_COLOR_KERNEL(CorrectColor128_RGB8)
PXCORE_COLOR_KERNEL(CorrectColor128_BGR8)
PXCORE_COLOR_KERNEL(CorrectColor128_RGBa8)
PXCORE_COLOR_KERNEL(CorrectColor128_BGRa8)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB10)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB12)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB10p32)
// 256-bit (AVX2): 8 pixels a step; RGB8 and BGR8 in the order of their 128-bit kernels,
// the others with fused multiply-add.
PXCORE_COLOR_KERNEL(CorrectColor256_RGB8)
PXCORE_COLOR_KERNEL(CorrectColor256_BGR8)
PXCORE_COLOR_KERNEL(CorrectColor256_RGBa8)
PXCORE_COLOR_KERNEL(CorrectColor256_BGRa8)
PXCORE_COLOR_KERNEL(CorrectColor256_RGB10p32)
// 512-bit (AVX-512 F, BW): 16 pixels a step, each in the order of its 256-bit kernel (so
// with the same plain twins).
PXCORE_COLOR_KERNEL(CorrectColor512_RGB8)
PXCORE_COLOR_KERNEL(CorrectColor512_BGR8)
PXCORE_COLOR_KERNEL(CorrectColor512_RGBa8)
PXCORE_COLOR_KERNEL(CorrectColor512_BGRa8)
PXCORE_COLOR_KERNEL(CorrectColor512_RGB10p32)
// The plain twins, one pixel at a time.
PXCORE_COLOR_KERNEL(CorrectColor128_RGB8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_BGR8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_RGBa8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_BGRa8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB10_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB12_Plain)
PXCORE_COLOR_KERNEL(CorrectColor128_RGB10p32_Plain)
PXCORE_COLOR_KERNEL(CorrectColor256_RGBa8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor256_BGRa8_Plain)
PXCORE_COLOR_KERNEL(CorrectColor256_RGB10p32_Plain)
#undef PXCORE_COLOR_KERNEL

namespace color {

// How a kernel combines the terms t0, t1, t2 of the samples (x0, x1, x2) with one matrix
// row (m0, m1, m2). For the 8-bit layouts the samples are in memory order.
enum class Order {
  Add01_2,  // (t0 + t1) + t2
  Fma2_1_0, // fma(m2, x2, fma(m1, x1, t0))
  Add12_0,  // (t1 + t2) + t0
  Fma0_2_1, // fma(m0, x0, fma(m2, x2, t1))
};

// Internal linkage: every level's source has its own copy, built with its own flags.
template <Order order>
static inline float Combine(const float* m, float x0, float x1, float x2) {
  if constexpr (order == Order::Add01_2) {
    const float a = m[0] * x0, b = m[1] * x1, c = m[2] * x2;
    return (a + b) + c;
  } else if constexpr (order == Order::Add12_0) {
    const float a = m[0] * x0, b = m[1] * x1, c = m[2] * x2;
    return (b + c) + a;
  } else if constexpr (order == Order::Fma2_1_0) {
    return std::fma(m[2], x2, std::fma(m[1], x1, m[0] * x0));
  } else {
    return std::fma(m[0], x0, std::fma(m[2], x2, m[1] * x1));
  }
}

// As the vector max/min: NaN gives 0; then nearest, ties to even.
static inline uint32_t ClampRound(float s, float max) {
  s = s > 0.0f ? s : 0.0f;
  s = s < max ? s : max;
  return static_cast<uint32_t>(std::nearbyint(s));
}

// The matrix of an 8-bit layout in memory order: row k makes the sample at byte k from
// the samples at bytes 0, 1, 2. Blue-first layouts reverse both orders.
static inline void ByteMatrix(const float* m, bool blueFirst, float* out) {
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      out[3 * k + j] = blueFirst ? m[3 * (2 - k) + (2 - j)] : m[3 * k + j];
}

// Whether every sum of a byte matrix over samples 0 to 255 is finite and far inside the
// 32-bit integers: then a sum rounded to an integer and packed with saturation gives the
// limited result, and the kernels need not limit it in floats first.
static inline bool SumsStayInRange(const float* bm) {
  for (int k = 0; k < 3; ++k) {
    const double bound = 255.0 * (std::fabs(double(bm[3 * k])) + std::fabs(double(bm[3 * k + 1])) +
                                  std::fabs(double(bm[3 * k + 2])));
    if (!(bound < 1073741824.0)) return false;
  }
  return true;
}

// One 8-bit pixel with a memory-order matrix; bytes after the third are not touched.
template <Order order>
static inline void Pixel8(uint8_t* d, const uint8_t* s, const float* bm) {
  const float x0 = s[0], x1 = s[1], x2 = s[2];
  const uint32_t o0 = ClampRound(Combine<order>(bm, x0, x1, x2), 255.0f);
  const uint32_t o1 = ClampRound(Combine<order>(bm + 3, x0, x1, x2), 255.0f);
  const uint32_t o2 = ClampRound(Combine<order>(bm + 6, x0, x1, x2), 255.0f);
  d[0] = static_cast<uint8_t>(o0);
  d[1] = static_cast<uint8_t>(o1);
  d[2] = static_cast<uint8_t>(o2);
}

// One four-byte pixel: the fourth byte follows the source.
template <Order order>
static inline void Pixel8a(uint8_t* d, const uint8_t* s, const float* bm) {
  const uint8_t alpha = s[3];
  Pixel8<order>(d, s, bm);
  d[3] = alpha;
}

// One pixel of three 16-bit words, read as they stand.
template <Order order>
static inline void PixelWords(uint8_t* d, const uint8_t* s, const float* m, float max) {
  uint16_t w[3];
  std::memcpy(w, s, sizeof w);
  const float x0 = w[0], x1 = w[1], x2 = w[2];
  for (int k = 0; k < 3; ++k)
    w[k] = static_cast<uint16_t>(ClampRound(Combine<order>(m + 3 * k, x0, x1, x2), max));
  std::memcpy(d, w, sizeof w);
}

// One RGB10p32 word; bits 30 and 31 come out clear.
template <Order order>
static inline void Pixel10p32(uint8_t* d, const uint8_t* s, const float* m) {
  uint32_t w;
  std::memcpy(&w, s, 4);
  const float x0 = float(w & 1023), x1 = float((w >> 10) & 1023), x2 = float((w >> 20) & 1023);
  w = ClampRound(Combine<order>(m, x0, x1, x2), 1023.0f) |
      ClampRound(Combine<order>(m + 3, x0, x1, x2), 1023.0f) << 10 |
      ClampRound(Combine<order>(m + 6, x0, x1, x2), 1023.0f) << 20;
  std::memcpy(d, &w, 4);
}

}  // namespace color
}  // namespace img::processing::simd
