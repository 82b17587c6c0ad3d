// The plain twins of the colour kernels: the same arithmetic one pixel at a time, the
// reference every vector level is compared with.
#include "processing/simd/color_kernels.h"

namespace img::processing::simd {
namespace {
using color::Order;

uint64_t Pixels(int32_t w, int32_t h) { return uint64_t(uint32_t(w)) * uint32_t(h); }

template <Order order, int bytes>
bool Bytes8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m, bool blueFirst) {
  float bm[9];
  color::ByteMatrix(m, blueFirst, bm);
  const uint64_t n = Pixels(w, h);
  for (uint64_t i = 0; i < n; ++i) {
    if constexpr (bytes == 4)
      color::Pixel8a<order>(d + 4 * i, s + 4 * i, bm);
    else
      color::Pixel8<order>(d + 3 * i, s + 3 * i, bm);
  }
  return true;
}

template <Order order>
bool Words(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m, float max) {
  const uint64_t n = Pixels(w, h);
  for (uint64_t i = 0; i < n; ++i) color::PixelWords<order>(d + 6 * i, s + 6 * i, m, max);
  return true;
}

template <Order order>
bool Packed(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  const uint64_t n = Pixels(w, h);
  for (uint64_t i = 0; i < n; ++i) color::Pixel10p32<order>(d + 4 * i, s + 4 * i, m);
  return true;
}
}  // namespace

#define PXCORE_TWIN(name, call)                                                           \
  bool name(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) { return call; }
PXCORE_TWIN(CorrectColor128_RGB8_Plain, (Bytes8<Order::Add01_2, 3>(d, s, w, h, m, false)))
PXCORE_TWIN(CorrectColor128_BGR8_Plain, (Bytes8<Order::Add01_2, 3>(d, s, w, h, m, true)))
PXCORE_TWIN(CorrectColor128_RGBa8_Plain, (Bytes8<Order::Add01_2, 4>(d, s, w, h, m, false)))
PXCORE_TWIN(CorrectColor128_BGRa8_Plain, (Bytes8<Order::Add01_2, 4>(d, s, w, h, m, true)))
PXCORE_TWIN(CorrectColor256_RGBa8_Plain, (Bytes8<Order::Fma2_1_0, 4>(d, s, w, h, m, false)))
PXCORE_TWIN(CorrectColor256_BGRa8_Plain, (Bytes8<Order::Fma2_1_0, 4>(d, s, w, h, m, true)))
PXCORE_TWIN(CorrectColor128_RGB10_Plain, Words<Order::Add01_2>(d, s, w, h, m, 1023.0f))
PXCORE_TWIN(CorrectColor128_RGB12_Plain, Words<Order::Add01_2>(d, s, w, h, m, 4095.0f))
PXCORE_TWIN(CorrectColor128_RGB10p32_Plain, Packed<Order::Add12_0>(d, s, w, h, m))
PXCORE_TWIN(CorrectColor256_RGB10p32_Plain, Packed<Order::Fma0_2_1>(d, s, w, h, m))
#undef PXCORE_TWIN

}  // namespace img::processing::simd
