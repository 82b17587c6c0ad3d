#include "usbcore/orientedcopy.h"

#include <algorithm>
#include <cstddef>

namespace usbcore {
namespace {

struct Window {
  uint64_t x0, y0, width, height;
  bool flip, mirror;
  uint64_t flipHeight;  // H of the row mapping
};

Window makeWindow(uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int orientation, uint64_t flipHeight) {
  return {x0, y0, width, height, orientation == 1 || orientation == 3, orientation == 2 || orientation == 3,
          flipHeight};
}

// The window must lie inside the source rows and the destination row, and a
// reversed row order must not reach above row 0.
bool windowFits(const Window& w, uint64_t srcRowLength, uint64_t dstRowLength) {
  if (w.x0 + w.width > srcRowLength || w.width > dstRowLength) return false;
  return !w.flip || w.y0 + w.height <= w.flipHeight;
}

// f(destination row, destination column, source row, source column).
template <class F>
void walk(const Window& w, F f) {
  for (uint64_t i = 0; i < w.height; ++i) {
    const uint64_t sr = w.flip ? w.flipHeight - 1 - w.y0 - i : w.y0 + i;
    for (uint64_t j = 0; j < w.width; ++j) f(i, j, sr, w.mirror ? w.x0 + w.width - 1 - j : w.x0 + j);
  }
}

uint64_t accumulate(uint64_t d, uint64_t s, int mode, uint32_t count, uint64_t max) {
  const uint64_t t = count == 0 ? 1 : count;
  if (mode == 1) return std::min(d + s, max);
  if (mode == 2) return std::min((d * (t - 1) + s) / t, max);
  return std::min(s, max);
}

int leftShift(int shift) { return shift & 31; }
int tenBitShift(int shift) { return shift < 0 ? 0 : shift & 31; }

uint64_t packedChannel(uint32_t word, int channel) { return (word >> (20 - 10 * channel)) & 0x3FF; }

size_t at(uint64_t row, uint64_t rowLength, uint64_t col, uint64_t pixelSize) {
  return static_cast<size_t>((row * rowLength + col) * pixelSize);
}

// Channel k of the destination reads source channel swapped(k).
int swapped(int k, bool swap) { return swap ? 2 - k : k; }

// Three channels per pixel through convert, the first and third exchanged
// when swapping; further destination channels are left as they are.
template <typename D, typename S, class Convert>
int copyRgb(D* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const S* src, uint32_t srcRowLength,
            uint32_t srcPixelSize, const Window& w, bool swap, Convert convert) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    D* d = dst + at(i, dstRowLength, j, dstPixelSize);
    const S* p = src + at(sr, srcRowLength, sc, srcPixelSize);
    for (int k = 0; k < 3; ++k) d[k] = convert(p[swapped(k, swap)]);
  });
  return 1;
}

int accumulateRgb8(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                   uint32_t srcRowLength, uint32_t srcPixelSize, const Window& w, int mode, uint32_t count,
                   bool clearFourth) {
  if (!dst || !src || dstPixelSize < 3 || srcPixelSize < 3 || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    uint8_t* d = dst + at(i, dstRowLength, j, dstPixelSize);
    const uint8_t* s = src + at(sr, srcRowLength, sc, srcPixelSize);
    for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(accumulate(d[k], s[2 - k], mode, count, 255));
    if (clearFourth) d[3] = 0;
  });
  return 1;
}

int accumulatePacked10(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength,
                       const Window& w, int shift, int mode, uint32_t count, bool monochrome) {
  if (!dst || !src || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  const int s = tenBitShift(shift);
  const uint64_t samples = monochrome ? 1 : 3;
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    uint16_t* d = dst + at(i, dstRowLength, j, samples);
    const uint32_t word = src[at(sr, srcRowLength, sc, 1)];
    if (monochrome) {
      *d = static_cast<uint16_t>(accumulate(*d, packedChannel(word, 2) << s, mode, count, 65535));
      return;
    }
    for (int k = 0; k < 3; ++k)
      d[k] = static_cast<uint16_t>(accumulate(d[k], packedChannel(word, k) << s, mode, count, 65535));
  });
  return 1;
}

}  // namespace

int CopyMono16Oriented(uint16_t* dst, uint32_t dstRowLength, const uint16_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t y0, uint32_t width, uint32_t height, int orientation, int shift) {
  const Window w = makeWindow(x0, y0, width, height, orientation, height);
  if (!dst || !src || !windowFits(w, srcRowLength, dstRowLength)) return 0;
  const int s = leftShift(shift);
  walk(w, [&](uint64_t i, uint64_t j, uint64_t sr, uint64_t sc) {
    dst[at(i, dstRowLength, j, 1)] = static_cast<uint16_t>(uint32_t{src[at(sr, srcRowLength, sc, 1)]} << s);
  });
  return 1;
}

int CopyRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                     uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                     uint32_t height, int orientation, int shift, int swap) {
  const int s = leftShift(shift);
  return copyRgb(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                 makeWindow(x0, y0, width, height, orientation, height), swap == 1,
                 [s](uint8_t v) { return static_cast<uint8_t>(uint32_t{v} << s); });
}

int CopyRgb16Oriented(uint16_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                      uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                      uint32_t height, int orientation, int shift, int swap) {
  const int s = leftShift(shift);
  return copyRgb(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                 makeWindow(x0, y0, width, height, orientation, height), swap == 1,
                 [s](uint16_t v) { return static_cast<uint16_t>(uint32_t{v} << s); });
}

int CopyRgb16To8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                         uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                         uint32_t height, int orientation, int swap) {
  return copyRgb(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                 makeWindow(x0, y0, width, height, orientation, height), swap == 1,
                 [](uint16_t v) { return static_cast<uint8_t>(v >> 8); });
}

int AccumulateRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                           uint32_t srcRowLength, uint32_t srcHeight, uint32_t srcPixelSize, uint32_t x0, uint32_t y0,
                           uint32_t width, uint32_t height, int mode, uint32_t count, int orientation) {
  if (uint64_t{y0} + height > srcHeight) return 0;
  return accumulateRgb8(dst, dstRowLength, dstPixelSize, src, srcRowLength, srcPixelSize,
                        makeWindow(x0, y0, width, height, orientation, srcHeight), mode, count, false);
}

int AccumulatePacked10Oriented(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength,
                               uint32_t srcHeight, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int shift,
                               int mode, uint32_t count, int orientation, int monochrome) {
  if (uint64_t{y0} + height > srcHeight) return 0;
  return accumulatePacked10(dst, dstRowLength, src, srcRowLength,
                            makeWindow(x0, y0, width, height, orientation, srcHeight), shift, mode, count,
                            monochrome == 1);
}

int AccumulateRgb8(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                   uint32_t width, uint32_t height, int mode, uint32_t count) {
  return accumulateRgb8(dst, dstRowLength, 3, src, srcRowLength, 3, makeWindow(x0, 0, width, height, 0, height), mode,
                        count, false);
}

int AccumulateRgb8ToRgbx(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                         uint32_t width, uint32_t height, int mode, uint32_t count) {
  return accumulateRgb8(dst, dstRowLength, 4, src, srcRowLength, 3, makeWindow(x0, 0, width, height, 0, height), mode,
                        count, true);
}

int AccumulatePacked10(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t width, uint32_t height, int shift, int mode, uint32_t count) {
  return accumulatePacked10(dst, dstRowLength, src, srcRowLength, makeWindow(x0, 0, width, height, 0, height), shift,
                            mode, count, false);
}

}  // namespace usbcore
