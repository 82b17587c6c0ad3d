#pragma once
// The factory of the families keyed on a pair of raw classes (depth change, channel
// extension): each family is one typed class that holds its pair and the row rule
// chosen for it at creation, or no rule for a pair it does not implement.
#include <cstdint>
#include <memory>

#include "core/format_dispatch.h"
#include "processing/conversion_module.h"

namespace img {

// Refuses a pair with an id outside the 14 raw classes: -1009 "Unsupported formatId: "
// and the input id, at "img::MakeFormatClass_Raw2Raw()@7254".
void CheckRaw2RawPair(PixelFormatId inputRaw, PixelFormatId outputRaw);

// Family::Make(inputRaw, outputRaw) after the pair check.
template <class Family>
std::unique_ptr<processing::IfcConversionProcessingModule> MakeFormatClass_Raw2Raw(
    PixelFormatId inputRaw, PixelFormatId outputRaw) {
  CheckRaw2RawPair(inputRaw, outputRaw);
  return Family::Make(inputRaw, outputRaw);
}

}  // namespace img
