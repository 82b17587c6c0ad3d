#include "processing/blockcombine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pixroutines {
namespace {

// Validated block geometry, in pixels.
struct Block {
  size_t dstStride, dstX, dstY, srcStride, srcX, srcY, width, height;
};

// dstSpan: destination pixels per source pixel along a row (2 when doubling).
bool makeBlock(const void* dst, const void* src, int32_t dstStride, int32_t dstX, int32_t dstY, int32_t srcStride,
               int32_t srcX, int32_t srcY, int32_t width, int32_t height, int64_t dstSpan, Block& b) {
  if (dst == nullptr || src == nullptr) return false;
  for (int32_t v : {dstStride, dstX, dstY, srcStride, srcX, srcY, width, height})
    if (v < 0) return false;
  if (int64_t{dstX} + dstSpan * width > dstStride || int64_t{srcX} + width > srcStride) return false;
  auto z = [](int32_t v) { return static_cast<size_t>(v); };
  b = {z(dstStride), z(dstX), z(dstY), z(srcStride), z(srcX), z(srcY), z(width), z(height)};
  return true;
}

// Calls f(destination pixel, source pixel) over the block; DC and SC are the
// elements per pixel, dstPitch the destination row in elements.
template <size_t DC, size_t SC, typename D, typename S, class F>
void eachPixel(D* dst, size_t dstPitch, const S* src, const Block& b, F f) {
  for (size_t r = 0; r < b.height; ++r) {
    D* d = dst + (b.dstY + r) * dstPitch + b.dstX * DC;
    const S* s = src + (b.srcY + r) * b.srcStride * SC + b.srcX * SC;
    for (size_t c = 0; c < b.width; ++c) f(d + c * DC, s + c * SC);
  }
}

// trunc(x + 0.5), saturated to the sample's range.
int64_t doubleForm(double x, int64_t max) {
  const double r = std::trunc(x + 0.5);
  if (!(r > 0)) return 0;
  return r >= static_cast<double>(max) ? max : static_cast<int64_t>(r);
}

int64_t runningMean(int64_t d, int64_t v, int32_t n, int64_t max) {
  return doubleForm((static_cast<double>(v) + static_cast<double>(d) * (n - 1)) / n, max);
}

// One multiplication in place of the division by n.
int64_t fixedForm(int64_t d, int64_t v, int32_t n) {
  const int64_t q = 262144 / n;
  return std::min<int64_t>(255, (q * ((n - 1) * d + v) + 131072) >> 18);
}

int64_t clampTo(int64_t v, int64_t max) { return std::clamp<int64_t>(v, 0, max); }

// (v << s) kept to 16 bits; a shift of 16 or more gives 0.
int64_t keep16(int64_t v, int32_t s) { return s >= 16 ? 0 : (v << s) & 0xFFFF; }

bool shiftValid(int32_t s) { return s >= 0 && s <= 31; }

constexpr int64_t kMax16 = 65535, kMax8 = 255;

// The plain copy of BGRx rows into BGR rows, the movie recorder's per-frame
// cut: four pixels (16 bytes) become three little-endian words at a time.
int copyBgr32ToBgr24(uint8_t* dst, size_t dstPitch, const uint8_t* src, const Block& b) {
  for (size_t r = 0; r < b.height; ++r) {
    uint8_t* d = dst + (b.dstY + r) * dstPitch + b.dstX * 3;
    const uint8_t* s = src + ((b.srcY + r) * b.srcStride + b.srcX) * 4;
    size_t c = 0;
    for (; c + 4 <= b.width; c += 4, s += 16, d += 12) {
      uint32_t p[4];
      std::memcpy(p, s, sizeof p);
      const uint32_t w[3] = {(p[0] & 0xFFFFFF) | p[1] << 24, (p[1] >> 8 & 0xFFFF) | p[2] << 16,
                             (p[2] >> 16 & 0xFF) | p[3] << 8};
      std::memcpy(d, w, sizeof w);
    }
    for (; c < b.width; ++c, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  return 1;
}

#if defined(__x86_64__)
// One row with stores that pass the caches, as memcpy itself does for a block this large:
// the block would only push the rest of the frame's data out.
void streamRow(uint8_t* d, const uint8_t* s, size_t n) {
  const size_t head = std::min(n, (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
  std::memcpy(d, s, head);
  size_t i = head;
  for (; i + 64 <= n; i += 64) {
    const auto* in = reinterpret_cast<const __m128i*>(s + i);
    auto* out = reinterpret_cast<__m128i*>(d + i);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
                  e = _mm_loadu_si128(in + 3);
    _mm_stream_si128(out, a);
    _mm_stream_si128(out + 1, b);
    _mm_stream_si128(out + 2, c);
    _mm_stream_si128(out + 3, e);
  }
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  std::memcpy(d + i, s + i, n - i);
}
#endif

// Blocks from this size on go past the caches (about where memcpy switches, on the machines
// the live view runs on); smaller ones stay where the next step reads them. Measured with the
// live copy's next step (the turn into the application's buffer) in the same run, the
// streamed crop costs that road no more than the cached one.
constexpr size_t kStreamedBlock = size_t{4} << 20;

// The plain copy: one block move per row, the live view's region crop of every frame.
int copyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, const Block& b, size_t pixelBytes) {
  CopyRowBytes(dst + b.dstY * dstPitch + b.dstX * pixelBytes, static_cast<std::ptrdiff_t>(dstPitch),
               src + (b.srcY * b.srcStride + b.srcX) * pixelBytes, static_cast<std::ptrdiff_t>(b.srcStride * pixelBytes),
               b.width * pixelBytes, b.height);
  return 1;
}

// The bytes rows rows of pitch pitch cover from p on: [first, last).
void rowSpan(const uint8_t* p, std::ptrdiff_t pitch, size_t rowBytes, size_t rows, uintptr_t& first,
             uintptr_t& last) {
  const std::ptrdiff_t back = static_cast<std::ptrdiff_t>(rows - 1) * pitch;
  first = reinterpret_cast<uintptr_t>(p + std::min<std::ptrdiff_t>(0, back));
  last = reinterpret_cast<uintptr_t>(p + std::max<std::ptrdiff_t>(0, back)) + rowBytes;
}

// Codes and parameters of the routines with RGB 48 results: 5 and 6 become
// the mean of two, 7 takes no shift, the means need a weight.
bool prepareTo48(int32_t& code, int32_t shift, int32_t& n) {
  if (code < 1 || code > 9 || code == 2 || !shiftValid(shift)) return false;
  if (code == 7 && shift != 0) return false;
  if (code == 5 || code == 6) code = 8, n = 2;
  return !((code == 7 || code == 8) && n < 1);
}

// Byte routines: op(d, v) per byte for the first N bytes of each pixel.
template <size_t DC, size_t SC, size_t N, class Op>
int eachByte(uint8_t* d, size_t dstPitch, const uint8_t* s, const Block& b, Op op) {
  eachPixel<DC, SC>(d, dstPitch, s, b, [&](uint8_t* dp, const uint8_t* sp) {
    for (size_t k = 0; k < N; ++k) dp[k] = static_cast<uint8_t>(op(int64_t{dp[k]}, int64_t{sp[k]}));
  });
  return 1;
}

}  // namespace

int CombineBlockMono16(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                       int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t shift,
                       int32_t n) {
  if (code != 1 && code != 3 && code != 8) return 0;
  if (code == 8 ? n < 1 : !shiftValid(shift)) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b)) return 0;
  auto* d = static_cast<uint16_t*>(dst);
  const auto* s = static_cast<const uint16_t*>(src);
  eachPixel<1, 1>(d, b.dstStride, s, b, [&](uint16_t* dp, const uint16_t* sp) {
    const int64_t v = *sp & 0x0FFF;
    int64_t out = 0;
    if (code == 1) out = keep16(v, shift);
    else if (code == 3) out = std::min(kMax16, *dp + keep16(v, shift));
    else out = runningMean(*dp, static_cast<uint32_t>(v) << (shift & 31), n, kMax16);
    *dp = static_cast<uint16_t>(out);
  });
  return 1;
}

int CombineBlockMono10ToRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src,
                              int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                              int32_t code, int32_t shift, int32_t n) {
  Block b{};
  if (!prepareTo48(code, shift, n) ||
      !makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b))
    return 0;
  auto* d = static_cast<uint16_t*>(dst);
  const auto* s = static_cast<const uint16_t*>(src);
  eachPixel<3, 1>(d, b.dstStride * 3, s, b, [&](uint16_t* dp, const uint16_t* sp) {
    const int64_t low10 = int64_t{*sp & 0x3FFu} << shift, low12 = int64_t{*sp & 0x0FFFu} << shift;
    for (size_t k = 0; k < 3; ++k) {
      const int64_t c = dp[k];
      int64_t out = 0;
      switch (code) {
        case 1: out = std::min(kMax16, low10); break;
        case 3: out = std::min(kMax16, c + low10); break;
        case 4: out = std::max<int64_t>(0, c - low10); break;
        case 9: out = clampTo(int64_t{n} * low10, kMax16); break;
        default: out = runningMean(c, low12, n, kMax16); break;  // 7 (shift 0) and 8
      }
      dp[k] = static_cast<uint16_t>(out);
    }
  });
  return 1;
}

