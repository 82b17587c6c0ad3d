#pragma once
// The hot-pixel corrector as the exported functions see it: a conversion module whose
// settings record they read and write directly.
#include <cstdint>
#include <vector>

#include "processing/conversion_module.h"

namespace img::processing {

struct Hotpixel {
  uint64_t x;  // column
  uint64_t y;  // row
};

struct HotpixelCorrectionParameters {
  int32_t sensitivityLevel = 3;
  int32_t thresholdA = 16;
  int32_t thresholdB = 3;
  int32_t gainFactorPercent = 100;
  std::vector<Hotpixel> hotpixels;
  uint64_t hotpixelCount = 0;
  bool forceRedetect = false;
  bool detectOnly = false;
};

class AdaptiveHotpixelCorrection : public IfcConversionProcessingModule {
 public:
  HotpixelCorrectionParameters& Parameters() { return parameters; }
  const void* GetParameters() const override { return &parameters; }
  virtual void SetSensitivity(int32_t level) = 0;

 protected:
  HotpixelCorrectionParameters parameters;
};

}  // namespace img::processing
