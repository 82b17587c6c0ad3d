#include "processing/spreadrgb.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pixroutines {

#if defined(__x86_64__)
namespace {

template <bool Ahead>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t spreadRow(uint8_t* d, int dp, const uint8_t* s,
                                                                         int sp, size_t width, bool mirror,
                                                                         bool swap, const uint8_t* nextD,
                                                                         const uint8_t* nextS) {
  if (width < 16) return 0;
  // Byte b of a step's output: pixel b / dp, channel b % dp, from the step's 16 source pixels.
  alignas(64) uint8_t index[64] = {};
  for (int q = 0; q < 16; ++q)
    for (int k = 0; k < 3; ++k)
      index[dp * q + k] = static_cast<uint8_t>(sp * (mirror ? 15 - q : q) + (sp == 1 ? 0 : swap ? 2 - k : k));
  const __m512i permute = _mm512_load_si512(index);
  const __mmask64 load = (__mmask64{1} << (16 * sp)) - 1;
  const __mmask64 store = dp == 4 ? __mmask64{0x7777777777777777ull} : (__mmask64{1} << 48) - 1;
  const auto step = static_cast<size_t>(dp) * 16;
  const auto sp64 = static_cast<size_t>(sp);
  size_t j = 0;
  for (; j + 16 <= width; j += 16) {
    const uint8_t* block = mirror ? s + sp64 * (width - 16 - j) : s + sp64 * j;
    if (Ahead) {
      _mm_prefetch(reinterpret_cast<const char*>(nextS + (block - s)), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(nextD + j * static_cast<size_t>(dp)), _MM_HINT_T0);
    }
    // The zero-masked form: the plain one trips g++ 12's warning on its undefined operand.
    const __m512i pixels = _mm512_maskz_permutexvar_epi8(store, permute, _mm512_maskz_loadu_epi8(load, block));
    _mm512_mask_storeu_epi8(d + (j / 16) * step, store, pixels);
  }
  return j;
}

bool detect() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

bool HasSpreadRgbRow16() {
  static const bool has = detect();
  return has;
}

size_t SpreadRgbRow16(uint8_t* dst, int dstPixelBytes, const uint8_t* src, int srcPixelBytes, size_t width,
                      bool mirror, bool swap, const uint8_t* nextD, const uint8_t* nextS) {
  if (!HasSpreadRgbRow16() || !dst || !src || (dstPixelBytes != 3 && dstPixelBytes != 4) ||
      (srcPixelBytes != 1 && srcPixelBytes != 3))
    return 0;
  return nextD && nextS
             ? spreadRow<true>(dst, dstPixelBytes, src, srcPixelBytes, width, mirror, swap, nextD, nextS)
             : spreadRow<false>(dst, dstPixelBytes, src, srcPixelBytes, width, mirror, swap, nullptr, nullptr);
}
#else
bool HasSpreadRgbRow16() { return false; }
size_t SpreadRgbRow16(uint8_t*, int, const uint8_t*, int, size_t, bool, bool, const uint8_t*, const uint8_t*) {
  return 0;
}
#endif

}  // namespace pixroutines
