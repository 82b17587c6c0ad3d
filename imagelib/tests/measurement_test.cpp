// Histograms and pixel lines through the exported functions, the measuring modules'
// choice of per-format instance, and line marking.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "core/pixel_format.h"
#include "forwarding_image.h"
#include "module_support.h"
#include "processing/measurement.h"
#include "pxcore/pxcore.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest::modules;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;

// An image handle of the given format holding the given bytes.
struct Handle {
  Handle(PixelFormatId format, uint64_t w, uint64_t h, const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(pxcore_Image_Construct(format, w, h, &image), 0);
    void* data = nullptr;
    EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
    std::memcpy(data, bytes.data(), bytes.size());
  }
  ~Handle() { pxcore_Image_Destruct(image); }
  pxcore_IMAGE_HANDLE image = 0;
};

// Little-endian words as the bytes of a row.
template <class W>
std::vector<uint8_t> Words(std::initializer_list<W> words) {
  std::vector<uint8_t> bytes(words.size() * sizeof(W));
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}
std::vector<uint8_t> Words16(std::initializer_list<uint16_t> w) { return Words(w); }
std::vector<uint8_t> Words32(std::initializer_list<uint32_t> w) { return Words(w); }

constexpr uint32_t kTopBits = 3u << 30;

struct HistogramCase {
  const char* name;
  PixelFormatId format;
  uint64_t w, h;
  std::vector<uint8_t> pixels;
  uint64_t binCount;
  // Per channel: the counters that are not zero.
  std::vector<std::map<uint64_t, uint64_t>> counts;
};

// The record as a caller of the exports reads it back. The exports refuse packed
// formats (RGB10p32 among them), which the module itself measures.
HistogramData Measure(PixelFormatId format, uint64_t w, uint64_t h, const std::vector<uint8_t>& pixels) {
  HistogramData d;
  if (PixelFormatInfo_IsPacked(format)) {
    auto image = NewImage(format, w, h);
    std::memcpy(image->PixelPointer(0, 0), pixels.data(), pixels.size());
    Histogram histogram;
    histogram.Process(*image);
    return histogram.GetHistogramData();
  }
  Handle image(format, w, h, pixels);
  pxcore_HISTOGRAM_HANDLE hh = 0;
  EXPECT_EQ(pxcore_Histogram_Construct(image.image, &hh), 0);
  uint64_t channels = 0;
  EXPECT_EQ(pxcore_Histogram_GetNumChannels(hh, &channels), 0);
  EXPECT_EQ(pxcore_Histogram_GetPixelFormat(hh, &d.pixelFormat), 0);
  d.channels.resize(channels);
  for (uint64_t ch = 0; ch < channels; ++ch) {
    HistogramChannel& c = d.channels[ch];
    uint64_t size = 0;
    EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(hh, ch, nullptr, &size), 0);
    c.bins.assign(size + 1, 99);  // one beyond, to see nothing is written there
    EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(hh, ch, c.bins.data(), &size), 0);
    EXPECT_EQ(c.bins.back(), 99u);
    c.bins.pop_back();
    EXPECT_EQ(pxcore_Histogram_GetPixelCountForChannel(hh, ch, &c.pixelCount), 0);
    EXPECT_EQ(pxcore_Histogram_GetPixelSumForChannel(hh, ch, &c.pixelSum), 0);
  }
  EXPECT_EQ(pxcore_Histogram_Destruct(hh), 0);
  return d;
}

