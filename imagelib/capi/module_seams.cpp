// Seams of the modules this build does not contain yet. Each module's own source
// replaces the bodies here when it arrives.
#include "capi/modules.h"

#include "core/status.h"

namespace pxcore::internal {

void ThrowModuleUnavailable(const char* module) {
  throw MakeProcessingException(
      ImgStatusCode::NotAvailableZorpu,
      Location("pxcore::internal::ThrowModuleUnavailable()@", 12),
      std::string("The ") + module + " module is not available in this build!");
}

namespace seams {

std::shared_ptr<BinningModule> MakeBinning(std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<GainModule> MakeGain(std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<GammaModule> MakeGammaCorrector(std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<ColorCorrectorModule> MakeColorCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory>, const float*) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<TransformerModule> MakeImageTransformer(
    std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<HotpixelModule> MakeHotpixelCorrector() { ThrowModuleUnavailable("hot-pixel"); }

void MeasureHistogram(const img::IfcImage&, img::processing::HistogramData&) {
  ThrowModuleUnavailable("histogram");
}
void CollectLine(const img::IfcImage&, bool, uint64_t, img::processing::LineData&) {
  ThrowModuleUnavailable("histogram");
}

std::shared_ptr<img::IfcImage> ReadImage(const std::string&,
                                         std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("file IO");
}
std::shared_ptr<img::IfcImage> ReadImageAs(const std::string&,
                                           std::shared_ptr<img::buffer::IfcBufferFactory>,
                                           int32_t) {
  ThrowModuleUnavailable("file IO");
}
void WriteImage(const img::IfcImage&, const std::string&) { ThrowModuleUnavailable("file IO"); }
void WriteImageAs(const img::IfcImage&, const std::string&, int32_t, int32_t) {
  ThrowModuleUnavailable("file IO");
}

std::shared_ptr<img::IfcImage> ConvertAcrossFormats(
    const std::shared_ptr<img::IfcImage>&, int32_t, int32_t,
    const std::shared_ptr<img::buffer::IfcBufferFactory>&) {
  ThrowModuleUnavailable("converter");
}
void PreAllocateAcrossFormats(int32_t, int32_t, const img::Size&, uint64_t,
                              const std::shared_ptr<img::buffer::IfcBufferFactory>&) {
  ThrowModuleUnavailable("converter");
}
bool TryBayerFastPath(const img::IfcImage&, int32_t, int32_t, const zorpu::CpuFeatures&, uint8_t*,
                      uint64_t) {
  return false;  // no Bayer kernels in this build: the converter's own path runs
}

}  // namespace seams
}  // namespace pxcore::internal
