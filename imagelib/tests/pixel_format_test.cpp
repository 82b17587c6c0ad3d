// The pixel-format catalogue against its reference table, row by row.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "core/format_dispatch.h"
#include "core/pixel_format.h"
#include "core/status.h"
#include "processing/pixel_depth.h"

namespace {

using namespace img;
using pxcore::internal::ImgStatusCode;
using pxcore::internal::ModuleException;

// Reference rows: id | name | class | type | components | comp. significant bits |
// comp. storage bits | pixel significant bits | pixel storage bits | max | bayer | packed |
// raw format [| bytes per pixel | channels | bits per pixel].
const char* const kReference = R"(| 0x00000000 | "Invalid" | 0 | 0 | 1 | 8 | 8 | 8 | 8 | 255 | false | false | 0 | 1 | 1 | 8 |
| 0x01080001 | "Mono8" | 5 | 2 | 1 | 8 | 8 | 8 | 8 | 255 | false | false | 0xFFFF0108 | 1 | 1 | 8 |
| 0x01080008 | "BayerGR8" | 1 | 1 | 1 | 8 | 8 | 8 | 8 | 255 | true | false | 0xFFFF0108 | 1 | 1 | 8 |
| 0x01080009 | "BayerRG8" | 2 | 1 | 1 | 8 | 8 | 8 | 8 | 255 | true | false | 0xFFFF0108 | 1 | 1 | 8 |
| 0x0108000A | "BayerGB8" | 3 | 1 | 1 | 8 | 8 | 8 | 8 | 255 | true | false | 0xFFFF0108 | 1 | 1 | 8 |
| 0x0108000B | "BayerBG8" | 4 | 1 | 1 | 8 | 8 | 8 | 8 | 255 | true | false | 0xFFFF0108 | 1 | 1 | 8 |
| 0x010A0046 | "Mono10p" | 16 | 2 | 1 | 10 | 10 | 10 | 10 | 1023 | false | true | 0xFFFF110A | 2 | 1 | 10 |
| 0x010A0052 | "BayerBG10p" | 12 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFFF110A | 2 | 1 | 10 |
| 0x010A0054 | "BayerGB10p" | 13 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFFF110A | 2 | 1 | 10 |
| 0x010A0056 | "BayerGR10p" | 14 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFFF110A | 2 | 1 | 10 |
| 0x010A0058 | "BayerRG10p" | 15 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFFF110A | 2 | 1 | 10 |
| 0x010C0047 | "Mono12p" | 16 | 2 | 1 | 12 | 12 | 12 | 12 | 4095 | false | true | 0xFFFF110C | 2 | 1 | 12 |
| 0x010C0053 | "BayerBG12p" | 12 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFFF110C | 2 | 1 | 12 |
| 0x010C0055 | "BayerGB12p" | 13 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFFF110C | 2 | 1 | 12 |
| 0x010C0057 | "BayerGR12p" | 14 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFFF110C | 2 | 1 | 12 |
| 0x010C0059 | "BayerRG12p" | 15 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFFF110C | 2 | 1 | 12 |
| 0x01100003 | "Mono10" | 5 | 2 | 1 | 10 | 16 | 10 | 16 | 1023 | false | false | 0xFFFF010A | 2 | 1 | 16 |
| 0x01100005 | "Mono12" | 5 | 2 | 1 | 12 | 16 | 12 | 16 | 4095 | false | false | 0xFFFF010C | 2 | 1 | 16 |
| 0x0110000C | "BayerGR10" | 1 | 1 | 1 | 10 | 16 | 10 | 16 | 1023 | true | false | 0xFFFF010A | 2 | 1 | 16 |
| 0x0110000D | "BayerRG10" | 2 | 1 | 1 | 10 | 16 | 10 | 16 | 1023 | true | false | 0xFFFF010A | 2 | 1 | 16 |
| 0x0110000E | "BayerGB10" | 3 | 1 | 1 | 10 | 16 | 10 | 16 | 1023 | true | false | 0xFFFF010A | 2 | 1 | 16 |
| 0x0110000F | "BayerBG10" | 4 | 1 | 1 | 10 | 16 | 10 | 16 | 1023 | true | false | 0xFFFF010A | 2 | 1 | 16 |
| 0x01100010 | "BayerGR12" | 1 | 1 | 1 | 12 | 16 | 12 | 16 | 4095 | true | false | 0xFFFF010C | 2 | 1 | 16 |
| 0x01100011 | "BayerRG12" | 2 | 1 | 1 | 12 | 16 | 12 | 16 | 4095 | true | false | 0xFFFF010C | 2 | 1 | 16 |
| 0x01100012 | "BayerGB12" | 3 | 1 | 1 | 12 | 16 | 12 | 16 | 4095 | true | false | 0xFFFF010C | 2 | 1 | 16 |
| 0x01100013 | "BayerBG12" | 4 | 1 | 1 | 12 | 16 | 12 | 16 | 4095 | true | false | 0xFFFF010C | 2 | 1 | 16 |
| 0x02180014 | "RGB8" | 6 | 3 | 3 | 8 | 8 | 24 | 24 | 255 | false | false | 0xFFFF0308 | 3 | 3 | 24 |
| 0x02180015 | "BGR8" | 7 | 3 | 3 | 8 | 8 | 24 | 24 | 255 | false | false | 0xFFFF0308 | 3 | 3 | 24 |
| 0x02200016 | "RGBa8" | 8 | 3 | 4 | 8 | 8 | 32 | 32 | 255 | false | false | 0xFFFF0408 | 4 | 4 | 32 |
| 0x02200017 | "BGRa8" | 9 | 3 | 4 | 8 | 8 | 32 | 32 | 255 | false | false | 0xFFFF0408 | 4 | 4 | 32 |
| 0x0220001D | "RGB10p32" | 10 | 3 | 3 | 10 | 10 | 30 | 32 | 1023 | false | true | 0xFFFF110D | 4 | 3 | 32 |
| 0x0220001E | "BGR10p32" | 11 | 3 | 3 | 10 | 10 | 30 | 32 | 1023 | false | true | 0xFFFF110D | 4 | 3 | 32 |
| 0x02300018 | "RGB10" | 6 | 3 | 3 | 10 | 16 | 30 | 48 | 1023 | false | false | 0xFFFF030A | 6 | 3 | 48 |
| 0x02300019 | "BGR10" | 7 | 3 | 3 | 10 | 16 | 30 | 48 | 1023 | false | false | 0xFFFF030A | 6 | 3 | 48 |
| 0x0230001A | "RGB12" | 6 | 3 | 3 | 12 | 16 | 36 | 48 | 4095 | false | false | 0xFFFF030C | 6 | 3 | 48 |
| 0x0230001B | "BGR12" | 7 | 3 | 3 | 12 | 16 | 36 | 48 | 4095 | false | false | 0xFFFF030C | 6 | 3 | 48 |
| 0x0240004C | "BGRa10" | 9 | 3 | 4 | 10 | 16 | 40 | 64 | 1023 | false | false | 0xFFFF040A | 8 | 4 | 64 |
| 0x0240004E | "BGRa12" | 9 | 3 | 4 | 12 | 16 | 48 | 64 | 4095 | false | false | 0xFFFF040C | 8 | 4 | 64 |
| 0x0240005F | "RGBa10" | 8 | 3 | 4 | 10 | 16 | 40 | 64 | 1023 | false | false | 0xFFFF040A | 8 | 4 | 64 |
| 0x02400061 | "RGBa12" | 8 | 3 | 4 | 12 | 16 | 48 | 64 | 4095 | false | false | 0xFFFF040C | 8 | 4 | 64 |
| 0x40000001 | "BayerRG10g40VRN" | 15 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFF1110A | 2 | 1 | 10 |
| 0x40000002 | "BayerGB10g40VRN" | 13 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFF1110A | 2 | 1 | 10 |
| 0x40000003 | "BayerGR10g40VRN" | 14 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFF1110A | 2 | 1 | 10 |
| 0x40000004 | "BayerBG10g40VRN" | 12 | 1 | 1 | 10 | 10 | 10 | 10 | 1023 | true | true | 0xFFF1110A | 2 | 1 | 10 |
| 0x4000000F | "Mono10g40VRN" | 16 | 2 | 1 | 10 | 10 | 10 | 10 | 1023 | false | true | 0xFFF1110A | 2 | 1 | 10 |
| 0x40000011 | "BayerRG12g24VRN" | 15 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFF1110C | 2 | 1 | 12 |
| 0x40000012 | "BayerGB12g24VRN" | 13 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFF1110C | 2 | 1 | 12 |
| 0x40000013 | "BayerGR12g24VRN" | 14 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFF1110C | 2 | 1 | 12 |
| 0x40000014 | "BayerBG12g24VRN" | 12 | 1 | 1 | 12 | 12 | 12 | 12 | 4095 | true | true | 0xFFF1110C | 2 | 1 | 12 |
| 0x4000001F | "Mono12g24VRN" | 16 | 2 | 1 | 12 | 12 | 12 | 12 | 4095 | false | true | 0xFFF1110C | 2 | 1 | 12 |
| 0xFFF1110A | "_RawMipiPacked1Ch10" | 20 | 4 | 1 | 10 | 10 | 10 | 10 | 1023 | false | true | 0xFFF1110A |
| 0xFFF1110C | "_RawMipiPacked1Ch12" | 20 | 4 | 1 | 12 | 12 | 12 | 12 | 4095 | false | true | 0xFFF1110C |
| 0xFFFF0108 | "_RawUnpacked1Ch8" | 17 | 4 | 1 | 8 | 8 | 8 | 8 | 255 | false | false | 0xFFFF0108 |
| 0xFFFF010A | "_RawUnpacked1Ch10" | 17 | 4 | 1 | 10 | 16 | 10 | 16 | 1023 | false | false | 0xFFFF010A |
| 0xFFFF010C | "_RawUnpacked1Ch12" | 17 | 4 | 1 | 12 | 16 | 12 | 16 | 4095 | false | false | 0xFFFF010C |
| 0xFFFF0308 | "_RawUnpacked3Ch8" | 18 | 4 | 3 | 8 | 8 | 24 | 24 | 255 | false | false | 0xFFFF0308 |
| 0xFFFF030A | "_RawUnpacked3Ch10" | 18 | 4 | 3 | 10 | 16 | 30 | 48 | 1023 | false | false | 0xFFFF030A |
| 0xFFFF030C | "_RawUnpacked3Ch12" | 18 | 4 | 3 | 12 | 16 | 36 | 48 | 4095 | false | false | 0xFFFF030C |
| 0xFFFF0408 | "_RawUnpacked4Ch8" | 19 | 4 | 4 | 8 | 8 | 32 | 32 | 255 | false | false | 0xFFFF0408 |
| 0xFFFF040A | "_RawUnpacked4Ch10" | 19 | 4 | 4 | 10 | 16 | 40 | 64 | 1023 | false | false | 0xFFFF040A |
| 0xFFFF040C | "_RawUnpacked4Ch12" | 19 | 4 | 4 | 12 | 16 | 48 | 64 | 4095 | false | false | 0xFFFF040C |
| 0xFFFF110A | "_RawPackedNoAlignment1Ch10" | 20 | 4 | 1 | 10 | 10 | 10 | 10 | 1023 | false | true | 0xFFFF110A |
| 0xFFFF110C | "_RawPackedNoAlignment1Ch12" | 20 | 4 | 1 | 12 | 12 | 12 | 12 | 4095 | false | true | 0xFFFF110C |
| 0xFFFF110D | "_RawPacked10p32" | 21 | 4 | 3 | 10 | 10 | 30 | 32 | 1023 | false | true | 0xFFFF110D |)";

