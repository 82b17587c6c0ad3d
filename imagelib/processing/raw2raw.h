#pragma once
// The factories of the families keyed on a pair of raw classes (depth change, channel
// extension, unpacking): each family is one typed class that holds its pair and the
// rule chosen for it at creation, or no rule for a pair it does not implement.
#include <cstdint>
#include <memory>

#include "core/format_dispatch.h"
#include "processing/conversion_module.h"
#include "processing/raw_pair_module.h"

namespace img {

// Refuses a pair with an id outside the 14 raw classes: -1009 "Unsupported formatId: "
// and the input id, at "img::MakeFormatClass_Raw2Raw()@7254".
void CheckRaw2RawPair(PixelFormatId inputRaw, PixelFormatId outputRaw);

// Refuses an input outside the 14 raw classes, or an output that is not a raw class of
// the input's depth: the same text with the input id, at
// "img::MakeFormatClass_Raw2Raw_SameBitDepth()@7659".
void CheckRaw2RawSameBitDepthPair(PixelFormatId inputRaw, PixelFormatId outputRaw);

// Family::Make(inputRaw, outputRaw) after the pair check.
template <class Family>
std::unique_ptr<processing::IfcConversionProcessingModule> MakeFormatClass_Raw2Raw(
    PixelFormatId inputRaw, PixelFormatId outputRaw) {
  CheckRaw2RawPair(inputRaw, outputRaw);
  return Family::Make(inputRaw, outputRaw);
}

// The same for the 70 pairs of raw classes of one depth.
template <class Family>
std::unique_ptr<processing::IfcConversionProcessingModule> MakeFormatClass_Raw2Raw_SameBitDepth(
    PixelFormatId inputRaw, PixelFormatId outputRaw) {
  CheckRaw2RawSameBitDepthPair(inputRaw, outputRaw);
  return Family::Make(inputRaw, outputRaw);
}

// A wrapper's CreateFormatModule: the raw classes of the input, then of the output,
// into the family's factory.
template <class Factory>
std::unique_ptr<processing::IfcConversionProcessingModule> CreateForRawClasses(
    PixelFormatId inputFormat, PixelFormatId outputFormat, Factory factory) {
  const PixelFormatId inputRaw = PixelFormatInfo_RawFormat(inputFormat);
  const PixelFormatId outputRaw = PixelFormatInfo_RawFormat(outputFormat);
  return factory(inputRaw, outputRaw);
}

// A row-wise family's Make: the rule that ruleOf(FormatConstant<in>, FormatConstant<out>)
// gives for a pair Pairs supports, none for the others.
template <class Module, class Pairs, class RuleOf>
std::unique_ptr<processing::IfcConversionProcessingModule> MakeRowModule(PixelFormatId inputRaw,
                                                                         PixelFormatId outputRaw,
                                                                         RuleOf ruleOf) {
  const processing::RowRule rule = VisitFormatPair<kRawFormats, kRawFormats, Pairs>(
      inputRaw, outputRaw, ruleOf,
      [](PixelFormatId, PixelFormatId) -> processing::RowRule { return nullptr; });
  return std::make_unique<Module>(inputRaw, outputRaw, rule);
}

}  // namespace img
