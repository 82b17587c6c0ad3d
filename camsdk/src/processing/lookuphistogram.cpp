#include "processing/lookuphistogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pixroutines {
namespace {

bool imageValid(const void* p, int32_t width, int32_t height) { return p != nullptr && width >= 0 && height >= 0; }

// Count scale of a sub-sampled histogram: 0 when the steps sample no pixel
// of an n-pixel bitmap (so that nothing divides by zero).
double sampleScale(uint64_t pixels, int32_t columnStep, int32_t rowStep) {
  const uint64_t product = static_cast<uint64_t>(columnStep) * static_cast<uint64_t>(rowStep);
  if (product == 0 || product > pixels) return 0;
  return static_cast<double>(pixels) / static_cast<double>(pixels / product);
}

uint32_t scaledCount(uint32_t count, double scale) {
  return static_cast<uint32_t>(std::min(std::trunc(count * scale), 4294967295.0));
}

struct Rect {
  size_t x0, y0, x1, y1;  // half open
};

void countPixels(uint32_t* hist[3], const uint8_t* pixels, size_t width, const Rect& r, size_t colStep,
                 size_t rowStep) {
  for (size_t y = r.y0; y < r.y1; y += rowStep)
    for (size_t x = r.x0; x < r.x1; x += colStep) {
      const uint8_t* p = pixels + (y * width + x) * 4;
      ++hist[0][p[2]];
      ++hist[1][p[1]];
      ++hist[2][p[0]];
    }
}

bool headerValid(const BITMAPINFOHEADER* h) {
  return h != nullptr && h->biBitCount == 32 && h->biWidth >= 0 && h->biHeight >= 0;
}

}  // namespace

int ApplyLutBGR32(void* pixels, int32_t width, int32_t height, const uint8_t* tableByte2, const uint8_t* tableByte1,
                  const uint8_t* tableByte0) {
  if (!imageValid(pixels, width, height) || !tableByte2 || !tableByte1 || !tableByte0) return 0;
  auto* p = static_cast<uint8_t*>(pixels);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i, p += 4) {
    p[0] = tableByte0[p[0]];
    p[1] = tableByte1[p[1]];
    p[2] = tableByte2[p[2]];
  }
  return 1;
}

int ApplyLutPacked30(void* words, int32_t width, int32_t height, const uint16_t* tableLow, const uint16_t* tableMid,
                     const uint16_t* tableHigh) {
  if (!imageValid(words, width, height) || !tableLow || !tableMid || !tableHigh) return 0;
  auto* w = static_cast<uint32_t*>(words);
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = w[i];
    w[i] = (uint32_t{tableHigh[(v >> 20) & 0x3FF] & 0x3FFu} << 20) |
           (uint32_t{tableMid[(v >> 10) & 0x3FF] & 0x3FFu} << 10) | (tableLow[v & 0x3FF] & 0x3FFu);
  }
  return 1;
}

int GetSflAeHistogram(uint32_t* histR, int32_t* peakR, uint32_t* histG, int32_t* peakG, uint32_t* histB,
                      int32_t* peakB, int32_t* lowest, int32_t* highest, const BITMAPINFOHEADER* header,
                      const void* pixels, int32_t columnStep, int32_t rowStep) {
  if (!headerValid(header) || pixels == nullptr || !histR || !histG || !histB) return 0;
  if (!peakR || !peakG || !peakB || !lowest || !highest) return 0;
  const size_t w = static_cast<size_t>(header->biWidth), h = static_cast<size_t>(header->biHeight);
  const double scale = sampleScale(uint64_t{w} * h, columnStep, rowStep);
  if (scale == 0) return 0;
  uint32_t* hist[3] = {histR, histG, histB};
  countPixels(hist, static_cast<const uint8_t*>(pixels), w, Rect{0, 0, w, h}, static_cast<size_t>(columnStep),
              static_cast<size_t>(rowStep));
  const bool scaled = columnStep != 1 || rowStep != 1;
  int32_t* peak[3] = {peakR, peakG, peakB};
  uint32_t greatest[3] = {0, 0, 0};
  *lowest = *highest = -1;
  for (int32_t v = 0; v < 256; ++v) {
    if (histR[v] == 0 && histG[v] == 0 && histB[v] == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (scaled) hist[k][v] = scaledCount(hist[k][v], scale);
      if (hist[k][v] > greatest[k]) greatest[k] = hist[k][v], *peak[k] = v;
    }
    if (*lowest == -1) *lowest = v;
    *highest = v;
  }
  return 1;
}