struct RefRow {
  uint32_t id;
  std::string name;
  std::vector<std::string> cols;
};

std::vector<RefRow> ParseReference() {
  std::vector<RefRow> rows;
  std::istringstream in(kReference);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream ls(line);
    std::string cell;
    std::getline(ls, cell, '|');  // before the first bar
    while (std::getline(ls, cell, '|')) {
      const auto b = cell.find_first_not_of(' ');
      const auto e = cell.find_last_not_of(' ');
      if (b != std::string::npos) cells.push_back(cell.substr(b, e - b + 1));
    }
    RefRow r;
    r.id = static_cast<uint32_t>(std::stoul(cells[0], nullptr, 16));
    r.name = cells[1].substr(1, cells[1].size() - 2);
    r.cols.assign(cells.begin() + 2, cells.end());
    rows.push_back(r);
  }
  return rows;
}

uint32_t U(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 0)); }

TEST(PixelFormatTable, EveryKnownIdAnswersItsReferenceRow) {
  const auto rows = ParseReference();
  ASSERT_EQ(rows.size(), 64u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto id = static_cast<PixelFormatId>(r.id);
    EXPECT_EQ(PixelFormatInfo_Name(id), r.name);
    EXPECT_EQ(static_cast<uint32_t>(PixelFormatInfo_Class(id)), U(r.cols[0]));
    EXPECT_EQ(static_cast<uint32_t>(PixelFormatInfo_Type(id)), U(r.cols[1]));
    EXPECT_EQ(PixelFormatInfo_PixelComponents(id), U(r.cols[2]));
    EXPECT_EQ(PixelFormatInfo_ComponentSignificantBits(id), U(r.cols[3]));
    EXPECT_EQ(PixelFormatInfo_ComponentStorageBits(id), U(r.cols[4]));
    EXPECT_EQ(PixelFormatInfo_PixelSignificantBits(id), U(r.cols[5]));
    EXPECT_EQ(PixelFormatInfo_PixelStorageBits(id), U(r.cols[6]));
    EXPECT_EQ(PixelFormatInfo_ComponentMaxValue(id), U(r.cols[7]));
    EXPECT_EQ(PixelFormatInfo_IsBayered(id), r.cols[8] == "true");
    EXPECT_EQ(PixelFormatInfo_IsPacked(id), r.cols[9] == "true");
    EXPECT_EQ(static_cast<uint32_t>(PixelFormatInfo_RawFormat(id)), U(r.cols[10]));
    EXPECT_EQ(PixelFormatInfo_ByteOrder(id), 0);
    EXPECT_EQ(PixelFormatInfo_IsKnown(id), id);
    const bool templated = r.cols.size() > 11;
    EXPECT_EQ(IsTemplateFormat(id), templated);
    if (templated) {
      auto d = MakePixelFormatDescriptor(id);
      EXPECT_EQ(d->BytesPerPixel(), U(r.cols[11]));
      EXPECT_EQ(d->NumChannels(), U(r.cols[12]));
      EXPECT_EQ(d->PixelFormat(), id);
      EXPECT_EQ(d->ComponentMaxValue(), U(r.cols[7]));
      EXPECT_EQ(d->ComponentSignificantBits(), U(r.cols[3]));
      const FormatRow* row = FindFormatRow(id);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->bitsPerPixel, U(r.cols[13]));
    } else {
      try {
        MakePixelFormatDescriptor(id);
        ADD_FAILURE() << "raw class dispatched";
      } catch (const ModuleException& e) {
        EXPECT_EQ(e.Text(), "Unsupported formatId: " + std::to_string(r.id));
      }
    }
  }
}

