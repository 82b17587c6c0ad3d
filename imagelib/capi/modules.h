#pragma once
// One seam per processing module through which the exported functions reach it. The
// modules' interfaces live with the processing code; a build without a module gets a
// seam that refuses with "not available", and the module replaces the seam's body.
#include <cstdint>
#include <memory>

#include "buffer/image_buffer.h"
#include "processing/basic_modules.h"
#include "processing/hotpixel_correction.h"
#include "processing/image_transformer.h"
#include "processing/measurement.h"

namespace pxcore::internal {

// Fails with the "not available in this build" module exception (code 1 at the boundary).
[[noreturn]] void ThrowModuleUnavailable(const char* module);

namespace seams {
// Processing objects; each draws its outputs from the given factory.
std::shared_ptr<img::processing::Binning> MakeBinning(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<img::processing::Gain> MakeGain(std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<img::processing::GammaCorrector> MakeGammaCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<img::processing::ColorCorrector> MakeColorCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory, const float* factors);
std::shared_ptr<img::processing::ImageTransformer> MakeImageTransformer(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<img::processing::AdaptiveHotpixelCorrection> MakeHotpixelCorrector();

}  // namespace seams

}  // namespace pxcore::internal