TEST(Histogram, CountsEveryChannelThroughTheExports) {
  const std::vector<HistogramCase> cases = {
      {"Mono8", pf::Mono8, 2, 2, {0, 0, 255, 7}, 256, {{{0, 2}, {7, 1}, {255, 1}}}},
      {"RGB8", pf::RGB8, 1, 1, {10, 20, 30}, 256, {{{10, 1}}, {{20, 1}}, {{30, 1}}}},
      {"BGR8 keeps storage order", pf::BGR8, 1, 1, {10, 20, 30}, 256, {{{10, 1}}, {{20, 1}}, {{30, 1}}}},
      {"RGBa8 counts alpha", pf::RGBa8, 1, 1, {1, 2, 3, 4}, 256, {{{1, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}}},
      {"BayerRG8 one raw channel", pf::BayerRG8, 2, 1, {9, 200}, 256, {{{9, 1}, {200, 1}}}},
      {"RGB10p32 fields, top bits unread", pf::RGB10p32, 1, 1, Words32({1u | 2u << 10 | 3u << 20 | kTopBits}),
       1024, {{{1, 1}}, {{2, 1}}, {{3, 1}}}},
      {"Mono10", pf::Mono10, 2, 1, Words16({1023, 5}), 1024, {{{5, 1}, {1023, 1}}}},
      {"Mono12", pf::Mono12, 1, 1, Words16({4095}), 4096, {{{4095, 1}}}},
      {"BayerRG12", pf::BayerRG12, 1, 1, Words16({7}), 4096, {{{7, 1}}}},
      {"RGBa12", pf::RGBa12, 1, 1, Words16({1, 2, 3, 4095}), 4096, {{{1, 1}}, {{2, 1}}, {{3, 1}}, {{4095, 1}}}},
      // Words with bits above the significant ones land in the last counter.
      {"Mono10 above range", pf::Mono10, 2, 1, Words16({0xFFFF, 1024}), 1024, {{{1023, 2}}}},
      {"Mono12 above range", pf::Mono12, 1, 1, Words16({0x8000}), 4096, {{{4095, 1}}}},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HistogramData d = Measure(c.format, c.w, c.h, c.pixels);
    EXPECT_EQ(d.pixelFormat, c.format);
    ASSERT_EQ(d.channels.size(), c.counts.size());
    for (uint64_t ch = 0; ch < d.channels.size(); ++ch) {
      const HistogramChannel& got = d.channels[ch];
      ASSERT_EQ(got.bins.size(), c.binCount);
      uint64_t wantSum = 0;
      for (uint64_t v = 0; v < c.binCount; ++v) {
        const auto it = c.counts[ch].find(v);
        const uint64_t want = it == c.counts[ch].end() ? 0 : it->second;
        EXPECT_EQ(got.bins[v], want) << "channel " << ch << " value " << v;
        wantSum += v * want;
      }
      EXPECT_EQ(got.pixelCount, c.w * c.h);
      EXPECT_EQ(got.pixelSum, wantSum);
    }
  }
}

// Only the region's pixels count; the rest of the buffer is set to 200.
TEST(Histogram, RegionCountsOnlyItsPixels) {
  auto whole = NewImage(pf::Mono8, 24, 12);
  std::memset(whole->PixelPointer(0, 0), 200, whole->ByteCount());
  auto region = whole->Region({16, 8}, {3, 2});
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 3; ++x) Put<uint8_t>(*region, x, y, static_cast<uint8_t>(x + 3 * y));
  Histogram histogram;
  histogram.Process(*region);
  const HistogramData& d = histogram.GetHistogramData();
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].pixelCount, 6u);
  EXPECT_EQ(d.channels[0].pixelSum, 15u);
  EXPECT_EQ(d.channels[0].bins[200], 0u);
  for (unsigned v = 0; v < 6; ++v) EXPECT_EQ(d.channels[0].bins[v], 1u);
}

TEST(Histogram, EachMeasurementReplacesTheRecord) {
  Histogram histogram;
  HistogramData record;
  auto rgb = NewImage(pf::RGB8, 2, 2);
  auto mono = NewImage(pf::Mono8, 1, 3);
  histogram.Process(*rgb, record);
  histogram.Process(*mono, record);
  ASSERT_EQ(record.channels.size(), 1u);
  EXPECT_EQ(record.channels[0].pixelCount, 3u);
  EXPECT_EQ(record.channels[0].bins[0], 3u);
  EXPECT_EQ(record.pixelFormat, pf::Mono8);
}