TEST(PixelFormatTable, CompileTimeTraitsMatchTheRunTimeQueries) {
  static_assert(FormatTraits<pf::Mono10p>::BytesPerPixel == 2);
  static_assert(FormatTraits<pf::Mono10p>::BitsPerPixel == 10);
  static_assert(FormatTraits<pf::Mono10p>::IsSubBytePacked);
  static_assert(!FormatTraits<pf::RGB10p32>::IsSubBytePacked);
  static_assert(FormatTraits<pf::RGB10p32>::IsPacked);
  static_assert(FormatTraits<0>::BytesPerPixel == 1 && FormatTraits<0>::BitsPerPixel == 8);
  int subBytePacked = 0;
  for (auto id : kTemplateFormats) {
    VisitTemplateFormat(id, [&](auto f) {
      using T = FormatTraits<decltype(f)::value>;
      EXPECT_EQ(T::id, id);
      EXPECT_EQ(T::IsPacked, PixelFormatInfo_IsPacked(id));
      EXPECT_EQ(T::ComponentMaxValue, PixelFormatInfo_ComponentMaxValue(id));
      EXPECT_EQ(T::BitsPerPixel, PixelFormatInfo_PixelStorageBits(id));
      EXPECT_EQ(T::NumChannels, PixelFormatInfo_PixelComponents(id));
      subBytePacked += T::IsSubBytePacked;
    });
  }
  EXPECT_EQ(subBytePacked, 20);
}

