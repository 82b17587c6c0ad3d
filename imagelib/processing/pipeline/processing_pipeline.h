#pragma once
// A named chain of processing modules, itself a module of the pipeline kind.
#include <memory>
#include <string>
#include <vector>

#include "buffer/image_buffer.h"
#include "processing/pipeline/processing_module.h"

namespace img::pp {

class ProcessingPipeline final : public IfcPipelineProcessingModule {
 public:
  ProcessingPipeline(std::shared_ptr<buffer::IfcBufferFactory> factory, std::string name)
      : factory(std::move(factory)), name(std::move(name)) {}

  void AddModule(std::shared_ptr<IfcProcessingModule> module);
  ProcessingPipeline& Append(std::shared_ptr<IfcProcessingModule> module);
  void ClearModules();

  std::string GetName() const override { return name; }
  // Whether the description passes every module in turn.
  bool IsInputFormatSupported(const ImageFormat& input) const override;
  // The chain's output description; a module that refuses what reaches it throws
  // -1009 "Format not supported!" (module pxcore_pipeline).
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  // Runs the modules in order without asking them whether they accept their input;
  // converting modules write into images from the factory. A module of another kind
  // than the three ends the chain with an empty result.
  std::shared_ptr<IfcImage> Process(const std::shared_ptr<IfcImage>& input) override;

 private:
  std::vector<std::shared_ptr<IfcProcessingModule>> modules;
  std::shared_ptr<buffer::IfcBufferFactory> factory;
  std::string name;
};

}  // namespace img::pp