// A format without channel access: the record is prepared, then the first pixel fails.
TEST(Histogram, PackedFormatWithPixelsFailsAfterPreparingTheRecord) {
  Histogram histogram;
  auto packed = NewImage(pf::Mono10p, 4, 2);
  const auto e = ExpectModuleError([&] { histogram.Process(*packed); },
                                   ImgStatusCode::NotImplementedZorpu,
                                   "IMPLEMENT IT!!! format: Mono10p");
  EXPECT_EQ(e.ModuleId(), 9004);
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::pixel_accessor::ChannelAccessor<17432646>::Get()@"));
  const HistogramData& d = histogram.GetHistogramData();
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].bins, std::vector<uint64_t>(1024, 0));
  EXPECT_EQ(d.channels[0].pixelCount, 0u);
  EXPECT_EQ(d.pixelFormat, pf::Mono10p);

  // Without pixels nothing is read and nothing fails.
  packed->SetSize({0, 2});
  histogram.Process(*packed);
  EXPECT_EQ(histogram.GetHistogramData().channels.size(), 1u);
}

// The same image with another pixel-format id, for ids no buffer can carry.
class Relabelled final : public pxtest::ForwardingImage {
 public:
  Relabelled(std::shared_ptr<IfcImage> image, PixelFormatId id) : ForwardingImage(std::move(image)), format(inner->Format()) {
    format.pixelFormat = id;
  }
  const ImageFormat& Format() const override { return format; }
  PixelFormatId PixelFormat() const override { return format.pixelFormat; }

 private:
  ImageFormat format;
};

TEST(MeasureModule, KeepsOneInstancePerFormatAndSurvivesUnknownIds) {
  Histogram histogram;
  auto mono = NewImage(pf::Mono8, 2, 2);
  auto rgb = NewImage(pf::RGB8, 2, 2);
  HistogramIfc* first = &histogram.GetFormatModule(*mono);
  EXPECT_EQ(&histogram.GetFormatModule(*mono), first);
  histogram.Process(*rgb);
  EXPECT_EQ(histogram.GetHistogramData().channels.size(), 3u);
  HistogramIfc* second = &histogram.GetFormatModule(*mono);

  Relabelled raw(mono, static_cast<PixelFormatId>(0xFFFF0108u));
  const auto e = ExpectModuleError([&] { histogram.Process(raw); },
                                   ImgStatusCode::InvalidParameterZorpu,
                                   "Unsupported formatId: 4294902024");
  EXPECT_EQ(e.ModuleId(), 9000);
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::MakeFormatClass()@"));
  EXPECT_EQ(histogram.GetHistogramData().pixelFormat, pf::RGB8);  // record untouched
  EXPECT_EQ(&histogram.GetFormatModule(*mono), second);

  // A format without channel access, then a readable one through the same module.
  auto vendor = NewImage(static_cast<PixelFormatId>(0x40000011), 2, 2);
  const auto v = ExpectModuleError([&] { histogram.Process(*vendor); }, ImgStatusCode::NotImplementedZorpu,
                                   "IMPLEMENT IT!!! format: BayerRG12g24VRN");
  EXPECT_NE(v.Location().find("ChannelAccessor<1073741841>"), std::string::npos);
  histogram.Process(*mono);
  EXPECT_EQ(histogram.GetHistogramData().channels[0].pixelCount, 4u);

  auto empty = NewImage(pf::Invalid, 1, 1);
  ExpectModuleError([&] { histogram.Process(*empty); }, ImgStatusCode::NotImplementedZorpu,
                    "IMPLEMENT IT!!! format: Invalid");
}

TEST(MeasureModule, BothFactoriesTakeExactlyTheTemplateFormats) {
  for (PixelFormatId id : kTemplateFormats) {
    EXPECT_NE(MakeFormatClass<HistogramIfc>(id), nullptr) << id;
    EXPECT_NE(MakeFormatClass<CollectLineIfc>(id), nullptr) << id;
  }
  for (PixelFormatId id : {PixelFormatId{1}, static_cast<PixelFormatId>(0xFFFF0108u), PixelFormatId{-1}}) {
    ExpectModuleError([&] { MakeFormatClass<HistogramIfc>(id); }, ImgStatusCode::InvalidParameterZorpu,
                      "Unsupported formatId: " + std::to_string(static_cast<uint32_t>(id)));
    ExpectModuleError([&] { MakeFormatClass<CollectLineIfc>(id); }, ImgStatusCode::InvalidParameterZorpu,
                      "Unsupported formatId: " + std::to_string(static_cast<uint32_t>(id)));
  }
}

