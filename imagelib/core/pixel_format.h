#pragma once
// The pixel-format catalogue: one table of the 64 known identifiers. The compile-time
// traits of the per-format templates and the run-time queries both read it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace img {

// The 50 template identifiers as a macro list, for explicit instantiations; checked
// against the table below the table.
#define PXCORE_TEMPLATE_FORMATS(X) \
  X(0x00000000) X(0x01080001) X(0x01080008) X(0x01080009) X(0x0108000A) \
  X(0x0108000B) X(0x010A0046) X(0x010A0052) X(0x010A0054) X(0x010A0056) \
  X(0x010A0058) X(0x010C0047) X(0x010C0053) X(0x010C0055) X(0x010C0057) \
  X(0x010C0059) X(0x01100003) X(0x01100005) X(0x0110000C) X(0x0110000D) \
  X(0x0110000E) X(0x0110000F) X(0x01100010) X(0x01100011) X(0x01100012) \
  X(0x01100013) X(0x02180014) X(0x02180015) X(0x02200016) X(0x02200017) \
  X(0x0220001D) X(0x0220001E) X(0x02300018) X(0x02300019) X(0x0230001A) \
  X(0x0230001B) X(0x0240004C) X(0x0240004E) X(0x0240005F) X(0x02400061) \
  X(0x40000001) X(0x40000002) X(0x40000003) X(0x40000004) X(0x4000000F) \
  X(0x40000011) X(0x40000012) X(0x40000013) X(0x40000014) X(0x4000001F)

using PixelFormatId = int32_t;

enum class PixelFormatClass : int32_t {
  None = 0,
  BayerGR = 1,
  BayerRG = 2,
  BayerGB = 3,
  BayerBG = 4,
  Mono = 5,
  RGB = 6,
  BGR = 7,
  RGBa = 8,
  BGRa = 9,
  RGB10p32 = 10,
  BGR10p32 = 11,
  BayerBGPacked = 12,
  BayerGBPacked = 13,
  BayerGRPacked = 14,
  BayerRGPacked = 15,
  MonoPacked = 16,
  RawUnpacked1Ch = 17,
  RawUnpacked3Ch = 18,
  RawUnpacked4Ch = 19,
  RawPacked1Ch = 20,
  RawPacked10p32 = 21,
};

enum class PixelFormatType : int32_t { None = 0, Bayer = 1, Mono = 2, Color = 3, Raw = 4 };

struct FormatRow {
  PixelFormatId id;
  const char* name;
  int32_t cls;
  int32_t type;
  uint32_t pixelComponents;
  uint32_t componentSignificantBits;
  uint32_t componentStorageBits;
  uint32_t pixelSignificantBits;
  uint32_t pixelStorageBits;
  uint32_t componentMaxValue;
  bool isBayered;
  bool isPacked;
  PixelFormatId rawFormat;
  // Template constants; 0 for the raw classes, which have no template instance.
  uint32_t bytesPerPixel;
  uint32_t numChannels;
  uint32_t bitsPerPixel;
};

namespace detail {
constexpr PixelFormatId Id(uint32_t v) { return static_cast<PixelFormatId>(v); }
}  // namespace detail

// Rows 0..49 are the template identifiers (0 and the 49 image formats), 50..63 the raw classes.
inline constexpr std::size_t kTemplateFormatCount = 50;
inline constexpr std::size_t kKnownFormatCount = 64;

