#include "processing/raw_pair_module.h"

#include <string>

#include "core/status.h"
#include "processing/ensure.h"
#include "processing/image_layout.h"

namespace img::processing {

ImageFormat RawPairRowModule::OutputImageFormat(const ImageFormat& input) const {
  return ImageFormat(input.GetPosition(), input.GetSize(), rule ? outputRaw : 0);
}

bool RawPairRowModule::IsInputFormatSupported(PixelFormatId format) const {
  return rule && format == inputRaw;
}

void RawPairRowModule::Require(bool condition, int line) const {
  if (condition) return;
  pxcore::internal::Ensure(false, std::string("img::processing::") + implName + "<" +
                                      pxcore::internal::FormatIdText(inputRaw) + "," +
                                      pxcore::internal::FormatIdText(outputRaw) + ">::Process()@" +
                                      std::to_string(line));
}

bool RawPairRowModule::LayoutsMatch(const IfcImage& input, const IfcImage& output) const {
  const FormatRow* in = FindFormatRow(input.PixelFormat());
  const FormatRow* out = FindFormatRow(output.PixelFormat());
  return in && out && in->rawFormat == inputRaw && out->rawFormat == outputRaw;
}

void RawPairRowModule::ProcessRows(const IfcImage& input, IfcImage& output) const {
  const uint64_t width = input.Width();
  const uint64_t height = input.Height();
  if (width == 0 || height == 0) return;
  if (CoversItsBuffer(input) && CoversItsBuffer(output) && output.Width() == width) {
    rule(input.PixelPointer(0, 0), output.PixelPointer(0, 0), width * height);
    return;
  }
  for (uint64_t y = 0; y < height; ++y)
    rule(input.PixelPointer(0, y), output.PixelPointer(0, y), width);
}

}  // namespace img::processing