// Images without pixels are measured by every format, those without channel access
// included, into records of the format's channel count.
TEST(MeasureModule, EmptyImagesOfEveryFormatMeasureWithoutFailure) {
  int withoutAccess = 0;
  for (PixelFormatId id : kImageFormats) {
    SCOPED_TRACE(PixelFormatInfo_Name(id));
    const bool readable = !PixelFormatInfo_IsPacked(id) || id == pf::RGB10p32 || id == pf::BGR10p32;
    withoutAccess += !readable;
    const uint64_t channels = readable ? PixelFormatInfo_PixelComponents(id) : 1;
    auto image = NewImage(id, 2, 2);
    image->SetSize({0, 2});
    Histogram histogram;
    histogram.Process(*image);
    const HistogramData& d = histogram.GetHistogramData();
    ASSERT_EQ(d.channels.size(), channels);
    EXPECT_EQ(d.channels[0].bins.size(), uint64_t{PixelFormatInfo_ComponentMaxValue(id)} + 1);
    EXPECT_EQ(d.channels[0].pixelCount, 0u);
    CollectLine row(0, 0), column(1, 0);
    row.Process(*image);
    EXPECT_EQ(row.GetLineData().values, std::vector<std::vector<uint32_t>>(channels));
    image->SetSize({2, 0});
    column.Process(*image);
    EXPECT_EQ(column.GetLineData().values, std::vector<std::vector<uint32_t>>(channels));
  }
  EXPECT_EQ(withoutAccess, 20);  // with the empty format, the 21 without channel access
}

struct LineCase {
  const char* name;
  PixelFormatId format;
  uint64_t w, h;
  std::vector<uint8_t> pixels;
  int32_t orientation;
  uint64_t offset;
  std::vector<std::vector<uint32_t>> values;
};

LineData Collect(PixelFormatId format, uint64_t w, uint64_t h, const std::vector<uint8_t>& pixels,
                 int32_t orientation, uint64_t offset) {
  if (PixelFormatInfo_IsPacked(format)) {
    auto image = NewImage(format, w, h);
    std::memcpy(image->PixelPointer(0, 0), pixels.data(), pixels.size());
    CollectLine collect(orientation, offset);
    collect.Process(*image);
    return collect.GetLineData();
  }
  Handle image(format, w, h, pixels);
  pxcore_PIXEL_LINE_HANDLE l = 0;
  EXPECT_EQ(pxcore_PixelLine_Construct(image.image, orientation, offset, &l), 0);
  LineData d;
  uint64_t channels = 0;
  int32_t orientationRead = -1;
  EXPECT_EQ(pxcore_PixelLine_GetNumChannels(l, &channels), 0);
  EXPECT_EQ(pxcore_PixelLine_GetOrientation(l, &orientationRead), 0);
  EXPECT_EQ(pxcore_PixelLine_GetOffset(l, &d.offset), 0);
  EXPECT_EQ(pxcore_PixelLine_GetPixelFormat(l, &d.pixelFormat), 0);
  d.horizontal = orientationRead == 0;
  EXPECT_EQ(orientationRead, orientation);
  d.values.resize(channels);
  for (uint64_t ch = 0; ch < channels; ++ch) {
    uint64_t size = 0;
    EXPECT_EQ(pxcore_PixelLine_GetValuesForChannel(l, ch, nullptr, &size), 0);
    d.values[ch].resize(size);
    EXPECT_EQ(pxcore_PixelLine_GetValuesForChannel(l, ch, d.values[ch].data(), &size), 0);
  }
  EXPECT_EQ(pxcore_PixelLine_Destruct(l), 0);
  return d;
}

