#pragma once
// The typed module of the row-wise raw-pair families (depth change, channel extension):
// one class per family holding its pair of raw classes and the row rule chosen for the
// pair at creation; without a rule it is the pair's not-implemented module.
#include <cstdint>
#include <type_traits>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"

namespace img::processing {

// n pixels of one row from in to out.
using RowRule = void (*)(const uint8_t* in, uint8_t* out, uint64_t pixels);

// The memory element of one component of an unpacked raw class.
template <uint32_t storageBits>
using ComponentElement = std::conditional_t<storageBits == 8, uint8_t, uint16_t>;

class RawPairRowModule : public IfcConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  bool Implemented() const { return rule != nullptr; }

 protected:
  // implName names the pair's class in failure locations ("TConvertPixelDepth_Impl").
  RawPairRowModule(PixelFormatId inputRaw, PixelFormatId outputRaw, RowRule rule,
                   const char* implName)
      : inputRaw(inputRaw), outputRaw(outputRaw), rule(rule), implName(implName) {}

  // Ensure with "img::processing::<implName><in,out>::Process()@<line>".
  void Require(bool condition, int line) const;
  // Are the images of the pair's raw classes, so that the rule reads and writes within
  // their rows?
  bool LayoutsMatch(const IfcImage& input, const IfcImage& output) const;
  // The rule over every row of the input; rows that follow each other in both buffers
  // go as one run.
  void ProcessRows(const IfcImage& input, IfcImage& output) const;

  const PixelFormatId inputRaw;
  const PixelFormatId outputRaw;
  const RowRule rule;

 private:
  const char* implName;
};

}  // namespace img::processing
