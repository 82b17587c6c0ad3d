// The 14-bit Bayer to 8-bit colour conversion of the PCI camera's live copy.
#include "processing/bayer14.h"

#include <algorithm>
#include <cstddef>

#include "platform/parallel.h"

namespace pixroutines {

namespace {

constexpr int kColours[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
constexpr uint32_t kWorkers = 4;

// A neighbour mean, limited to 14 bits, as an 8-bit level.
inline uint8_t Clamped(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 0x3FFF) >> 6); }

void ConvertRows(uint8_t* destination, int32_t columns, int32_t rowBegin, int32_t rowEnd, int32_t pixelStep,
                 int32_t rowStride, int32_t byteOrder, const uint16_t* source, int32_t sourceWidth,
                 int32_t firstColumn, int32_t firstRow, int32_t pattern) {
  const auto width = static_cast<std::ptrdiff_t>(sourceWidth);
  const int redAt = byteOrder == 1 ? 2 : 0, blueAt = byteOrder == 1 ? 0 : 2;
  for (int32_t r = rowBegin; r < rowEnd; ++r) {
    const int32_t y = firstRow + r;
    const uint16_t* row = source + y * width;
    uint8_t* out = destination + static_cast<std::ptrdiff_t>(r) * rowStride;
    for (int32_t c = 0; c < columns; ++c, out += pixelStep) {
      const int32_t x = firstColumn + c;
      const uint16_t* p = row + x;
      const uint32_t centre = p[0], left = p[-1], right = p[1], above = p[-width], below = p[width];
      uint8_t red, green, blue;
      const int colour = GetBayerColor(pattern, x, y);
      if (colour == 1 || colour == 2) {
        green = static_cast<uint8_t>(centre >> 6);
        const uint8_t horizontal = Clamped((left + right) >> 1), vertical = Clamped((above + below) >> 1);
        red = colour == 1 ? horizontal : vertical;
        blue = colour == 1 ? vertical : horizontal;
      } else {
        green = Clamped((left + right + above + below) >> 2);
        const uint32_t corners = uint32_t{p[-width - 1]} + p[-width + 1] + p[width - 1] + p[width + 1];
        const uint8_t diagonal = Clamped(corners >> 2);
        red = colour == 0 ? static_cast<uint8_t>(centre >> 6) : diagonal;
        blue = colour == 0 ? diagonal : static_cast<uint8_t>(centre >> 6);
      }
      out[redAt] = red;
      out[1] = green;
      out[blueAt] = blue;
    }
  }
}

}  // namespace

int GetBayerColor(int32_t pattern, int32_t x, int32_t y) { return kColours[pattern & 3][(x & 1) + 2 * (y & 1)]; }

int ConvertBayer14ToRgb8(uint8_t* destination, int32_t columns, int32_t rows, int32_t pixelStep, int32_t rowStride,
                         int32_t byteOrder, const uint16_t* source, int32_t sourceWidth, int32_t firstColumn,
                         int32_t firstRow, int32_t pattern) {
  if (destination == nullptr || source == nullptr || columns <= 0 || rows <= 0) return 0;
  const uint32_t workers = std::min<uint32_t>(kWorkers, static_cast<uint32_t>(rows));
  platform::parallelFor(workers, [&](uint32_t w) {
    const auto begin = static_cast<int32_t>(static_cast<int64_t>(rows) * w / workers);
    const auto end = static_cast<int32_t>(static_cast<int64_t>(rows) * (w + 1) / workers);
    ConvertRows(destination, columns, begin, end, pixelStep, rowStride, byteOrder, source, sourceWidth, firstColumn,
                firstRow, pattern);
  });
  return 0;
}

}  // namespace pixroutines