inline constexpr FormatRow kFormatTable[kKnownFormatCount] = {
    {detail::Id(0x00000000u), "Invalid", 0, 0, 1, 8, 8, 8, 8, 255, false, false, detail::Id(0u), 1, 1, 8},
    {detail::Id(0x01080001u), "Mono8", 5, 2, 1, 8, 8, 8, 8, 255, false, false, detail::Id(0xFFFF0108u), 1, 1, 8},
    {detail::Id(0x01080008u), "BayerGR8", 1, 1, 1, 8, 8, 8, 8, 255, true, false, detail::Id(0xFFFF0108u), 1, 1, 8},
    {detail::Id(0x01080009u), "BayerRG8", 2, 1, 1, 8, 8, 8, 8, 255, true, false, detail::Id(0xFFFF0108u), 1, 1, 8},
    {detail::Id(0x0108000Au), "BayerGB8", 3, 1, 1, 8, 8, 8, 8, 255, true, false, detail::Id(0xFFFF0108u), 1, 1, 8},
    {detail::Id(0x0108000Bu), "BayerBG8", 4, 1, 1, 8, 8, 8, 8, 255, true, false, detail::Id(0xFFFF0108u), 1, 1, 8},
    {detail::Id(0x010A0046u), "Mono10p", 16, 2, 1, 10, 10, 10, 10, 1023, false, true, detail::Id(0xFFFF110Au), 2, 1, 10},
    {detail::Id(0x010A0052u), "BayerBG10p", 12, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFFF110Au), 2, 1, 10},
    {detail::Id(0x010A0054u), "BayerGB10p", 13, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFFF110Au), 2, 1, 10},
    {detail::Id(0x010A0056u), "BayerGR10p", 14, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFFF110Au), 2, 1, 10},
    {detail::Id(0x010A0058u), "BayerRG10p", 15, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFFF110Au), 2, 1, 10},
    {detail::Id(0x010C0047u), "Mono12p", 16, 2, 1, 12, 12, 12, 12, 4095, false, true, detail::Id(0xFFFF110Cu), 2, 1, 12},
    {detail::Id(0x010C0053u), "BayerBG12p", 12, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFFF110Cu), 2, 1, 12},
    {detail::Id(0x010C0055u), "BayerGB12p", 13, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFFF110Cu), 2, 1, 12},
    {detail::Id(0x010C0057u), "BayerGR12p", 14, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFFF110Cu), 2, 1, 12},
    {detail::Id(0x010C0059u), "BayerRG12p", 15, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFFF110Cu), 2, 1, 12},
    {detail::Id(0x01100003u), "Mono10", 5, 2, 1, 10, 16, 10, 16, 1023, false, false, detail::Id(0xFFFF010Au), 2, 1, 16},
    {detail::Id(0x01100005u), "Mono12", 5, 2, 1, 12, 16, 12, 16, 4095, false, false, detail::Id(0xFFFF010Cu), 2, 1, 16},
    {detail::Id(0x0110000Cu), "BayerGR10", 1, 1, 1, 10, 16, 10, 16, 1023, true, false, detail::Id(0xFFFF010Au), 2, 1, 16},
    {detail::Id(0x0110000Du), "BayerRG10", 2, 1, 1, 10, 16, 10, 16, 1023, true, false, detail::Id(0xFFFF010Au), 2, 1, 16},
    {detail::Id(0x0110000Eu), "BayerGB10", 3, 1, 1, 10, 16, 10, 16, 1023, true, false, detail::Id(0xFFFF010Au), 2, 1, 16},
    {detail::Id(0x0110000Fu), "BayerBG10", 4, 1, 1, 10, 16, 10, 16, 1023, true, false, detail::Id(0xFFFF010Au), 2, 1, 16},
    {detail::Id(0x01100010u), "BayerGR12", 1, 1, 1, 12, 16, 12, 16, 4095, true, false, detail::Id(0xFFFF010Cu), 2, 1, 16},
    {detail::Id(0x01100011u), "BayerRG12", 2, 1, 1, 12, 16, 12, 16, 4095, true, false, detail::Id(0xFFFF010Cu), 2, 1, 16},
    {detail::Id(0x01100012u), "BayerGB12", 3, 1, 1, 12, 16, 12, 16, 4095, true, false, detail::Id(0xFFFF010Cu), 2, 1, 16},
    {detail::Id(0x01100013u), "BayerBG12", 4, 1, 1, 12, 16, 12, 16, 4095, true, false, detail::Id(0xFFFF010Cu), 2, 1, 16},
    {detail::Id(0x02180014u), "RGB8", 6, 3, 3, 8, 8, 24, 24, 255, false, false, detail::Id(0xFFFF0308u), 3, 3, 24},
    {detail::Id(0x02180015u), "BGR8", 7, 3, 3, 8, 8, 24, 24, 255, false, false, detail::Id(0xFFFF0308u), 3, 3, 24},
    {detail::Id(0x02200016u), "RGBa8", 8, 3, 4, 8, 8, 32, 32, 255, false, false, detail::Id(0xFFFF0408u), 4, 4, 32},
    {detail::Id(0x02200017u), "BGRa8", 9, 3, 4, 8, 8, 32, 32, 255, false, false, detail::Id(0xFFFF0408u), 4, 4, 32},
    {detail::Id(0x0220001Du), "RGB10p32", 10, 3, 3, 10, 10, 30, 32, 1023, false, true, detail::Id(0xFFFF110Du), 4, 3, 32},
    {detail::Id(0x0220001Eu), "BGR10p32", 11, 3, 3, 10, 10, 30, 32, 1023, false, true, detail::Id(0xFFFF110Du), 4, 3, 32},
    {detail::Id(0x02300018u), "RGB10", 6, 3, 3, 10, 16, 30, 48, 1023, false, false, detail::Id(0xFFFF030Au), 6, 3, 48},
    {detail::Id(0x02300019u), "BGR10", 7, 3, 3, 10, 16, 30, 48, 1023, false, false, detail::Id(0xFFFF030Au), 6, 3, 48},
    {detail::Id(0x0230001Au), "RGB12", 6, 3, 3, 12, 16, 36, 48, 4095, false, false, detail::Id(0xFFFF030Cu), 6, 3, 48},
    {detail::Id(0x0230001Bu), "BGR12", 7, 3, 3, 12, 16, 36, 48, 4095, false, false, detail::Id(0xFFFF030Cu), 6, 3, 48},
    {detail::Id(0x0240004Cu), "BGRa10", 9, 3, 4, 10, 16, 40, 64, 1023, false, false, detail::Id(0xFFFF040Au), 8, 4, 64},
    {detail::Id(0x0240004Eu), "BGRa12", 9, 3, 4, 12, 16, 48, 64, 4095, false, false, detail::Id(0xFFFF040Cu), 8, 4, 64},
    {detail::Id(0x0240005Fu), "RGBa10", 8, 3, 4, 10, 16, 40, 64, 1023, false, false, detail::Id(0xFFFF040Au), 8, 4, 64},
    {detail::Id(0x02400061u), "RGBa12", 8, 3, 4, 12, 16, 48, 64, 4095, false, false, detail::Id(0xFFFF040Cu), 8, 4, 64},
    {detail::Id(0x40000001u), "BayerRG10g40VRN", 15, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFF1110Au), 2, 1, 10},
    {detail::Id(0x40000002u), "BayerGB10g40VRN", 13, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFF1110Au), 2, 1, 10},
    {detail::Id(0x40000003u), "BayerGR10g40VRN", 14, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFF1110Au), 2, 1, 10},
    {detail::Id(0x40000004u), "BayerBG10g40VRN", 12, 1, 1, 10, 10, 10, 10, 1023, true, true, detail::Id(0xFFF1110Au), 2, 1, 10},
    {detail::Id(0x4000000Fu), "Mono10g40VRN", 16, 2, 1, 10, 10, 10, 10, 1023, false, true, detail::Id(0xFFF1110Au), 2, 1, 10},
    {detail::Id(0x40000011u), "BayerRG12g24VRN", 15, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFF1110Cu), 2, 1, 12},
    {detail::Id(0x40000012u), "BayerGB12g24VRN", 13, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFF1110Cu), 2, 1, 12},
    {detail::Id(0x40000013u), "BayerGR12g24VRN", 14, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFF1110Cu), 2, 1, 12},
    {detail::Id(0x40000014u), "BayerBG12g24VRN", 12, 1, 1, 12, 12, 12, 12, 4095, true, true, detail::Id(0xFFF1110Cu), 2, 1, 12},
    {detail::Id(0x4000001Fu), "Mono12g24VRN", 16, 2, 1, 12, 12, 12, 12, 4095, false, true, detail::Id(0xFFF1110Cu), 2, 1, 12},
    {detail::Id(0xFFF1110Au), "_RawMipiPacked1Ch10", 20, 4, 1, 10, 10, 10, 10, 1023, false, true, detail::Id(0xFFF1110Au), 0, 0, 0},
    {detail::Id(0xFFF1110Cu), "_RawMipiPacked1Ch12", 20, 4, 1, 12, 12, 12, 12, 4095, false, true, detail::Id(0xFFF1110Cu), 0, 0, 0},
    {detail::Id(0xFFFF0108u), "_RawUnpacked1Ch8", 17, 4, 1, 8, 8, 8, 8, 255, false, false, detail::Id(0xFFFF0108u), 0, 0, 0},
    {detail::Id(0xFFFF010Au), "_RawUnpacked1Ch10", 17, 4, 1, 10, 16, 10, 16, 1023, false, false, detail::Id(0xFFFF010Au), 0, 0, 0},
    {detail::Id(0xFFFF010Cu), "_RawUnpacked1Ch12", 17, 4, 1, 12, 16, 12, 16, 4095, false, false, detail::Id(0xFFFF010Cu), 0, 0, 0},
    {detail::Id(0xFFFF0308u), "_RawUnpacked3Ch8", 18, 4, 3, 8, 8, 24, 24, 255, false, false, detail::Id(0xFFFF0308u), 0, 0, 0},
    {detail::Id(0xFFFF030Au), "_RawUnpacked3Ch10", 18, 4, 3, 10, 16, 30, 48, 1023, false, false, detail::Id(0xFFFF030Au), 0, 0, 0},
    {detail::Id(0xFFFF030Cu), "_RawUnpacked3Ch12", 18, 4, 3, 12, 16, 36, 48, 4095, false, false, detail::Id(0xFFFF030Cu), 0, 0, 0},
    {detail::Id(0xFFFF0408u), "_RawUnpacked4Ch8", 19, 4, 4, 8, 8, 32, 32, 255, false, false, detail::Id(0xFFFF0408u), 0, 0, 0},
    {detail::Id(0xFFFF040Au), "_RawUnpacked4Ch10", 19, 4, 4, 10, 16, 40, 64, 1023, false, false, detail::Id(0xFFFF040Au), 0, 0, 0},
    {detail::Id(0xFFFF040Cu), "_RawUnpacked4Ch12", 19, 4, 4, 12, 16, 48, 64, 4095, false, false, detail::Id(0xFFFF040Cu), 0, 0, 0},
    {detail::Id(0xFFFF110Au), "_RawPackedNoAlignment1Ch10", 20, 4, 1, 10, 10, 10, 10, 1023, false, true, detail::Id(0xFFFF110Au), 0, 0, 0},
    {detail::Id(0xFFFF110Cu), "_RawPackedNoAlignment1Ch12", 20, 4, 1, 12, 12, 12, 12, 4095, false, true, detail::Id(0xFFFF110Cu), 0, 0, 0},
    {detail::Id(0xFFFF110Du), "_RawPacked10p32", 21, 4, 3, 10, 10, 30, 32, 1023, false, true, detail::Id(0xFFFF110Du), 0, 0, 0},
};

