#include "processing/conversion_module.h"

namespace img::processing {

IfcConversionProcessingModule::~IfcConversionProcessingModule() = default;

void Wrapper_ConversionProcessingModule::Process(const IfcImage& input, IfcImage& output) {
  const PixelFormatId in = input.PixelFormat();
  const PixelFormatId out = output.PixelFormat();
  if (!typedModule || in != lastInputFormat || out != lastOutputFormat) {
    // A throwing factory leaves the previous module and pair in place.
    auto created = CreateFormatModule(in, out);
    typedModule = std::move(created);
    lastInputFormat = in;
    lastOutputFormat = out;
    typedModule->SetParameters(GetParameters());
  }
  typedModule->Process(input, output);
}

}  // namespace img::processing
