#pragma once
// The geometric modules: mirrors and turns, each copying (into an output the caller
// made) and in place. Each is a wrapper over a 50-format family; the families live in
// transform_modules.cpp.
#include <memory>
#include <string>

#include "core/image.h"
#include "core/pixel_format.h"
#include "processing/inplace_module.h"

namespace img::processing {

class IfcTransformationProcessingModule {
 public:
  virtual ~IfcTransformationProcessingModule() = default;
  // Writes the transformed copy of input into output (distinct, non-overlapping images).
  virtual void Process(const IfcImage& input, IfcImage& output) = 0;
};

// Keeps the instance for the input format it last saw; the output's format is never
// consulted for the choice.
template <template <PixelFormatId> class Family, class Interface>
class TemplateWrapper_TransformationModule {
 public:
  virtual ~TemplateWrapper_TransformationModule() = default;
  void Dispatch(const IfcImage& input, IfcImage& output);

 private:
  std::unique_ptr<Interface> formatModule;
  PixelFormatId currentFormat = 0;
};

#define PXCORE_COPYING_MODULE(Name)                                                         \
  template <PixelFormatId fmt>                                                              \
  class T##Name##_Impl;                                                                     \
  extern template class TemplateWrapper_TransformationModule<T##Name##_Impl,                \
                                                             IfcTransformationProcessingModule>; \
  class Name final                                                                          \
      : public TemplateWrapper_TransformationModule<T##Name##_Impl,                         \
                                                    IfcTransformationProcessingModule>,     \
        public IfcTransformationProcessingModule {                                          \
   public:                                                                                  \
    explicit Name(const std::string& moduleName = #Name);                                   \
    void Process(const IfcImage& input, IfcImage& output) override { Dispatch(input, output); } \
  };
#define PXCORE_COPYING_MODULES(X) \
  X(ImageMirrorX) X(ImageMirrorY) X(ImageRotateCounterClockwise90) X(ImageRotate180) X(ImageRotateClockwise90)
PXCORE_COPYING_MODULES(PXCORE_COPYING_MODULE)
#undef PXCORE_COPYING_MODULE

#define PXCORE_INPLACE_MODULE(Name)                                                          \
  template <PixelFormatId fmt>                                                               \
  class T##Name##_Impl;                                                                      \
  extern template class TemplateWrapper_InplaceProcessingModule<T##Name##_Impl>;             \
  class Name final : public TemplateWrapper_InplaceProcessingModule<T##Name##_Impl> {        \
   public:                                                                                   \
    explicit Name(const std::string& moduleName = #Name);                                    \
  };
#define PXCORE_INPLACE_MODULES(X)                                                 \
  X(ImageMirrorX_Inplace) X(ImageMirrorY_Inplace) X(ImageRotate180_Inplace) \
  X(ImageRotateClockwise90_Inplace) X(ImageRotateCounterClockwise90_Inplace)
PXCORE_INPLACE_MODULES(PXCORE_INPLACE_MODULE)
#undef PXCORE_INPLACE_MODULE

}  // namespace img::processing