namespace detail {
// The ids of count consecutive rows of the table from row first.
template <std::size_t first, std::size_t count>
constexpr std::array<PixelFormatId, count> TableIds() {
  std::array<PixelFormatId, count> ids{};
  for (std::size_t i = 0; i < count; ++i) ids[i] = kFormatTable[first + i].id;
  return ids;
}

template <std::size_t N, std::size_t M>
constexpr bool SameIds(const PixelFormatId (&macroList)[N], const std::array<PixelFormatId, M>& rows) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (macroList[i] != rows[i]) return false;
  return true;
}

#define PXCORE_ID_ELEMENT(id) static_cast<PixelFormatId>(id##u),
}  // namespace detail

inline constexpr std::array<PixelFormatId, kTemplateFormatCount> kTemplateFormats =
    detail::TableIds<0, kTemplateFormatCount>();

// The 49 image formats: the template identifiers without 0.
inline constexpr std::array<PixelFormatId, kTemplateFormatCount - 1> kImageFormats =
    detail::TableIds<1, kTemplateFormatCount - 1>();

// The 14 raw classes: memory layouts that the converters key their pair families on.
#define PXCORE_RAW_FORMATS(X)                                                         \
  X(0xFFF1110A) X(0xFFF1110C) X(0xFFFF0108) X(0xFFFF010A) X(0xFFFF010C) X(0xFFFF0308) \
  X(0xFFFF030A) X(0xFFFF030C) X(0xFFFF0408) X(0xFFFF040A) X(0xFFFF040C) X(0xFFFF110A) \
  X(0xFFFF110C) X(0xFFFF110D)

