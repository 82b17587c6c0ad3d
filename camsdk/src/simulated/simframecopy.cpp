#include "simulated/simframecopy.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "processing/spreadrgb.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace simcopy {
namespace {

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint16_t shifted(uint16_t v, int32_t shift) {
  if (shift <= 0) return v;
  if (shift >= 16) return 0;
  return static_cast<uint16_t>(v << shift);
}

// Walks destination rows and gives each its source row and column order.
template <typename Row>
void forEachRow(int32_t width, int32_t height, int32_t orientation, std::size_t srcPixel, const uint8_t* src,
                Row row) {
  if (width <= 0 || height <= 0) return;
  const bool flipRows = orientation == 1 || orientation == 3;
  const bool mirror = orientation == 2 || orientation == 3;
  const std::size_t srcRow = static_cast<std::size_t>(width) * srcPixel;
  for (int32_t r = 0; r < height; ++r) {
    const int32_t sr = flipRows ? height - 1 - r : r;
    row(r, src + static_cast<std::size_t>(sr) * srcRow, mirror);
  }
}

// The three colour bytes of a little-endian word.
constexpr uint32_t kLow3 = 0x00FFFFFFu;
static_assert(std::endian::native == std::endian::little);

// Source column of destination column c.
inline std::size_t column(int32_t c, int32_t width, bool mirror) {
  return static_cast<std::size_t>(mirror ? width - 1 - c : c);
}

// The vector kernels are chosen once, lowered (never raised) by SENCOR_SIMCOPY_SIMD: "plain"
// for the pixel loops alone, "ssse3" for the four-pixel kernel, so every path runs here.
enum class Level { Plain, Ssse3, Wide };

Level level() {
  static const Level chosen = [] {
    Level top = Level::Plain;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3")) top = Level::Ssse3;
#endif
    if (top == Level::Ssse3 && pixroutines::HasSpreadRgbRow16()) top = Level::Wide;
    const char* cap = std::getenv("SENCOR_SIMCOPY_SIMD");
    if (cap && std::strcmp(cap, "plain") == 0) return Level::Plain;
    if (cap && std::strcmp(cap, "ssse3") == 0) return std::min(top, Level::Ssse3);
    return top;
  }();
  return chosen;
}

#if defined(__x86_64__)
// Four pixels a step: the colour bytes spread into words, each word keeping the
// destination's fourth byte. Returns the pixels done; a 16-byte load never
// passes the row's end.
__attribute__((target("ssse3"))) std::size_t spreadBgrSsse3(uint8_t* d, const uint8_t* s, std::size_t pixels) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(~kLow3));
  std::size_t c = 0;
  for (; c + 6 <= pixels; c += 4) {
    const __m128i colour = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * c)), spread);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * c), _mm_or_si128(colour, _mm_and_si128(old, fourth)));
  }
  return c;
}

std::size_t spreadBgrFast(uint8_t* d, const uint8_t* s, std::size_t pixels) {
  return level() >= Level::Ssse3 ? spreadBgrSsse3(d, s, pixels) : 0;
}
#else
std::size_t spreadBgrFast(uint8_t*, const uint8_t*, std::size_t) { return 0; }
#endif

// Destination pixels 0..done - 1 of a row through the sixteen-pixel kernel, where the rows
// do not overlap; the rest is the caller's (source pixels from done on, or the first
// width - done mirrored).
std::size_t spreadWide(uint8_t* d, std::size_t dp, const uint8_t* s, std::size_t sp, std::size_t width,
                       bool mirror) {
  if (level() != Level::Wide) return 0;
  if (!(d + width * dp <= s || s + width * sp <= d)) return 0;
  return pixroutines::SpreadRgbRow16(d, static_cast<int>(dp), s, static_cast<int>(sp), width, mirror, false);
}

// One destination row of colour pixels from three-byte source pixels.
void copyColourRow(uint8_t* d, std::size_t dp, const uint8_t* s, int32_t width, bool mirror) {
  if (!mirror && dp == 4 && width > 1) {
    // A word per pixel; the fourth source byte belongs to the next pixel and is
    // replaced by the destination's own fourth byte. The last pixel is done
    // bytewise so the source row is never read past its end.
    const int32_t words = width - 1;
    for (auto c = static_cast<int32_t>(spreadBgrFast(d, s, static_cast<std::size_t>(width))); c < words; ++c) {
      uint32_t pixel;
      uint32_t old;
      std::memcpy(&pixel, s + 3 * static_cast<std::size_t>(c), 4);
      std::memcpy(&old, d + 4 * static_cast<std::size_t>(c), 4);
      pixel = (pixel & kLow3) | (old & ~kLow3);
      std::memcpy(d + 4 * static_cast<std::size_t>(c), &pixel, 4);
    }
    std::memcpy(d + 4 * static_cast<std::size_t>(words), s + 3 * static_cast<std::size_t>(words), 3);
    return;
  }
  for (int32_t c = 0; c < width; ++c) {
    const uint8_t* p = s + 3 * column(c, width, mirror);
    uint8_t* q = d + dp * static_cast<std::size_t>(c);
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
  }
}

}  // namespace

