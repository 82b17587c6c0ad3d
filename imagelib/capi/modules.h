#pragma once
// One seam per processing object that draws its outputs from a buffer factory, through
// which the exported functions make it. The modules' interfaces live with the
// processing code.
#include <cstdint>
#include <memory>

#include "buffer/image_buffer.h"
#include "processing/basic_modules.h"
#include "processing/hotpixel_correction.h"
#include "processing/image_transformer.h"
#include "processing/measurement.h"

namespace pxcore::internal {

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

}  // namespace seams

}  // namespace pxcore::internal
