#include "processing/raw2raw.h"

#include <string>

#include "core/status.h"

namespace img {

namespace {
constexpr int kLineRaw2Raw = 7254;
constexpr int kLineSameBitDepth = 7659;

// Both levels of the selection fail with the input's id, as callers read it.
[[noreturn]] void ThrowUnsupportedPair(const char* factory, int line, PixelFormatId inputRaw) {
  throw pxcore::internal::MakeDefaultException(
      pxcore::internal::ImgStatusCode::InvalidParameterZorpu,
      pxcore::internal::Location(factory, line),
      "Unsupported formatId: " + pxcore::internal::FormatIdText(inputRaw));
}
}  // namespace

void CheckRaw2RawPair(PixelFormatId inputRaw, PixelFormatId outputRaw) {
  if (!IsRawFormat(inputRaw) || !IsRawFormat(outputRaw))
    ThrowUnsupportedPair("img::MakeFormatClass_Raw2Raw()@", kLineRaw2Raw, inputRaw);
}

void CheckRaw2RawSameBitDepthPair(PixelFormatId inputRaw, PixelFormatId outputRaw) {
  if (!IsRawFormat(inputRaw) || !IsRawFormat(outputRaw) ||
      KnownRow(inputRaw).componentSignificantBits != KnownRow(outputRaw).componentSignificantBits)
    ThrowUnsupportedPair("img::MakeFormatClass_Raw2Raw_SameBitDepth()@", kLineSameBitDepth,
                         inputRaw);
}

}  // namespace img