int GetSflAeHistogramInRegion(uint32_t* histR, int32_t* lowestR, int32_t* highestR, int32_t* peakR, uint32_t* histG,
                              int32_t* lowestG, int32_t* highestG, int32_t* peakG, uint32_t* histB,
                              int32_t* lowestB, int32_t* highestB, int32_t* peakB, const BITMAPINFOHEADER* header,
                              const void* pixels, int32_t regionX, int32_t regionY, int32_t regionWidth,
                              int32_t regionHeight, int32_t columnStep, int32_t rowStep) {
  if (!headerValid(header) || pixels == nullptr || !histR || !histG || !histB) return 0;
  if (!lowestR || !highestR || !peakR || !lowestG || !highestG || !peakG || !lowestB || !highestB || !peakB) return 0;
  const int64_t w = header->biWidth, h = header->biHeight;
  const double scale = sampleScale(static_cast<uint64_t>(w * h), columnStep, rowStep);
  if (scale == 0) return 0;
  // The region is clipped to the bitmap.
  const int64_t x0 = std::clamp<int64_t>(regionX, 0, w), y0 = std::clamp<int64_t>(regionY, 0, h);
  const int64_t x1 = std::clamp<int64_t>(int64_t{regionX} + std::max(regionWidth, 0), x0, w);
  const int64_t y1 = std::clamp<int64_t>(int64_t{regionY} + std::max(regionHeight, 0), y0, h);
  uint32_t* hist[3] = {histR, histG, histB};
  const auto z = [](int64_t v) { return static_cast<size_t>(v); };
  countPixels(hist, static_cast<const uint8_t*>(pixels), z(w), Rect{z(x0), z(y0), z(x1), z(y1)},
              z(columnStep), z(rowStep));
  const bool scaled = columnStep != 1 || rowStep != 1;
  int32_t* lowest[3] = {lowestR, lowestG, lowestB};
  int32_t* highest[3] = {highestR, highestG, highestB};
  int32_t* peak[3] = {peakR, peakG, peakB};
  uint32_t greatest[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) *lowest[k] = *highest[k] = -1;
  for (int32_t v = 0; v < 256; ++v) {
    if (histR[v] == 0 && histG[v] == 0 && histB[v] == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (scaled) hist[k][v] = scaledCount(hist[k][v], scale);
      if (hist[k][v] == 0) continue;
      if (*lowest[k] == -1) *lowest[k] = v;
      *highest[k] = v;
      if (hist[k][v] > greatest[k]) greatest[k] = hist[k][v], *peak[k] = v;
    }
  }
  return 1;
}

int MakeHistogram48Mono(uint32_t* histogram, int32_t* lowest, int32_t* highest, int32_t* fullest,
                        const uint16_t* samples, int32_t imageWidth, int32_t imageHeight, int32_t regionX,
                        int32_t regionY, int32_t regionWidth, int32_t regionHeight) {
  if (!histogram || !lowest || !highest || !fullest || !samples || imageWidth <= 0 || imageHeight <= 0) return 0;
  const int64_t x0 = std::clamp<int64_t>(regionX, 0, imageWidth), y0 = std::clamp<int64_t>(regionY, 0, imageHeight);
  const int64_t x1 = std::clamp<int64_t>(int64_t{regionX} + std::max(regionWidth, 0), x0, imageWidth);
  const int64_t y1 = std::clamp<int64_t>(int64_t{regionY} + std::max(regionHeight, 0), y0, imageHeight);
  for (int64_t y = y0; y < y1; ++y) {
    const uint16_t* row = samples + y * imageWidth;
    for (int64_t x = x0; x < x1; ++x) ++histogram[row[x] >> 8];
  }
  *lowest = *highest = *fullest = -1;
  uint32_t greatest = 0;
  for (int32_t v = 0; v < 256; ++v) {
    if (histogram[v] == 0) continue;
    if (*lowest == -1) *lowest = v;
    *highest = v;
    if (histogram[v] > greatest) greatest = histogram[v], *fullest = v;
  }
  return 1;
}

}  // namespace pixroutines