// Every query that fails for an unknown id, with its location name.
struct FailingQuery {
  const char* location;
  void (*call)(PixelFormatId);
};

const FailingQuery kFailingQueries[] = {
    {"img::PixelFormatInfo_Class()@29", [](PixelFormatId id) { PixelFormatInfo_Class(id); }},
    {"img::PixelFormatInfo_Type()@34", [](PixelFormatId id) { PixelFormatInfo_Type(id); }},
    {"img::PixelFormatInfo_PixelComponents()@38",
     [](PixelFormatId id) { PixelFormatInfo_PixelComponents(id); }},
    {"img::PixelFormatInfo_ComponentSignificantBits()@42",
     [](PixelFormatId id) { PixelFormatInfo_ComponentSignificantBits(id); }},
    {"img::PixelFormatInfo_ComponentStorageBits()@47",
     [](PixelFormatId id) { PixelFormatInfo_ComponentStorageBits(id); }},
    {"img::PixelFormatInfo_PixelSignificantBits()@52",
     [](PixelFormatId id) { PixelFormatInfo_PixelSignificantBits(id); }},
    {"img::PixelFormatInfo_PixelStorageBits()@57",
     [](PixelFormatId id) { PixelFormatInfo_PixelStorageBits(id); }},
    {"img::PixelFormatInfo_ComponentMaxValue()@61",
     [](PixelFormatId id) { PixelFormatInfo_ComponentMaxValue(id); }},
    {"img::PixelFormatInfo_ByteOrder()@65", [](PixelFormatId id) { PixelFormatInfo_ByteOrder(id); }},
    {"img::PixelFormatInfo_IsBayered()@70", [](PixelFormatId id) { PixelFormatInfo_IsBayered(id); }},
    {"img::PixelFormatInfo_IsPacked()@1666",
     [](PixelFormatId id) { PixelFormatInfo_IsPacked(id); }},
    {"img::PixelFormatInfo_RawFormat()@79", [](PixelFormatId id) { PixelFormatInfo_RawFormat(id); }},
    {"img::PixelFormatInfo_CalcSizeOfPixels()@1804",
     [](PixelFormatId id) { PixelFormatInfo_CalcSizeOfPixels(id, 1); }},
};

