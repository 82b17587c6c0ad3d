#include "processing/pipeline/processing_pipeline.h"

#include "core/status.h"

namespace img::pp {

namespace {
constexpr int kLineNotSupported = 93;

// The next image of the chain after module, or empty for a kind the pipeline cannot run.
std::shared_ptr<IfcImage> RunModule(IfcProcessingModule& module,
                                    const std::shared_ptr<IfcImage>& current,
                                    buffer::IfcBufferFactory& factory) {
  switch (module.GetKind()) {
    case kInPlace:
      if (auto* inPlace = dynamic_cast<IfcInPlaceProcessingModule*>(&module)) {
        inPlace->Process(current);
        return current;
      }
      break;
    case kConverting:
      if (auto* converting = dynamic_cast<IfcConvertingProcessingModule*>(&module)) {
        const ImageFormat f = module.OutputImageFormat(current->Format());
        std::shared_ptr<IfcImage> output =
            factory.CreateBuffer(f.pixelFormat, f.GetSize())->CreateImage();
        converting->Process(current, output);
        return output;
      }
      break;
    case kPipeline:
      if (auto* pipeline = dynamic_cast<IfcPipelineProcessingModule*>(&module))
        return pipeline->Process(current);
      break;
    default:
      break;
  }
  // A kind without its Process shape counts as an unknown kind.
  return nullptr;
}
}  // namespace

void ProcessingPipeline::AddModule(std::shared_ptr<IfcProcessingModule> module) {
  modules.push_back(std::move(module));
}

ProcessingPipeline& ProcessingPipeline::Append(std::shared_ptr<IfcProcessingModule> module) {
  AddModule(std::move(module));
  return *this;
}

void ProcessingPipeline::ClearModules() { modules.clear(); }

bool ProcessingPipeline::IsInputFormatSupported(const ImageFormat& input) const {
  ImageFormat current = input;
  for (const auto& module : modules) {
    if (!module->IsInputFormatSupported(current)) return false;
    current = module->OutputImageFormat(current);
  }
  return true;
}

ImageFormat ProcessingPipeline::OutputImageFormat(const ImageFormat& input) const {
  ImageFormat current = input;
  for (const auto& module : modules) {
    if (!module->IsInputFormatSupported(current))
      throw pxcore::internal::MakePipelineException(
          pxcore::internal::ImgStatusCode::InvalidParameterZorpu,
          pxcore::internal::Location("img::pp::ProcessingPipeline::OutputImageFormat()@",
                                     kLineNotSupported),
          "Format not supported!");
    current = module->OutputImageFormat(current);
  }
  return current;
}

std::shared_ptr<IfcImage> ProcessingPipeline::Process(const std::shared_ptr<IfcImage>& input) {
  std::shared_ptr<IfcImage> current = input;
  for (const auto& module : modules) {
    if (!current) break;  // nothing further runs on an empty image
    current = RunModule(*module, current, *factory);
  }
  return current;
}

}  // namespace img::pp
