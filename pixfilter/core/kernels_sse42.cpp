// SSE4.2 body of the 5x5 filter: the 32-bit products in one instruction.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstdint>

#include "core/kernels_simd.h"

namespace pixkern::sse42 {
namespace {

#include "core/filter5x5_blocks.h"

// Byte masks that gather three vectors into B, G, R triples: for each of the
// three output vectors, one mask per source (0x80 where another source
// fills the byte). Elements of `size` bytes.
struct TripleMasks {
  alignas(16) std::uint8_t m[3][3][16];
};
constexpr TripleMasks MakeMasks(int size) {
  TripleMasks t{};
  for (int v = 0; v < 3; ++v)
    for (int j = 0; j < 16; ++j) {
      const int k = 16 * v + j, element = k / size, pixel = element / 3, channel = element % 3;
      for (int c = 0; c < 3; ++c)
        t.m[v][c][j] = static_cast<std::uint8_t>(c == channel ? size * pixel + k % size : 0x80);
    }
  return t;
}
constexpr TripleMasks kWords = MakeMasks(2), kBytes = MakeMasks(1);

void StoreTriples(const TripleMasks& t, __m128i x, __m128i y, __m128i z, void* dst) {
  auto* o = static_cast<__m128i*>(dst);
  for (int v = 0; v < 3; ++v) {
    const auto mask = [&](int c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t.m[v][c])); };
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x, mask(0)), _mm_shuffle_epi8(y, mask(1))),
                                     _mm_shuffle_epi8(z, mask(2)));
    _mm_storeu_si128(o + v, out);
  }
}

__m128i Load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

struct MulSse41 {
  static __m128i lo(__m128i a, __m128i b) { return _mm_mullo_epi32(a, b); }
};

}  // namespace

unsigned Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift) {
  return Filter5x5Blocks<MulSse41>(rows, dst, count, k, shift);
}

unsigned InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) {
  unsigned i = 0;
  for (; i + 8 <= pixels; i += 8) StoreTriples(kWords, Load(b + i), Load(g + i), Load(r + i), dst + 3 * i);
  return i;
}

unsigned PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels, unsigned shift) {
  const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift & 31u));
  const auto pack = [&sh](const u16* p) {
    return _mm_packus_epi16(_mm_srl_epi16(Load(p), sh), _mm_srl_epi16(Load(p + 8), sh));
  };
  unsigned i = 0;
  for (; i + 16 <= pixels; i += 16) StoreTriples(kBytes, pack(b + i), pack(g + i), pack(r + i), dst + 3 * i);
  return i;
}

}  // namespace pixkern::sse42
