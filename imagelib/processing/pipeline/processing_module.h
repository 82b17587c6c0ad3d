#pragma once
// The pipeline's modules: in-place, converting, or a whole pipeline, each with the
// Process of its kind.
#include <cstdint>
#include <memory>
#include <string>

#include "core/geometry.h"
#include "core/image.h"

namespace img::pp {

enum ModuleKind : int32_t { kInPlace = 0, kConverting = 1, kPipeline = 2 };

class IfcProcessingModule {
 public:
  virtual ~IfcProcessingModule() = default;
  virtual std::string GetName() const = 0;
  virtual int32_t GetKind() const = 0;
  virtual bool IsInputFormatSupported(const ImageFormat& input) const = 0;
  virtual ImageFormat OutputImageFormat(const ImageFormat& input) const = 0;
};

// Kind 0: changes the image's pixels where they are.
class IfcInPlaceProcessingModule : public IfcProcessingModule {
 public:
  int32_t GetKind() const override { return kInPlace; }
  virtual void Process(const std::shared_ptr<IfcImage>& image) = 0;
};

// Kind 1: writes an output image that the caller made from OutputImageFormat.
class IfcConvertingProcessingModule : public IfcProcessingModule {
 public:
  int32_t GetKind() const override { return kConverting; }
  virtual void Process(const std::shared_ptr<IfcImage>& input,
                       const std::shared_ptr<IfcImage>& output) = 0;
};

// Kind 2: runs a whole chain and returns its result.
class IfcPipelineProcessingModule : public IfcProcessingModule {
 public:
  int32_t GetKind() const override { return kPipeline; }
  virtual std::shared_ptr<IfcImage> Process(const std::shared_ptr<IfcImage>& input) = 0;
};

}  // namespace img::pp
