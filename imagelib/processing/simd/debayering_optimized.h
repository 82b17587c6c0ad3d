#pragma once
// The hand-vectorised Bayer fast path the image converter offers each step to first.
#include <cstdint>

#include "core/cpu_features.h"

namespace img::processing {

class DebayeringOptimized {
 public:
  DebayeringOptimized();

  // True when a kernel wrote the whole output (width x height pixels of outputFormat,
  // rows packed without gaps); false when declined, and then nothing was written. Both
  // buffers hold whole images from their first byte. Never writes more than outputBytes.
  bool Process(const uint8_t* input, uint64_t width, uint64_t height, int32_t inputFormat,
               uint8_t* output, uint64_t outputBytes, int32_t outputFormat, int32_t mode) const;

  const zorpu::CpuFeatures& Features() const { return features; }

 private:
  zorpu::CpuFeatures features;
};

}  // namespace img::processing