int CombineBlockBGR24(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n) {
  if (code != 1 && code != 3 && code != 4 && code != 5 && code != 7) return 0;
  if (code == 7 && n < 1) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b)) return 0;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const size_t pitch = b.dstStride * 3;
  switch (code) {
    case 1: return copyRows(d, pitch, s, b, 3);
    case 3: return eachByte<3, 3, 3>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::min(kMax8, x + v); });
    case 4: return eachByte<3, 3, 3>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::max<int64_t>(0, x - v); });
    case 5: return eachByte<3, 3, 3>(d, pitch, s, b, [](int64_t x, int64_t v) { return (x + v) >> 1; });
    default: return eachByte<3, 3, 3>(d, pitch, s, b, [n](int64_t x, int64_t v) { return runningMean(x, v, n, kMax8); });
  }
}

int CombineBlockBGR32ToBGR24(void* dst, int32_t dstWidth, int32_t dstX, int32_t dstY, const void* src,
                             int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                             int32_t code, int32_t n) {
  if (code != 1 && code != 3 && code != 4 && code != 5 && code != 7 && code != 9) return 0;
  if (code == 5) code = 7, n = 2;
  if (code == 7 && n < 1) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstWidth, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b)) return 0;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const size_t pitch = (b.dstStride * 3 + 3) / 4 * 4;
  switch (code) {
    case 1: return copyBgr32ToBgr24(d, pitch, s, b);
    case 3: return eachByte<3, 4, 3>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::min(kMax8, x + v); });
    case 4: return eachByte<3, 4, 3>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::max<int64_t>(0, x - v); });
    // The gain saturates at both ends rather than wrapping through 16 bits.
    case 9: return eachByte<3, 4, 3>(d, pitch, s, b, [n](int64_t, int64_t v) { return clampTo(v * n, kMax8); });
    default: return eachByte<3, 4, 3>(d, pitch, s, b, [n](int64_t x, int64_t v) { return fixedForm(x, v, n); });
  }
}

