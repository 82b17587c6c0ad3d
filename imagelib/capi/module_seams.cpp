// Seams of the modules this build does not contain yet. Each module's own source
// replaces the bodies here when it arrives.
#include "capi/modules.h"

#include "core/status.h"
#include "io/image_io.h"

namespace pxcore::internal {

void ThrowModuleUnavailable(const char* module) {
  throw MakeProcessingException(
      ImgStatusCode::NotAvailableZorpu,
      Location("pxcore::internal::ThrowModuleUnavailable()@", 12),
      std::string("The ") + module + " module is not available in this build!");
}

namespace seams {

using namespace img::processing;

std::shared_ptr<ColorCorrector> MakeColorCorrector(std::shared_ptr<img::buffer::IfcBufferFactory>,
                                                   const float*) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<ImageTransformer> MakeImageTransformer(
    std::shared_ptr<img::buffer::IfcBufferFactory>) {
  ThrowModuleUnavailable("processing");
}
std::shared_ptr<AdaptiveHotpixelCorrection> MakeHotpixelCorrector() {
  ThrowModuleUnavailable("hot-pixel");
}

std::unique_ptr<HistogramIfc> MakeHistogram() { ThrowModuleUnavailable("histogram"); }
std::unique_ptr<CollectLineIfc> MakeCollectLine() { ThrowModuleUnavailable("histogram"); }

}  // namespace seams
}  // namespace pxcore::internal

// The file module is not part of this build: its entry points refuse.
namespace img::io {
std::shared_ptr<IfcImage> ImageReader::readImage(const std::string&,
                                                 std::shared_ptr<buffer::IfcBufferFactory>) {
  pxcore::internal::ThrowModuleUnavailable("file IO");
}
std::shared_ptr<IfcImage> ImageReader::readImage(const std::string&,
                                                 std::shared_ptr<buffer::IfcBufferFactory>,
                                                 PixelFormatId) {
  pxcore::internal::ThrowModuleUnavailable("file IO");
}
void ImageWriter::writeImage(const IfcImage&, const std::string&) {
  pxcore::internal::ThrowModuleUnavailable("file IO");
}
void ImageWriter::writeImage(const IfcImage&, const std::string&, const ImageWriterOptions&) {
  pxcore::internal::ThrowModuleUnavailable("file IO");
}
}  // namespace img::io
