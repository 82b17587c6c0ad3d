#pragma once
// The interface of every conversion step: one input image into one output image that
// the caller made, a description of that output, and the inputs it accepts.
#include <memory>

#include "core/geometry.h"
#include "core/image.h"

namespace img::processing {

class IfcConversionProcessingModule {
 public:
  virtual ~IfcConversionProcessingModule();
  virtual void Process(const IfcImage& input, IfcImage& output) = 0;
  virtual ImageFormat OutputImageFormat(const ImageFormat& input) const = 0;
  virtual bool IsInputFormatSupported(PixelFormatId format) const = 0;
  virtual const void* GetParameters() const { return parameters; }

  // The owner's settings, as the wrapper hands them to its typed module; not owned.
  void SetParameters(const void* owned) { parameters = owned; }

 private:
  const void* parameters = nullptr;
};

// Stands in for a family of per-pair modules: keeps the typed module of the last
// (input, output) pair and makes a new one only when the pair changes.
class Wrapper_ConversionProcessingModule : public IfcConversionProcessingModule {
 public:
  void Process(const IfcImage& input, IfcImage& output) override;
  // The typed module of the last pair, or null before the first Process.
  const IfcConversionProcessingModule* TypedModule() const { return typedModule.get(); }

 protected:
  virtual std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) = 0;

 private:
  std::unique_ptr<IfcConversionProcessingModule> typedModule;
  PixelFormatId lastInputFormat = 0;
  PixelFormatId lastOutputFormat = 0;
};

// What a family gives for a pair it does not implement: produces format 0, accepts
// nothing and leaves the output as it was.
class ConversionModuleNotImplementedForFormat : public IfcConversionProcessingModule {
 public:
  void Process(const IfcImage&, IfcImage&) override {}
  ImageFormat OutputImageFormat(const ImageFormat& input) const override {
    return ImageFormat(input.GetPosition(), input.GetSize(), 0);
  }
  bool IsInputFormatSupported(PixelFormatId) const override { return false; }
};

}  // namespace img::processing