TEST(PixelLine, CollectsStoredValuesThroughTheExports) {
  const std::vector<LineCase> cases = {
      {"Mono8 row", pf::Mono8, 3, 2, {1, 2, 3, 4, 5, 6}, 0, 1, {{4, 5, 6}}},
      {"Mono8 column", pf::Mono8, 3, 2, {1, 2, 3, 4, 5, 6}, 1, 2, {{3, 6}}},
      {"Mono10 unmasked", pf::Mono10, 2, 1, Words16({0xFFFF, 7}), 0, 0, {{65535, 7}}},
      {"Mono12 column unmasked", pf::Mono12, 1, 2, Words16({0xFFFF, 4095}), 1, 0, {{65535, 4095}}},
      {"RGB8", pf::RGB8, 1, 1, {10, 20, 30}, 0, 0, {{10}, {20}, {30}}},
      {"BGR8", pf::BGR8, 1, 1, {10, 20, 30}, 0, 0, {{10}, {20}, {30}}},
      {"BGRa8 alpha", pf::BGRa8, 1, 1, {1, 2, 3, 250}, 0, 0, {{1}, {2}, {3}, {250}}},
      {"BayerRG8 raw sites", pf::BayerRG8, 4, 1, {9, 8, 7, 6}, 0, 0, {{9, 8, 7, 6}}},
      {"RGB10p32 fields", pf::RGB10p32, 1, 1, Words32({1u | 2u << 10 | 3u << 20 | kTopBits}), 0, 0,
       {{1}, {2}, {3}}},
      {"RGBa10 words", pf::RGBa10, 1, 1, Words16({1, 2, 3, 0xFFFF}), 1, 0, {{1}, {2}, {3}, {65535}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LineData d = Collect(c.format, c.w, c.h, c.pixels, c.orientation, c.offset);
    EXPECT_EQ(d.horizontal, c.orientation == 0);
    EXPECT_EQ(d.offset, c.offset);
    EXPECT_EQ(d.pixelFormat, c.format);
    EXPECT_EQ(d.values, c.values);
  }
}

TEST(PixelLine, RegionLinesAndReplacedRecords) {
  auto whole = NewImage(pf::Mono8, 24, 12);
  for (uint64_t y = 0; y < 12; ++y)
    for (uint64_t x = 0; x < 24; ++x) Put<uint8_t>(*whole, x, y, static_cast<uint8_t>(x + 24 * y));
  auto region = whole->Region({16, 8}, {3, 2});
  CollectLine column(1, 0);
  column.Process(*region);
  EXPECT_EQ(column.GetLineData().values, (std::vector<std::vector<uint32_t>>{{16 + 24 * 8, 16 + 24 * 9}}));
  EXPECT_FALSE(column.GetLineData().horizontal);
  CollectLine row(0, 1);
  row.Process(*region);
  EXPECT_EQ(row.GetLineData().values, (std::vector<std::vector<uint32_t>>{{232, 233, 234}}));

  LineData record;
  row.CollectRow(*NewImage(pf::RGB8, 2, 1), 0, record);
  row.CollectRow(*whole, 0, record);
  ASSERT_EQ(record.values.size(), 1u);
  EXPECT_EQ(record.values[0].size(), 24u);
  EXPECT_EQ(record.pixelFormat, pf::Mono8);

  CollectLine packed(0, 0);
  ExpectModuleError([&] { packed.Process(*NewImage(pf::Mono10p, 4, 1)); }, ImgStatusCode::NotImplementedZorpu,
                    "IMPLEMENT IT!!! format: Mono10p");
  EXPECT_EQ(packed.GetLineData().values.size(), 1u);
  EXPECT_TRUE(packed.GetLineData().values[0].empty());
  EXPECT_EQ(packed.GetLineData().pixelFormat, pf::Mono10p);
  EXPECT_TRUE(packed.GetLineData().horizontal);
}

struct MarkCase {
  const char* name;
  PixelFormatId format;
  std::vector<uint8_t> before, after;  // one row
};

TEST(LineMarking, HalvesAndRaisesEveryValue) {
  const std::vector<MarkCase> cases = {
      {"Mono8", pf::Mono8, {0, 1, 2, 127, 128, 129, 254, 255}, {64, 64, 65, 127, 128, 128, 191, 191}},
      {"Mono10", pf::Mono10, Words16({0, 1023, 65535, 512}), Words16({256, 767, 33023, 512})},
      {"Mono12", pf::Mono12, Words16({0, 4095, 2048}), Words16({1024, 3071, 2048})},
      {"RGBa8 alpha too", pf::RGBa8, {0, 128, 255, 255}, {64, 128, 191, 191}},
      {"RGB10p32 all ones", pf::RGB10p32, Words32({0xFFFFFFFFu}), Words32({767u | 767u << 10 | 767u << 20 | kTopBits})},
      {"BGR10p32 zeros", pf::BGR10p32, Words32({0}), Words32({256u | 256u << 10 | 256u << 20})},
      {"BGR12", pf::BGR12, Words16({0, 4095, 65535}), Words16({1024, 3071, 33791})},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t bpp = PixelFormatInfo_PixelStorageBits(c.format) / 8;
    const uint64_t w = c.before.size() / bpp;
    // Rows 0 and 2 hold the same bytes and must keep them.
    auto image = NewImage(c.format, w, 3);
    for (uint64_t y = 0; y < 3; ++y) std::memcpy(image->PixelPointer(0, y), c.before.data(), c.before.size());
    CollectLine module(0, 0);
    module.MarkRow(*image, 1);
    const uint8_t* p = image->PixelPointer(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.before.size()), c.before);
    p = image->PixelPointer(0, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.after.size()), c.after);
    p = image->PixelPointer(0, 2);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.before.size()), c.before);
  }
}