inline constexpr std::size_t kRawFormatCount = kKnownFormatCount - kTemplateFormatCount;
inline constexpr std::array<PixelFormatId, kRawFormatCount> kRawFormats =
    detail::TableIds<kTemplateFormatCount, kRawFormatCount>();

namespace detail {
inline constexpr PixelFormatId kMacroFormats[] = {PXCORE_TEMPLATE_FORMATS(PXCORE_ID_ELEMENT)};
inline constexpr PixelFormatId kMacroRawFormats[] = {PXCORE_RAW_FORMATS(PXCORE_ID_ELEMENT)};
#undef PXCORE_ID_ELEMENT
static_assert(SameIds(kMacroFormats, kTemplateFormats),
              "PXCORE_TEMPLATE_FORMATS out of step with kFormatTable");
static_assert(SameIds(kMacroRawFormats, kRawFormats),
              "PXCORE_RAW_FORMATS out of step with kFormatTable");
}  // namespace detail

// Bytes that n pixels of bitsPerPixel bits occupy: whole bytes per pixel where the bits
// are a multiple of 8, else the bit count rounded up to whole bytes. Wraps like any
// unsigned product; CheckedPixelBytes is the form that refuses to.
constexpr uint64_t PixelBytes(uint32_t bitsPerPixel, uint64_t n) {
  return bitsPerPixel % 8 == 0 ? n * (bitsPerPixel / 8) : (n * bitsPerPixel + 7) / 8;
}

