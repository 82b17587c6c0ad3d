#include "core/pixel_format.h"

#include "core/format_dispatch.h"
#include "core/status.h"

namespace img {

using pxcore::internal::FormatIdText;
using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

namespace {
// The known row, or the query's "Unknown formatId" failure. Each query's location
// carries a fixed number: callers read it in last-error texts.
const FormatRow& RowOrThrow(PixelFormatId id, const char* location, int line) {
  if (const FormatRow* row = FindFormatRow(id)) return *row;
  throw MakeDefaultException(ImgStatusCode::InvalidParameterZorpu, Location(location, line),
                             "Unknown formatId: " + FormatIdText(id));
}
}  // namespace

std::string PixelFormatInfo_Name(PixelFormatId id) {
  const FormatRow* row = FindFormatRow(id);
  return row ? row->name : "Invalid";
}

PixelFormatClass PixelFormatInfo_Class(PixelFormatId id) {
  return static_cast<PixelFormatClass>(
      RowOrThrow(id, "img::PixelFormatInfo_Class()@", 29).cls);
}

PixelFormatType PixelFormatInfo_Type(PixelFormatId id) {
  return static_cast<PixelFormatType>(
      RowOrThrow(id, "img::PixelFormatInfo_Type()@", 34).type);
}

uint32_t PixelFormatInfo_PixelComponents(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_PixelComponents()@", 38).pixelComponents;
}

uint32_t PixelFormatInfo_ComponentSignificantBits(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_ComponentSignificantBits()@", 42)
      .componentSignificantBits;
}

uint32_t PixelFormatInfo_ComponentStorageBits(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_ComponentStorageBits()@", 47)
      .componentStorageBits;
}

uint32_t PixelFormatInfo_PixelSignificantBits(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_PixelSignificantBits()@", 52)
      .pixelSignificantBits;
}

uint32_t PixelFormatInfo_PixelStorageBits(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_PixelStorageBits()@", 57).pixelStorageBits;
}

uint32_t PixelFormatInfo_ComponentMaxValue(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_ComponentMaxValue()@", 61).componentMaxValue;
}

int32_t PixelFormatInfo_ByteOrder(PixelFormatId id) {
  RowOrThrow(id, "img::PixelFormatInfo_ByteOrder()@", 65);
  return 0;
}

bool PixelFormatInfo_IsBayered(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_IsBayered()@", 70).isBayered;
}

bool PixelFormatInfo_IsPacked(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_IsPacked()@", 1666).isPacked;
}

PixelFormatId PixelFormatInfo_RawFormat(PixelFormatId id) {
  return RowOrThrow(id, "img::PixelFormatInfo_RawFormat()@", 79).rawFormat;
}

uint64_t PixelFormatInfo_CalcSizeOfPixels(PixelFormatId id, uint64_t pixelCount) {
  const FormatRow& row = RowOrThrow(id, "img::PixelFormatInfo_CalcSizeOfPixels()@", 1804);
  return PixelBytes(row.pixelStorageBits, pixelCount);
}

PixelFormatId PixelFormatInfo_FromClass(PixelFormatClass cls, uint32_t componentSignificantBits) {
  const auto c = static_cast<int32_t>(cls);
  if (c <= 0 || c > 21) return 0;
  for (const auto& row : kFormatTable) {
    const auto u = static_cast<uint32_t>(row.id);
    // Packed classes resolve to the PFNC p format or the no-alignment raw class.
    const bool vendorOrMipi = (u & 0xFFFF0000u) == 0x40000000u || (u & 0xFFFF0000u) == 0xFFF10000u;
    if (row.cls == c && row.componentSignificantBits == componentSignificantBits && !vendorOrMipi)
      return row.id;
  }
  return 0;
}

PixelFormatId PixelFormatInfo_IsKnown(PixelFormatId id) { return FindFormatRow(id) ? id : 0; }

void ThrowUnsupportedFormat(PixelFormatId id) {
  throw MakeDefaultException(ImgStatusCode::InvalidParameterZorpu,
                             Location("img::MakeFormatClass()@", 149),
                             "Unsupported formatId: " + FormatIdText(id));
}

void CheckFormatPair(PixelFormatId input, PixelFormatId output) {
  constexpr int kLineRefusedInput = 6220;
  const int place = FormatIndexIn(kPairSelectionOrder, input);
  if (place < 0 || FormatIndexIn(kPairSelectionOrder, output) < 0)
    throw MakeDefaultException(
        ImgStatusCode::InvalidParameterZorpu,
        Location("img::MakeFormatClass()@",
                 place < 0 ? kLineRefusedInput : PairSelectionOutputLine(std::size_t(place))),
        "Unsupported formatId: " + FormatIdText(input));
}

int TemplateFormatIndex(PixelFormatId id) { return FormatIndexIn(kTemplateFormats, id); }

std::unique_ptr<PixelFormatDescriptorIfc> MakePixelFormatDescriptor(PixelFormatId id) {
  return MakeFormatClass<PixelFormatDescriptor, PixelFormatDescriptorIfc>(id);
}

}  // namespace img