TEST(PixelFormatQueries, UnknownIdsFailWithTheUnsignedIdInTheText) {
  const struct {
    PixelFormatId id;
    const char* shown;
  } unknown[] = {{pf::Mono8 + 1, "17301506"}, {-1, "4294967295"}, {123, "123"}};
  for (const auto& u : unknown) {
    for (const auto& q : kFailingQueries) {
      SCOPED_TRACE(q.location);
      try {
        q.call(u.id);
        ADD_FAILURE() << "no exception";
      } catch (const ModuleException& e) {
        EXPECT_EQ(e.Status(), ImgStatusCode::InvalidParameterZorpu);
        EXPECT_EQ(e.ModuleId(), 9000);
        EXPECT_EQ(e.Text(), std::string("Unknown formatId: ") + u.shown);
        // Fixed numbers: an edit of the source never changes a text callers see.
        EXPECT_EQ(e.Location(), q.location);
        EXPECT_STREQ(e.what(), (std::string("error: type=InvalidParameterZorpu[-1009], "
                                            "module_id=9000, txt=Unknown formatId: ") +
                                u.shown)
                                   .c_str());
      }
    }
    EXPECT_EQ(PixelFormatInfo_Name(u.id), "Invalid");
    EXPECT_EQ(PixelFormatInfo_IsKnown(u.id), 0);
  }
}

