// The raw kernel exports: unpacking, Bayer histograms and their
// post-processing, mosaic and separated layouts, unmixing, gain/offset tables.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/processor_loader.h"
#include "pixkern/pixkern.h"
#include "tensa/rows.h"

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

namespace {

// Rows of an RGGB mosaic in pairs; an odd height leaves a last even row that
// is handled alone, so nothing touches the row after the image.
template <class EvenRow, class OddRow>
void ForRowPairs(int height, EvenRow even, OddRow odd) {
  if (height <= 0) return;
  for (int y = 0; y + 1 < height; y += 2) {
    even(y);
    odd(y + 1);
  }
  if (height % 2 != 0) even(height - 1);
}

template <class Sample, class Bin>
void CountMosaic(const Sample* mosaic, int width, int height, int stride, uint32_t* const hist[3], Bin bin) {
  if (width < 2) return;
  const int pairs = width / 2;
  ForRowPairs(
      height,
      [&](int y) {
        const Sample* row = mosaic + static_cast<std::ptrdiff_t>(y) * stride;
        for (int k = 0; k < pairs; ++k) {
          ++hist[0][bin(row[2 * k])];
          ++hist[1][bin(row[2 * k + 1])];
        }
      },
      [&](int y) {
        const Sample* row = mosaic + static_cast<std::ptrdiff_t>(y) * stride;
        for (int k = 0; k < pairs; ++k) {
          ++hist[1][bin(row[2 * k])];
          ++hist[2][bin(row[2 * k + 1])];
        }
      });
}

// The stretch and scale rule: sampled, neighbours averaged past the halfway point.
void Resample(const uint32_t* source, uint32_t sourceLength, uint32_t* target, uint32_t targetLength) {
  uint32_t a = 0, j = 0;
  const uint32_t produced = sourceLength == targetLength ? targetLength : targetLength - 1;
  const auto at = [&](uint32_t k) { return k < sourceLength ? source[k] : 0u; };
  for (uint32_t k = 0; k < produced; ++k) {
    uint32_t v = at(j);
    if (a >= targetLength / 2 && j + 1 < sourceLength) v = static_cast<uint32_t>((uint64_t{at(j)} + at(j + 1)) >> 1);
    target[k] = v;
    a += sourceLength;
    if (a >= targetLength) {
      ++j;
      a -= targetLength;
    }
  }
  if (sourceLength < targetLength) target[targetLength - 1] = at(j);
}

// The unmixing matrix: symmetric under exchanging R and B, rows summing to 1.
constexpr float kUnmix[3][4] = {{1.75f, -1.0f, 0.25f, 0.0f}, {-0.5f, 2.0f, -0.5f, 0.0f}, {0.25f, -1.0f, 1.75f, 0.0f}};

void LimitTo(uint16_t* samples, std::size_t count, uint16_t max) {
  for (std::size_t i = 0; i < count; ++i) samples[i] = std::min(samples[i], max);
}

}  // namespace

void unpack10(const std::uint8_t* packed, std::uint16_t* out, std::uint64_t count) {
  static const flt::CProcessorRef processor = flt::CProcessorRef::LoadBest();
  if (processor) processor->Unpack10(packed, out, count);
}

void _fltUnpack12_16(std::uint16_t* src, int, int rows, int srcStride, int secondFieldOffset, std::uint16_t* dst,
                     int dstRowLength) {
  if (rows <= 0 || dstRowLength <= 0) return;
  const auto decode = [](const uint16_t* w, uint16_t* d) {
    d[0] = static_cast<uint16_t>((w[0] & 15) | (w[1] & 15) << 4 | (w[2] & 15) << 8);
    d[1] = static_cast<uint16_t>(w[0] >> 4);
    d[2] = static_cast<uint16_t>(w[1] >> 4);
    d[3] = static_cast<uint16_t>(w[2] >> 4);
  };
  const int groups = dstRowLength / 4, rest = dstRowLength % 4;
  for (int i = 0; i < rows; ++i) {
    const int sourceRow = secondFieldOffset == 0 ? i : (i % 2 == 0 ? i / 2 : i / 2 + secondFieldOffset);
    const uint16_t* s = src + static_cast<std::ptrdiff_t>(sourceRow) * srcStride;
    uint16_t* d = dst + static_cast<std::ptrdiff_t>(i) * dstRowLength;
    for (int g = 0; g < groups; ++g) decode(s + 3 * g, d + 4 * g);
    if (rest != 0) {
      // The last group holds fewer samples than four: only the words that
      // carry them (12 bits each) are read and only they are written.
      uint16_t words[3] = {}, samples[4];
      std::memcpy(words, s + 3 * groups, static_cast<std::size_t>((3 * rest + 3) / 4) * 2);
      decode(words, samples);
      std::memcpy(d + 4 * groups, samples, static_cast<std::size_t>(rest) * 2);
    }
  }
}