// False when the byte count of n pixels leaves the 64-bit range.
constexpr bool CheckedPixelBytes(uint32_t bitsPerPixel, uint64_t n, uint64_t& bytes) {
  if (bitsPerPixel % 8 == 0) return !__builtin_mul_overflow(n, uint64_t{bitsPerPixel / 8}, &bytes);
  uint64_t bits = 0;
  if (__builtin_mul_overflow(n, uint64_t{bitsPerPixel}, &bits) ||
      __builtin_add_overflow(bits, uint64_t{7}, &bits))
    return false;
  bytes = bits / 8;
  return true;
}

// Row of a known id, or null.
constexpr const FormatRow* FindFormatRow(PixelFormatId id) {
  for (const auto& row : kFormatTable)
    if (row.id == id) return &row;
  return nullptr;
}

// Row of an id that the caller knows to be in the table (the compile-time filters of
// the pair families); row 0 for any other.
constexpr const FormatRow& KnownRow(PixelFormatId id) {
  for (const auto& row : kFormatTable)
    if (row.id == id) return row;
  return kFormatTable[0];
}

constexpr bool IsTemplateFormat(PixelFormatId id) {
  for (auto f : kTemplateFormats)
    if (f == id) return true;
  return false;
}

constexpr bool IsRawFormat(PixelFormatId id) {
  for (auto f : kRawFormats)
    if (f == id) return true;
  return false;
}

namespace detail {
// The layout columns of one row, shared by the template formats and the raw classes.
template <PixelFormatId rowId>
struct RowTraits {
  static constexpr const FormatRow& row = KnownRow(rowId);
  static constexpr PixelFormatId id = rowId;
  static constexpr uint32_t PixelComponents = row.pixelComponents;
  static constexpr uint32_t ComponentSignificantBits = row.componentSignificantBits;
  static constexpr uint32_t ComponentStorageBits = row.componentStorageBits;
  static constexpr uint32_t PixelStorageBits = row.pixelStorageBits;
  static constexpr uint32_t ComponentMaxValue = row.componentMaxValue;
  static constexpr bool IsPacked = row.isPacked;
  static constexpr PixelFormatClass Class = static_cast<PixelFormatClass>(row.cls);
  static constexpr PixelFormatType Type = static_cast<PixelFormatType>(row.type);
};
}  // namespace detail

// Compile-time constants of one raw class: the memory layout only.
template <PixelFormatId raw>
struct RawFormatTraits : detail::RowTraits<raw> {
  static_assert(IsRawFormat(raw), "not a raw pixel class");
};

