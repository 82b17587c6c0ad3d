#pragma once
// The portable 3x3 colour correction: an in-place module whose per-format instances
// correct one pixel at a time in float, halves rounded up.
#include <cstdint>

#include "core/pixel_format.h"
#include "processing/inplace_module.h"

namespace img::pixel_modifier {

// The correction of one pixel of format fmt with the nine factors, row by row (row r
// makes output channel r from red, green, blue). Formats without red, green and blue
// access fail with "No rgb access for format: ".
template <PixelFormatId fmt>
struct CorrectColor {
  static void Process(uint8_t* pixel, const float* factors);
};

}  // namespace img::pixel_modifier

namespace img::processing {

template <PixelFormatId fmt>
class TSimpleColorCorrection_Inplace_Impl final : public InplaceProcessingModuleSupported {
 public:
  // Reads the factors through GetParameters; does nothing while they are not set.
  void Process(IfcImage& image) override;
};

#define PXCORE_EXTERN_COLOR(id) extern template class TSimpleColorCorrection_Inplace_Impl<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_COLOR)
#undef PXCORE_EXTERN_COLOR

extern template class TemplateWrapper_InplaceProcessingModule<TSimpleColorCorrection_Inplace_Impl>;

class SimpleColorCorrection_Inplace final
    : public TemplateWrapper_InplaceProcessingModule<TSimpleColorCorrection_Inplace_Impl> {
 public:
  explicit SimpleColorCorrection_Inplace(const float* factors);  // nine, row order

  // The module's own factors: every instance reads them at each Process, so a change
  // takes effect without a new instance.
  void* GetParameters() override { return factors; }
  // Copies nine floats; the address is not kept.
  void SetParameters(void* p) override;

 private:
  float factors[9];
};

}  // namespace img::processing
