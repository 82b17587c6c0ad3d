#pragma once
// The measuring modules behind the histogram and pixel-line handles, made fresh for
// each measurement.
#include <cstdint>

#include "core/image.h"
#include "processing/measurement_data.h"

namespace img::processing {

class HistogramIfc {
 public:
  virtual ~HistogramIfc() = default;
  virtual void Process(const IfcImage& image, HistogramData& out) = 0;
};

class CollectLineIfc {
 public:
  virtual ~CollectLineIfc() = default;
  virtual void CollectRow(const IfcImage& image, uint64_t y, LineData& out) = 0;
  virtual void CollectColumn(const IfcImage& image, uint64_t x, LineData& out) = 0;
};

}  // namespace img::processing