// Compile-time constants of one template format.
template <PixelFormatId fmt>
struct FormatTraits : detail::RowTraits<fmt> {
  static_assert(IsTemplateFormat(fmt), "not a template pixel format");
  using Row = detail::RowTraits<fmt>;
  static constexpr uint32_t BytesPerPixel = Row::row.bytesPerPixel;
  static constexpr uint32_t NumChannels = Row::row.numChannels;
  static constexpr uint32_t BitsPerPixel = Row::row.bitsPerPixel;
  static constexpr bool IsBayered = Row::row.isBayered;
  static constexpr PixelFormatId RawFormat = Row::row.rawFormat;
  // The 10- and 12-bit packed formats: no byte address of their own for most pixels.
  static constexpr bool IsSubBytePacked = BitsPerPixel != 8 * BytesPerPixel;
};

// Named identifiers, for code and tests that mean one format.
namespace pf {
inline constexpr PixelFormatId Invalid = 0;
inline constexpr PixelFormatId Mono8 = 0x01080001;
inline constexpr PixelFormatId BayerGR8 = 0x01080008;
inline constexpr PixelFormatId BayerRG8 = 0x01080009;
inline constexpr PixelFormatId BayerGB8 = 0x0108000A;
inline constexpr PixelFormatId BayerBG8 = 0x0108000B;
inline constexpr PixelFormatId Mono10p = 0x010A0046;
inline constexpr PixelFormatId BayerBG10p = 0x010A0052;
inline constexpr PixelFormatId BayerGB10p = 0x010A0054;
inline constexpr PixelFormatId BayerGR10p = 0x010A0056;
inline constexpr PixelFormatId BayerRG10p = 0x010A0058;
inline constexpr PixelFormatId Mono12p = 0x010C0047;
inline constexpr PixelFormatId BayerBG12p = 0x010C0053;
inline constexpr PixelFormatId BayerGB12p = 0x010C0055;
inline constexpr PixelFormatId BayerGR12p = 0x010C0057;
inline constexpr PixelFormatId BayerRG12p = 0x010C0059;
inline constexpr PixelFormatId Mono10 = 0x01100003;
inline constexpr PixelFormatId Mono12 = 0x01100005;
inline constexpr PixelFormatId BayerGR10 = 0x0110000C;
inline constexpr PixelFormatId BayerRG10 = 0x0110000D;
inline constexpr PixelFormatId BayerGB10 = 0x0110000E;
inline constexpr PixelFormatId BayerBG10 = 0x0110000F;
inline constexpr PixelFormatId BayerGR12 = 0x01100010;
inline constexpr PixelFormatId BayerRG12 = 0x01100011;
inline constexpr PixelFormatId BayerGB12 = 0x01100012;
inline constexpr PixelFormatId BayerBG12 = 0x01100013;
inline constexpr PixelFormatId RGB8 = 0x02180014;
inline constexpr PixelFormatId BGR8 = 0x02180015;
inline constexpr PixelFormatId RGBa8 = 0x02200016;
inline constexpr PixelFormatId BGRa8 = 0x02200017;
inline constexpr PixelFormatId RGB10p32 = 0x0220001D;
inline constexpr PixelFormatId BGR10p32 = 0x0220001E;
inline constexpr PixelFormatId RGB10 = 0x02300018;
inline constexpr PixelFormatId BGR10 = 0x02300019;
inline constexpr PixelFormatId RGB12 = 0x0230001A;
inline constexpr PixelFormatId BGR12 = 0x0230001B;
inline constexpr PixelFormatId BGRa10 = 0x0240004C;
inline constexpr PixelFormatId BGRa12 = 0x0240004E;
inline constexpr PixelFormatId RGBa10 = 0x0240005F;
inline constexpr PixelFormatId RGBa12 = 0x02400061;
inline constexpr PixelFormatId BayerRG10g40VRN = 0x40000001;
inline constexpr PixelFormatId BayerGB10g40VRN = 0x40000002;
inline constexpr PixelFormatId BayerGR10g40VRN = 0x40000003;
inline constexpr PixelFormatId BayerBG10g40VRN = 0x40000004;
inline constexpr PixelFormatId Mono10g40VRN = 0x4000000F;
inline constexpr PixelFormatId BayerRG12g24VRN = 0x40000011;
inline constexpr PixelFormatId BayerGB12g24VRN = 0x40000012;
inline constexpr PixelFormatId BayerGR12g24VRN = 0x40000013;
inline constexpr PixelFormatId BayerBG12g24VRN = 0x40000014;
inline constexpr PixelFormatId Mono12g24VRN = 0x4000001F;
inline constexpr PixelFormatId RawMipiPacked1Ch10 = detail::Id(0xFFF1110Au);
inline constexpr PixelFormatId RawMipiPacked1Ch12 = detail::Id(0xFFF1110Cu);
inline constexpr PixelFormatId RawUnpacked1Ch8 = detail::Id(0xFFFF0108u);
inline constexpr PixelFormatId RawUnpacked1Ch10 = detail::Id(0xFFFF010Au);
inline constexpr PixelFormatId RawUnpacked1Ch12 = detail::Id(0xFFFF010Cu);
inline constexpr PixelFormatId RawUnpacked3Ch8 = detail::Id(0xFFFF0308u);
inline constexpr PixelFormatId RawUnpacked3Ch10 = detail::Id(0xFFFF030Au);
inline constexpr PixelFormatId RawUnpacked3Ch12 = detail::Id(0xFFFF030Cu);
inline constexpr PixelFormatId RawUnpacked4Ch8 = detail::Id(0xFFFF0408u);
inline constexpr PixelFormatId RawUnpacked4Ch10 = detail::Id(0xFFFF040Au);
inline constexpr PixelFormatId RawUnpacked4Ch12 = detail::Id(0xFFFF040Cu);
inline constexpr PixelFormatId RawPackedNoAlignment1Ch10 = detail::Id(0xFFFF110Au);
inline constexpr PixelFormatId RawPackedNoAlignment1Ch12 = detail::Id(0xFFFF110Cu);
inline constexpr PixelFormatId RawPacked10p32 = detail::Id(0xFFFF110Du);
}  // namespace pf