int CombineBlockBGR32(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n) {
  if (code < 1 || code > 7 || code == 6) return 0;
  if (code == 7 && n < 1) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, code == 2 ? 2 : 1, b))
    return 0;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const size_t pitch = b.dstStride * 4;
  switch (code) {
    case 1: return copyRows(d, pitch, s, b, 4);
    case 2:
      for (size_t r = 0; r < b.height; ++r) {
        const uint8_t* sp = s + ((b.srcY + r) * b.srcStride + b.srcX) * 4;
        uint8_t* top = d + (b.dstY + 2 * r) * pitch + b.dstX * 4;
        for (size_t c = 0; c < b.width; ++c)
          for (uint8_t* p : {top + 8 * c, top + 8 * c + 4, top + pitch + 8 * c, top + pitch + 8 * c + 4})
            std::copy(sp + 4 * c, sp + 4 * c + 4, p);
      }
      return 1;
    case 3: return eachByte<4, 4, 4>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::min(kMax8, x + v); });
    case 4: return eachByte<4, 4, 4>(d, pitch, s, b, [](int64_t x, int64_t v) { return std::max<int64_t>(0, x - v); });
    case 5: return eachByte<4, 4, 4>(d, pitch, s, b, [](int64_t x, int64_t v) { return (x + v + 1) >> 1; });
    default: return eachByte<4, 4, 3>(d, pitch, s, b, [n](int64_t x, int64_t v) { return fixedForm(x, v, n); });
  }
}

int CombineBlockRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t shift,
                      int32_t n) {
  if (code != 1 && code != 3 && code != 8) return 0;
  if (shift < -31 || shift > 31 || (code == 8 && (shift < 0 || n < 1))) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b)) return 0;
  auto* d = static_cast<uint16_t*>(dst);
  const auto* s = static_cast<const uint16_t*>(src);
  eachPixel<3, 3>(d, b.dstStride * 3, s, b, [&](uint16_t* dp, const uint16_t* sp) {
    for (size_t k = 0; k < 3; ++k) {
      const int64_t v = shift >= 0 ? int64_t{sp[k]} << shift : int64_t{sp[k]} >> -shift;
      int64_t out = 0;
      if (code == 1) out = v & 0xFFFF;
      else if (code == 3) out = std::min(kMax16, dp[k] + v);
      else out = runningMean(dp[k], v, n, kMax16);
      dp[k] = static_cast<uint16_t>(out);
    }
  });
  return 1;
}