void fltHistogramRGGB_mosaic_unp16(std::uint16_t* mosaic, int width, int height, int stride,
                                   std::uint32_t* const hist[3]) {
  CountMosaic(mosaic, width, height, stride, hist, [](uint16_t v) { return v; });
}

void fltHistogramRGGB_mosaic_unp16_sr(std::uint16_t* mosaic, int width, int height, int stride,
                                      std::uint32_t* const hist[3], unsigned shift) {
  const unsigned s = shift % 64;
  CountMosaic(mosaic, width, height, stride, hist, [s](uint16_t v) { return static_cast<uint32_t>(uint64_t{v} >> s); });
}

void fltHistogramRGGB_mosaic_unp8(std::uint8_t* mosaic, int width, int height, int stride,
                                  std::uint32_t* const hist[3]) {
  for (int h = 0; h < 3; ++h) std::fill(hist[h], hist[h] + 256, 0u);
  fltHistogramRGGB_mosaic_unp8_no_reset(mosaic, width, height, stride, hist);
}

void fltHistogramRGGB_mosaic_unp8_no_reset(std::uint8_t* mosaic, int width, int height, int stride,
                                           std::uint32_t* const hist[3]) {
  CountMosaic(mosaic, width, height, stride, hist, [](uint8_t v) { return v; });
}

void fltHistogramRGGB_sep_unp16(std::uint16_t* const planes[4], int width, int height, int stride,
                                std::uint32_t* const hist[3]) {
  static constexpr int kTarget[4] = {0, 1, 1, 2};
  for (int p = 0; p < 4; ++p) {
    uint32_t* h = hist[kTarget[p]];
    if (!planes[p] || !h) continue;
    for (int y = 0; y < height; ++y) {
      const uint16_t* row = planes[p] + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) ++h[row[x]];
    }
  }
}

void fltHistogramRGGBToGray_sep_unp16(std::uint16_t* const planes[4], int width, int height, int stride,
                                      std::uint32_t* hist) {
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      ++hist[uint32_t{planes[0][o + x]} + planes[1][o + x] + planes[2][o + x] + planes[3][o + x]];
  }
}

void fltHistogramShiftDown(std::uint32_t* hist, unsigned count, unsigned shift, bool stretch) {
  if (shift >= count) {
    // Every bin moves out: nothing is left.
    std::fill(hist, hist + count, 0u);
    return;
  }
  if (shift != 0) {
    uint32_t below = 0;
    for (unsigned i = 0; i < shift; ++i) below += hist[i];
    hist[shift] += below;
  }
  std::memmove(hist, hist + shift, (count - shift) * sizeof(uint32_t));
  std::fill(hist + (count - shift), hist + count, 0u);
  if (!stretch) return;
  std::vector<uint32_t> stretched(count);
  Resample(hist, count - shift, stretched.data(), count);
  tensa::copy(stretched.data(), hist, count);
}

void fltHistogramScale(std::uint32_t* hist, unsigned from, unsigned to) {
  // Equal lengths change nothing; to 0 (it divided by zero) or from nothing
  // there is nothing to build.
  if (from == to || to == 0 || from == 0) return;
  std::vector<uint32_t> scaled(to);
  const unsigned c = from / to, d = from % to;
  unsigned a = 0, p = 0;
  const unsigned produced = from < to ? to - 1 : to;
  for (unsigned k = 0; k < produced; ++k) {
    uint32_t v = hist[p];
    if (a >= to / 2 && p + 1 < from) v = static_cast<uint32_t>((uint64_t{hist[p]} + hist[p + 1]) >> 1);
    scaled[k] = v;
    a += d;
    p += c;
    if (a >= to) {
      ++p;
      a -= to;
    }
  }
  if (from < to) scaled[to - 1] = hist[std::min(p, from - 1)];
  if (from > to) std::fill(hist + to, hist + from, 0u);
  std::copy(scaled.begin(), scaled.end(), hist);
}

