#pragma once
// Modules that change an image's pixels where they lie. A family is a class template
// over the pixel-format id; the wrapper keeps the instance for the format it last saw
// and makes a new one only when the format changes.
#include <memory>
#include <string>

#include "core/image.h"
#include "core/pixel_format.h"

namespace img::processing {

class IfcInplaceProcessingModule {
 public:
  virtual ~IfcInplaceProcessingModule() = default;
  virtual void Process(IfcImage& image) = 0;
  virtual void* GetParameters() { return parameters; }
  virtual void SetParameters(void* p) { parameters = p; }

 private:
  void* parameters = nullptr;  // not owned
};

// The base of every per-format instance.
class InplaceProcessingModuleSupported : public IfcInplaceProcessingModule {
 public:
  virtual bool IsSupported() const { return true; }
};

template <template <PixelFormatId> class Family>
class TemplateWrapper_InplaceProcessingModule : public IfcInplaceProcessingModule {
 public:
  // The name only says which module this is; nothing reads it back.
  explicit TemplateWrapper_InplaceProcessingModule(const std::string& /*moduleName*/) {}
  ~TemplateWrapper_InplaceProcessingModule() override = default;

  // Defined in inplace_module_impl.h, which only the family's own source includes.
  void Process(IfcImage& image) override;

 protected:
  // Handed to each new instance once, when it is made: storage the module keeps up to
  // date, so later changes reach the instance without a new one.
  void* moduleParameters = nullptr;

 private:
  std::unique_ptr<InplaceProcessingModuleSupported> formatModule;
  PixelFormatId currentFormat = 0;
};

}  // namespace img::processing
