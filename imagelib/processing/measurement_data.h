#pragma once
// Results of the measurement modules, kept under histogram and pixel-line handles.
#include <cstdint>
#include <vector>

#include "core/pixel_format.h"

namespace img::processing {

struct HistogramChannel {
  uint64_t pixelSum = 0;
  uint64_t pixelCount = 0;
  std::vector<uint64_t> bins;
};

struct HistogramData {
  std::vector<HistogramChannel> channels;
  PixelFormatId pixelFormat = 0;
};

struct LineData {
  std::vector<std::vector<uint32_t>> values;
  PixelFormatId pixelFormat = 0;
  bool horizontal = false;
  uint64_t offset = 0;
};

}  // namespace img::processing