TEST(LineMarking, ColumnsRegionsRepeatsAndRefusals) {
  auto whole = NewImage(pf::Mono8, 24, 12);
  std::memset(whole->PixelPointer(0, 0), 255, whole->ByteCount());
  auto region = whole->Region({16, 8}, {3, 2});
  CollectLine module(0, 0);
  module.MarkColumn(*region, 1);
  module.MarkColumn(*region, 1);  // applied twice: 255 -> 191 -> 159
  for (uint64_t y = 0; y < 12; ++y)
    for (uint64_t x = 0; x < 24; ++x) {
      const bool marked = x == 17 && (y == 8 || y == 9);
      EXPECT_EQ(At<uint8_t>(*whole, x, y), marked ? 159 : 255) << x << "," << y;
    }
  EXPECT_EQ(region->Format(), ImageFormat({16, 8}, {3, 2}, pf::Mono8));

  // Lines outside the image are refused before anything is written.
  const std::vector<uint8_t> before(whole->PixelPointer(0, 0), whole->PixelPointer(0, 0) + whole->ByteCount());
  ExpectModuleError([&] { module.MarkRow(*region, 2); }, ImgStatusCode::OutOfRange, "Row is out of range!");
  ExpectModuleError([&] { module.MarkColumn(*region, 3); }, ImgStatusCode::OutOfRange,
                    "Column is out of range!");

  // Formats without channel access fail at the first pixel; empty lines do nothing.
  auto packed = NewImage(pf::Mono10p, 4, 2);
  std::memset(packed->PixelPointer(0, 0), 0x5A, packed->ByteCount());
  const auto e = ExpectModuleError([&] { module.MarkRow(*packed, 0); }, ImgStatusCode::NotImplementedZorpu,
                                   "IMPLEMENT IT!!! format: Mono10p");
  EXPECT_EQ(e.ModuleId(), 9004);
  for (uint64_t i = 0; i < packed->ByteCount(); ++i) EXPECT_EQ(packed->PixelPointer(0, 0)[i], 0x5A);
  packed->SetSize({0, 2});
  module.MarkRow(*packed, 0);
  packed->SetSize({4, 0});
  module.MarkColumn(*packed, 0);
  whole->SetSize({24, 0});
  module.MarkColumn(*whole, 0);
  whole->SetSize({0, 12});
  module.MarkRow(*whole, 0);
  whole->SetSize({24, 12});
  EXPECT_EQ(std::vector<uint8_t>(whole->PixelPointer(0, 0), whole->PixelPointer(0, 0) + whole->ByteCount()), before);
}

}  // namespace