void fltRGGB_mosaic2sep_unp16(std::uint16_t* mosaic, std::uint16_t* sep, int width, int height, int mosaicStride,
                              int sepStride) {
  const int half = width / 2;
  const auto split = [&](int y) {
    const uint16_t* m = mosaic + static_cast<std::ptrdiff_t>(y) * mosaicStride;
    uint16_t* s = sep + static_cast<std::ptrdiff_t>(y) * sepStride;
    for (int k = 0; k < half; ++k) {
      s[k] = m[2 * k];
      s[half + k] = m[2 * k + 1];
    }
  };
  ForRowPairs(height, split, split);
}

void fltRGGB_sep2mosaic_unp16(std::uint16_t* sep, std::uint16_t* mosaic, int width, int height, int sepStride,
                              int mosaicStride) {
  const int half = width / 2;
  const auto weave = [&](int y) {
    const uint16_t* s = sep + static_cast<std::ptrdiff_t>(y) * sepStride;
    uint16_t* m = mosaic + static_cast<std::ptrdiff_t>(y) * mosaicStride;
    for (int k = 0; k < half; ++k) {
      m[2 * k] = s[k];
      m[2 * k + 1] = s[half + k];
    }
  };
  ForRowPairs(height, weave, weave);
}

void fltUnmixRGGB_sep_unp16(std::uint16_t* const src[4], std::uint16_t* const dst[4], int width, int height,
                            int srcStride, int dstStride, std::uint16_t max) {
  constexpr int kSpan = 512;
  uint16_t triples[3 * kSpan];
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t so = static_cast<std::ptrdiff_t>(y) * srcStride;
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(y) * dstStride;
    for (int x = 0; x < width; x += kSpan) {
      const std::size_t n = static_cast<std::size_t>(std::min(kSpan, width - x));
      uint16_t* g = dst[1] + d + x;
      tensa::add_sr(src[1] + so + x, src[2] + so + x, g, 1, n);
      tensa::combine_3(src[0] + so + x, g, src[3] + so + x, triples, n);
      tensa::transform(triples, kUnmix, n);
      LimitTo(triples, 3 * n, max);
      tensa::separate_3(triples, dst[0] + d + x, g, dst[3] + d + x, n);
      std::memcpy(dst[2] + d + x, g, n * sizeof(uint16_t));
    }
  }
}

void fltUnmixRGGB_mosaic_unp16(std::uint16_t* src, std::uint16_t* dst, int width, int height, int srcStride,
                               int dstStride, std::uint16_t max) {
  constexpr int kPairs = 512;
  uint16_t triples[3 * kPairs];
  const int pairs = width / 2;
  for (int y = 0; y + 1 < height; y += 2) {
    const uint16_t* e = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    const uint16_t* o = e + srcStride;
    uint16_t* de = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    uint16_t* dod = de + dstStride;
    for (int k0 = 0; k0 < pairs; k0 += kPairs) {
      const int n = std::min(kPairs, pairs - k0);
      for (int k = 0; k < n; ++k) {
        const int c = 2 * (k0 + k);
        triples[3 * k] = o[c + 1];
        triples[3 * k + 1] = static_cast<uint16_t>((uint32_t{e[c + 1]} + o[c]) >> 1);
        triples[3 * k + 2] = e[c];
      }
      tensa::transform(triples, kUnmix, static_cast<std::size_t>(n));
      LimitTo(triples, static_cast<std::size_t>(3 * n), max);
      for (int k = 0; k < n; ++k) {
        const int c = 2 * (k0 + k);
        de[c] = triples[3 * k + 2];
        de[c + 1] = triples[3 * k + 1];
        dod[c] = triples[3 * k + 1];
        dod[c + 1] = triples[3 * k];
      }
    }
  }
  if (height > 0 && height % 2 != 0) {
    // A last row without its pair has no blue to unmix with: it is copied,
    // limited to max, and the row after the image is never read.
    const uint16_t* e = src + static_cast<std::ptrdiff_t>(height - 1) * srcStride;
    uint16_t* de = dst + static_cast<std::ptrdiff_t>(height - 1) * dstStride;
    for (int c = 0; c < 2 * pairs; ++c) de[c] = std::min(e[c], max);
  }
}

void fltMakeGainOffsetLUT(std::uint16_t* table, unsigned count, double start, double step, std::uint16_t max) {
  double v = start;
  for (unsigned i = 0; i < count; ++i, v += step) {
    if (v < 0)
      table[i] = 0;
    else if (v + 0.5 > max)
      table[i] = max;
    else
      table[i] = static_cast<uint16_t>(v + 0.5);
  }
}