// Code 7 averages the masked fields like code 8 with shift 0: reading the
// unmasked word would mix the other channels' bits into each result.
int CombineBlock32ToRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src,
                          int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code,
                          int32_t shift, int32_t n) {
  Block b{};
  if (!prepareTo48(code, shift, n) ||
      !makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b))
    return 0;
  auto* d = static_cast<uint16_t*>(dst);
  const auto* s = static_cast<const uint32_t*>(src);
  eachPixel<3, 1>(d, b.dstStride * 3, s, b, [&](uint16_t* dp, const uint32_t* sp) {
    for (size_t k = 0; k < 3; ++k) {
      const int64_t f = (*sp >> (10 * k)) & 0x3FF, c = dp[k];
      int64_t out = 0;
      switch (code) {
        case 1: out = keep16(f, shift); break;
        case 3: out = std::min(kMax16, c + keep16(f, shift)); break;
        case 4: out = std::max<int64_t>(0, c - keep16(f, shift)); break;
        case 9: out = clampTo(int64_t{n} * (f << shift), kMax16); break;
        default: out = runningMean(c, f << shift, n, kMax16); break;  // 7 (shift 0) and 8
      }
      dp[k] = static_cast<uint16_t>(out);
    }
  });
  return 1;
}

int CombineBlock8(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                  int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n) {
  if (code != 1 && code != 3 && code != 7) return 0;
  if (code == 7 && n < 1) return 0;
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, srcStride, srcX, srcY, width, height, 1, b)) return 0;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  switch (code) {
    case 1: return copyRows(d, b.dstStride, s, b, 1);
    case 3: return eachByte<1, 1, 1>(d, b.dstStride, s, b, [](int64_t x, int64_t v) { return std::min(kMax8, x + v); });
    default: return eachByte<1, 1, 1>(d, b.dstStride, s, b, [n](int64_t x, int64_t v) { return fixedForm(x, v, n); });
  }
}

void CopyRowBytes(void* dst, std::ptrdiff_t dstPitch, const void* src, std::ptrdiff_t srcPitch, size_t rowBytes,
                  size_t rows) {
  if (rowBytes == 0 || rows == 0 || dst == nullptr || src == nullptr) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uintptr_t d0 = 0, d1 = 0, s0 = 0, s1 = 0;
  rowSpan(d, dstPitch, rowBytes, rows, d0, d1);
  rowSpan(s, srcPitch, rowBytes, rows, s0, s1);
  const bool apart = d1 <= s0 || s1 <= d0;
#if defined(__x86_64__)
  if (apart && rowBytes >= 256 && rowBytes * rows >= kStreamedBlock) {
    for (size_t r = 0; r < rows; ++r) {
      const auto step = static_cast<std::ptrdiff_t>(r);
      streamRow(d + step * dstPitch, s + step * srcPitch, rowBytes);
    }
    _mm_sfence();
    return;
  }
#endif
  for (size_t r = 0; r < rows; ++r) {
    const auto step = static_cast<std::ptrdiff_t>(r);
    if (apart) std::memcpy(d + step * dstPitch, s + step * srcPitch, rowBytes);
    else std::memmove(d + step * dstPitch, s + step * srcPitch, rowBytes);
  }
}

int CopyBlock32(void* dst, int32_t dstX, int32_t dstY, int32_t dstStride, const void* src, int32_t width,
                int32_t height) {
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, width, 0, 0, width, height, 1, b)) return 0;
  return copyRows(static_cast<uint8_t*>(dst), b.dstStride * 4, static_cast<const uint8_t*>(src), b, 4);
}

int CopyBlockRaw12(void* dst, int32_t dstX, int32_t dstY, int32_t dstStride, const void* src, int32_t width,
                   int32_t height) {
  Block b{};
  if (!makeBlock(dst, src, dstStride, dstX, dstY, width, 0, 0, width, height, 1, b)) return 0;
  eachPixel<1, 1>(static_cast<uint16_t*>(dst), b.dstStride, static_cast<const uint32_t*>(src), b,
                  [](uint16_t* dp, const uint32_t* sp) { *dp = static_cast<uint16_t>(*sp & 0x0FFF); });
  return 1;
}

}  // namespace pixroutines