TEST(PixelFormatQueries, DispatchRefusesRawClassesAndUnknownIds) {
  for (PixelFormatId id : {pf::RawUnpacked1Ch8, PixelFormatId{123}, PixelFormatId{-1}}) {
    try {
      MakePixelFormatDescriptor(id);
      ADD_FAILURE();
    } catch (const ModuleException& e) {
      EXPECT_EQ(e.Status(), ImgStatusCode::InvalidParameterZorpu);
      EXPECT_EQ(e.Location(), "img::MakeFormatClass()@149");
      EXPECT_EQ(e.Text(), "Unsupported formatId: " + std::to_string(static_cast<uint32_t>(id)));
    }
  }
  EXPECT_EQ(MakePixelFormatDescriptor(0)->PixelFormat(), 0);
}

TEST(PixelFormatQueries, StorageSizeRoundsPackedBitsUp) {
  const struct {
    PixelFormatId id;
    uint64_t pixels, bytes;
  } cases[] = {
      {pf::Mono10p, 1, 2},   {pf::Mono10p, 2, 3},   {pf::Mono10p, 3, 4},
      {pf::Mono10p, 4, 5},   {pf::Mono10p, 100, 125}, {pf::Mono12p, 1, 2},
      {pf::Mono12p, 2, 3},   {pf::Mono12p, 3, 5},   {pf::Mono12p, 100, 150},
      {pf::RGB10p32, 3, 12}, {pf::RGB8, 5, 15},     {pf::RGBa8, 5, 20},
      {pf::RGB10, 5, 30},    {pf::RGBa12, 5, 40},   {pf::RawUnpacked4Ch8, 3, 12},
      {pf::RawUnpacked4Ch10, 3, 24}, {pf::RawUnpacked4Ch12, 3, 24}, {0, 7, 7},
      {pf::Mono8, 0, 0},     {pf::BayerRG12g24VRN, 2, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PixelFormatInfo_CalcSizeOfPixels(c.id, c.pixels), c.bytes)
        << PixelFormatInfo_Name(c.id) << " x" << c.pixels;
}

TEST(PixelFormatQueries, FromClassPicksPfncOrNoAlignmentFormats) {
  using C = PixelFormatClass;
  const struct {
    C cls;
    uint32_t bits;
    PixelFormatId expected;
  } cases[] = {
      {C::RGB10p32, 8, 0},
      {C::RGB10p32, 10, pf::RGB10p32},
      {C::BGR10p32, 10, pf::BGR10p32},
      {C::MonoPacked, 12, pf::Mono12p},
      {C::MonoPacked, 10, pf::Mono10p},
      {C::MonoPacked, 8, 0},
      {C::RawPacked1Ch, 10, pf::RawPackedNoAlignment1Ch10},
      {C::RawPacked1Ch, 12, pf::RawPackedNoAlignment1Ch12},
      {C::RawPacked10p32, 10, pf::RawPacked10p32},
      {C::Mono, 16, 0},
      {C::Mono, 8, pf::Mono8},
      {C::BayerGR, 10, pf::BayerGR10},
      {C::BGRa, 12, pf::BGRa12},
      {C::BayerRGPacked, 10, pf::BayerRG10p},
      {C::BayerBGPacked, 12, pf::BayerBG12p},
      {C::RawUnpacked3Ch, 8, pf::RawUnpacked3Ch8},
      {C::None, 8, 0},
      {static_cast<C>(22), 8, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PixelFormatInfo_FromClass(c.cls, c.bits), c.expected)
        << static_cast<int>(c.cls) << "/" << c.bits;
}

TEST(PixelFormatQueries, PackedBayerClassesRunBgGbGrRg) {
  EXPECT_EQ(PixelFormatInfo_Class(pf::BayerGR8), PixelFormatClass::BayerGR);
  EXPECT_EQ(PixelFormatInfo_Class(pf::BayerGR10p), PixelFormatClass::BayerGRPacked);
  EXPECT_EQ(static_cast<int>(PixelFormatInfo_Class(pf::BayerBG10p)), 12);
  EXPECT_EQ(static_cast<int>(PixelFormatInfo_Class(pf::BayerRG12g24VRN)), 15);
}

// The raw classes reach their own template instances, as the pair families need.
TEST(FormatDispatch, RawClassesHaveTheirOwnListAndVisitor) {
  EXPECT_EQ(kRawFormats.size(), 14u);
  for (PixelFormatId raw : kRawFormats) {
    EXPECT_EQ(PixelFormatInfo_Type(raw), PixelFormatType::Raw);
    const auto bits = VisitRawFormat(raw, [](auto f) {
      using T = RawFormatTraits<decltype(f)::value>;
      return std::pair(T::id, T::PixelStorageBits);
    });
    EXPECT_EQ(bits.first, raw);
    EXPECT_EQ(bits.second, PixelFormatInfo_PixelStorageBits(raw));
  }
  EXPECT_THROW(VisitRawFormat(pf::Mono8, [](auto) { return 0; }), ModuleException);
}

// The depth-change family: unpacked raw classes of equal channel count.
using img::processing::DepthChangePairs;

TEST(FormatDispatch, PairDispatchReachesExactlyTheSupportedPairs) {
  static_assert(SupportedPairCount<kRawFormats, kRawFormats, DepthChangePairs>() == 18);
  int reached = 0, refused = 0;
  for (PixelFormatId in : kRawFormats)
    for (PixelFormatId out : kRawFormats) {
      const auto got = VisitFormatPair<kRawFormats, kRawFormats, DepthChangePairs>(
          in, out,
          [](auto i, auto o) {
            static_assert(DepthChangePairs::Supports(decltype(i)::value, decltype(o)::value));
            return std::pair(decltype(i)::value, decltype(o)::value);
          },
          [](PixelFormatId, PixelFormatId) { return std::pair(PixelFormatId{0}, PixelFormatId{0}); });
      if (DepthChangePairs::Supports(in, out)) {
        ++reached;
        EXPECT_EQ(got, std::pair(in, out));
      } else {
        ++refused;
        EXPECT_EQ(got, std::pair(PixelFormatId{0}, PixelFormatId{0}));
      }
    }
  EXPECT_EQ(reached, 18);
  EXPECT_EQ(refused, 196 - 18);
  // Ids outside the lists take the refusal too.
  EXPECT_THROW((VisitFormatPair<kRawFormats, kRawFormats, DepthChangePairs>(
                   pf::Mono8, pf::Mono10, [](auto, auto) { return 1; },
                   [](PixelFormatId in, PixelFormatId) -> int { ThrowUnsupportedFormat(in); })),
               ModuleException);
}

// The 49 x 49 pairs of the image formats: one table, only the supported pairs visited.
struct SameChannelCount {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    return KnownRow(in).pixelComponents == 4 && KnownRow(out).pixelComponents == 4;
  }
};

TEST(FormatDispatch, ImageFormatPairsCostOneTable) {
  static_assert(kImageFormats.size() * kImageFormats.size() == 2401);
  static_assert(SupportedPairCount<kImageFormats, kImageFormats, SameChannelCount>() == 36);
  const auto visit = [](PixelFormatId in, PixelFormatId out) {
    return VisitFormatPair<kImageFormats, kImageFormats, SameChannelCount>(
        in, out, [](auto i, auto o) { return FormatTraits<decltype(i)::value>::BitsPerPixel +
                                             FormatTraits<decltype(o)::value>::BitsPerPixel; },
        [](PixelFormatId, PixelFormatId) { return 0u; });
  };
  EXPECT_EQ(visit(pf::RGBa8, pf::BGRa12), 32u + 64u);
  EXPECT_EQ(visit(pf::RGB8, pf::RGBa8), 0u);
  EXPECT_EQ(visit(0, pf::RGBa8), 0u);
}

}  // namespace