// Run-time queries. All but Name, FromClass and IsKnown throw the module exception
// (-1009, "Unknown formatId: <unsigned id>") for an unknown id.
std::string PixelFormatInfo_Name(PixelFormatId id);
PixelFormatClass PixelFormatInfo_Class(PixelFormatId id);
PixelFormatType PixelFormatInfo_Type(PixelFormatId id);
uint32_t PixelFormatInfo_PixelComponents(PixelFormatId id);
uint32_t PixelFormatInfo_ComponentSignificantBits(PixelFormatId id);
uint32_t PixelFormatInfo_ComponentStorageBits(PixelFormatId id);
uint32_t PixelFormatInfo_PixelSignificantBits(PixelFormatId id);
uint32_t PixelFormatInfo_PixelStorageBits(PixelFormatId id);
uint32_t PixelFormatInfo_ComponentMaxValue(PixelFormatId id);
int32_t PixelFormatInfo_ByteOrder(PixelFormatId id);
bool PixelFormatInfo_IsBayered(PixelFormatId id);
bool PixelFormatInfo_IsPacked(PixelFormatId id);
PixelFormatId PixelFormatInfo_RawFormat(PixelFormatId id);
uint64_t PixelFormatInfo_CalcSizeOfPixels(PixelFormatId id, uint64_t pixelCount);
PixelFormatId PixelFormatInfo_FromClass(PixelFormatClass cls, uint32_t componentSignificantBits);
PixelFormatId PixelFormatInfo_IsKnown(PixelFormatId id);

// Per-format descriptor objects, made through the format dispatch.
class PixelFormatDescriptorIfc {
 public:
  virtual ~PixelFormatDescriptorIfc() = default;
  virtual uint32_t BytesPerPixel() const = 0;
  virtual PixelFormatId PixelFormat() const = 0;
  virtual uint32_t ComponentMaxValue() const = 0;
  virtual uint32_t NumChannels() const = 0;
  virtual uint32_t ComponentSignificantBits() const = 0;
};

template <PixelFormatId fmt>
class PixelFormatDescriptor final : public PixelFormatDescriptorIfc {
  using T = FormatTraits<fmt>;

 public:
  uint32_t BytesPerPixel() const override { return T::BytesPerPixel; }
  PixelFormatId PixelFormat() const override { return fmt; }
  uint32_t ComponentMaxValue() const override { return T::ComponentMaxValue; }
  uint32_t NumChannels() const override { return T::NumChannels; }
  uint32_t ComponentSignificantBits() const override { return T::ComponentSignificantBits; }
};

}  // namespace img
