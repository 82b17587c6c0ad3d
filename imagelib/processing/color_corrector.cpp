// Colour correction behind the colour-corrector handles: the vectorised path first, the
// portable in-place module for whatever it declines.
#include <cstring>
#include <mutex>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "processing/color_correction.h"
#include "processing/simd/color_correction_optimized.h"

namespace img::processing {
namespace {

class ColorCorrectorModule final : public ColorCorrector {
 public:
  ColorCorrectorModule(std::shared_ptr<buffer::IfcBufferFactory> factory, const float* factors)
      : bufferFactory(std::move(factory)),
        colorCorrection(std::make_shared<SimpleColorCorrection_Inplace>(factors)),
        colorCorrectionOptimized(std::make_shared<ColorCorrectionOptimized>(factors)) {}

  void SetColorCorrectionFactors(const float* f) override {
    std::lock_guard lock(mutex);
    colorCorrection->SetParameters(const_cast<float*>(f));
    colorCorrectionOptimized->SetFactors(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
  }

  const float* GetColorCorrectionFactors() const override {
    return static_cast<const float*>(colorCorrection->GetParameters());
  }

  void CopyColorCorrectionFactors(float* out) const override {
    std::lock_guard lock(mutex);
    std::memcpy(out, colorCorrection->GetParameters(), 9 * sizeof(float));
  }

  bool IsPixelFormatSupported(PixelFormatId format) const override {
    if (colorCorrectionOptimized->IsPixelFormatSupported(format)) return true;
    return PixelFormatInfo_Type(format) == PixelFormatType::Color &&
           (!PixelFormatInfo_IsPacked(format) || format == pf::RGB10p32);
  }

  std::shared_ptr<IfcImage> Process(const IfcImage& input) override {
    std::shared_ptr<IfcImage> out = input.Clone(*bufferFactory);
    Correct(*out);
    return out;
  }

  void ProcessInPlace(IfcImage& image) override { Correct(image); }

 private:
  void Correct(IfcImage& image) {
    std::lock_guard lock(mutex);
    if (!colorCorrectionOptimized->TryProcess(image, image)) colorCorrection->Process(image);
  }

  // Serialises the setter and the corrections: a matrix or per-format instance is never
  // replaced under a running image.
  mutable std::mutex mutex;
  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory;
  std::shared_ptr<SimpleColorCorrection_Inplace> colorCorrection;
  std::shared_ptr<ColorCorrectionOptimized> colorCorrectionOptimized;
};

}  // namespace
}  // namespace img::processing

namespace pxcore::internal::seams {
std::shared_ptr<img::processing::ColorCorrector> MakeColorCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory, const float* factors) {
  return std::make_shared<img::processing::ColorCorrectorModule>(std::move(factory), factors);
}
}  // namespace pxcore::internal::seams
