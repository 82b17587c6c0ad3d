#pragma once
// The wrapper's format switch; instantiates the family for all 50 template formats.
#include "core/format_dispatch.h"
#include "processing/inplace_module.h"

namespace img::processing {

template <template <PixelFormatId> class Family>
void TemplateWrapper_InplaceProcessingModule<Family>::Process(IfcImage& image) {
  const PixelFormatId format = image.PixelFormat();
  if (!formatModule || format != currentFormat) {
    // A refused format leaves the old instance and format in place.
    auto made = MakeFormatClass<Family, InplaceProcessingModuleSupported>(format);
    formatModule = std::move(made);
    currentFormat = format;
    formatModule->SetParameters(moduleParameters);
  }
  formatModule->Process(image);
}

}  // namespace img::processing