void CopyImageMono16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                     int32_t shift) {
  const std::size_t dstRow = static_cast<std::size_t>(width) * 2;
  forEachRow(width, height, orientation, 2, src, [&](int32_t r, const uint8_t* s, bool mirror) {
    uint8_t* d = dst + static_cast<std::size_t>(r) * dstRow;
    if (!mirror && shift <= 0) {
      std::memmove(d, s, dstRow);
      return;
    }
    int32_t c = 0;
#if defined(__x86_64__)
    // Shifted rows of 32 samples or more eight at a time, when the rows do not overlap.
    const bool apart = d + dstRow <= s || s + dstRow <= d;
    if (!mirror && shift < 16 && width >= 32 && apart) {
      const __m128i count = _mm_cvtsi32_si128(shift);
      for (; c + 8 <= width; c += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * c), _mm_sll_epi16(v, count));
      }
    }
#endif
    for (; c < width; ++c) store16(d + 2 * c, shifted(load16(s + 2 * column(c, width, mirror)), shift));
  });
}

void CopyImageColor8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstPixelBytes,
                     int32_t orientation) {
  const std::size_t dp = static_cast<std::size_t>(dstPixelBytes);
  const std::size_t dstRow = static_cast<std::size_t>(width) * dp;
  forEachRow(width, height, orientation, 3, src, [&](int32_t r, const uint8_t* s, bool mirror) {
    uint8_t* d = dst + static_cast<std::size_t>(r) * dstRow;
    if (!mirror && dp == 3) {
      std::memmove(d, s, dstRow);
      return;
    }
    const std::size_t done = spreadWide(d, dp, s, 3, static_cast<std::size_t>(width), mirror);
    copyColourRow(d + done * dp, dp, mirror ? s : s + 3 * done, width - static_cast<int32_t>(done), mirror);
  });
}

void CopyImageColor16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                      int32_t shift) {
  const std::size_t dstRow = static_cast<std::size_t>(width) * 6;
  forEachRow(width, height, orientation, 6, src, [&](int32_t r, const uint8_t* s, bool mirror) {
    uint8_t* d = dst + static_cast<std::size_t>(r) * dstRow;
    for (int32_t c = 0; c < width; ++c) {
      const uint8_t* p = s + 6 * column(c, width, mirror);
      for (int k = 0; k < 3; ++k) store16(d + 6 * static_cast<std::size_t>(c) + 2 * k, shifted(load16(p + 2 * k), shift));
    }
  });
}

void CopyImageMono8ToColor(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstPixelBytes,
                           int32_t orientation) {
  const std::size_t dp = static_cast<std::size_t>(dstPixelBytes);
  const std::size_t dstRow = static_cast<std::size_t>(width) * dp;
  forEachRow(width, height, orientation, 1, src, [&](int32_t r, const uint8_t* s, bool mirror) {
    uint8_t* d = dst + static_cast<std::size_t>(r) * dstRow;
    const auto done = static_cast<int32_t>(spreadWide(d, dp, s, 1, static_cast<std::size_t>(width), mirror));
    // The rest: destination pixels done on, from source pixels done on (the first ones mirrored).
    const int32_t rest = width - done;
    d += dp * static_cast<std::size_t>(done);
    if (!mirror) s += done;
    for (int32_t c = 0; c < rest; ++c) {
      const uint8_t v = s[column(c, rest, mirror)];
      uint8_t* q = d + dp * static_cast<std::size_t>(c);
      q[0] = q[1] = q[2] = v;
    }
  });
}

void CopyImageMono16ToColor(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                            int32_t shift) {
  const std::size_t dstRow = static_cast<std::size_t>(width) * 6;
  forEachRow(width, height, orientation, 2, src, [&](int32_t r, const uint8_t* s, bool mirror) {
    uint8_t* d = dst + static_cast<std::size_t>(r) * dstRow;
    for (int32_t c = 0; c < width; ++c) {
      const uint16_t v = shifted(load16(s + 2 * column(c, width, mirror)), shift);
      for (int k = 0; k < 3; ++k) store16(d + 6 * static_cast<std::size_t>(c) + 2 * k, v);
    }
  });
}

}  // namespace simcopy
