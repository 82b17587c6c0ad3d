// The wrapper's value arithmetic: shutter tables, gain lists, AE and focus
// regions, shading averages and the focus value of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kesa_values.h"

namespace {

using namespace kesa;

bool Same(const KesaRational& a, const KesaRational& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

TEST(KesaShutter, TablesAscendAndDifferOnlyInTheirFirstTen) {
  const ShutterTable& qz430 = ShutterTableOf("QZ430");
  const ShutterTable& qz460 = ShutterTableOf("QZ460");
  for (std::size_t i = 1; i < kShutterCount; ++i) {
    EXPECT_LT(ToNanoseconds(qz430[i - 1]), ToNanoseconds(qz430[i])) << i;
    EXPECT_LT(ToNanoseconds(qz460[i - 1]), ToNanoseconds(qz460[i])) << i;
  }
  EXPECT_TRUE(Same(qz430[0], {13, 1'000'000}));
  EXPECT_TRUE(Same(qz460[9], {265, 1'000'000}));
  EXPECT_TRUE(Same(qz460[10], qz430[10]));
  EXPECT_TRUE(Same(qz430[260], {953000, 1'000'000}));
  EXPECT_TRUE(Same(qz430[261], {1000, 1000}));
  EXPECT_TRUE(Same(qz430[321], {15000, 1000}));
}

TEST(KesaShutter, RangeIsComparedExactly) {
  struct Case {
    const char* model;
    KesaRational speed;
    bool inside;
  } cases[] = {
      {"QZ430", {1, 100000}, false}, {"QZ460", {1, 100000}, false}, {"QZ430", {13, 1'000'000}, true},
      {"QZ460", {13, 1'000'000}, false}, {"QZ460", {27, 1'000'000}, true}, {"QZ430", {16, 1}, false},
      {"QZ430", {15, 1}, true},         {"QZ430", {15000001, 1'000'000}, false}, {"QZ430", {1, 0}, false},
      {"QZ430", {0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InShutterRange(ShutterTableOf(c.model), c.speed), c.inside)
        << c.model << " " << c.speed.numerator << "/" << c.speed.denominator;
}

TEST(KesaShutter, NearestEntryReduced) {
  const ShutterTable& t = ShutterTableOf("QZ430");
  struct Case {
    std::uint32_t micros;
    KesaRational expected;
  } cases[] = {
      {500000, {1, 2}},             // an entry exactly
      {5, {13, 1'000'000}},         // below the first
      {20'000'000, {15, 1}},        // above the last
      {1015, {51, 50'000}},         // 1000 and 1020: nearer the upper (1020 us)
      {1009, {1, 1000}},            // nearer 1000 us
      {1010, {51, 50'000}},         // equal distances take the upper entry
      {1070, {107, 100'000}},
      {953000, {953, 1000}},
      {980000, {1, 1}},             // nearer the first millisecond entry
  };
  for (const Case& c : cases) {
    const KesaRational r = NearestShutter(t, c.micros);
    EXPECT_TRUE(Same(r, c.expected)) << c.micros << " -> " << r.numerator << "/" << r.denominator;
  }
}

TEST(KesaGain, ListIndexNearestWithTiesBelow) {
  const std::vector<double> list{1, 2, 4, 8};
  EXPECT_EQ(NearestListIndex(list, 0, 3.0), 1u);
  EXPECT_EQ(NearestListIndex(list, 0, 3.1), 2u);
  EXPECT_EQ(NearestListIndex(list, 0, 1.0), 0u);
  EXPECT_EQ(NearestListIndex(list, 0, 20.0), 3u);
  EXPECT_EQ(NearestListIndex(list, 5, 0.5), 5u);
}

TEST(KesaAeRegion, RectanglesToAreaAndBack) {
  const kvi::cam::tImageSize mode{1024, 768};
  // A 100 x 50 rectangle is not square.
  const KesaRect wide{0, 0, 100, 50};
  EXPECT_FALSE(AeRegionOf(&wide, 1024, 768, mode));
  // The whole mode: 100 % and no centre.
  const auto whole = AeRegionOf(nullptr, 1024, 768, mode);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->area, 100.0);
  EXPECT_EQ(whole->x, -1);
  EXPECT_EQ(whole->y, -1);
  // A smaller, non-square region with a null rectangle.
  EXPECT_FALSE(AeRegionOf(nullptr, 800, 600, mode));
  // Outside or reversed.
  for (const KesaRect bad : {KesaRect{-1, 0, 10, 11}, KesaRect{0, 0, 1025, 10}, KesaRect{1024, 0, 1024, 10},
                             KesaRect{20, 20, 10, 10}})
    EXPECT_FALSE(AeRegionOf(&bad, 1024, 768, mode)) << bad.left << "," << bad.right;
  const KesaRect square{100, 200, 356, 456};
  const auto ae = AeRegionOf(&square, 1024, 768, mode);
  ASSERT_TRUE(ae);
  EXPECT_DOUBLE_EQ(ae->area, 256.0 * 256 * 100 / (1024.0 * 768));
  EXPECT_EQ(ae->x, 228);
  EXPECT_EQ(ae->y, 328);
  const KesaRect back = AeRectOf(*ae, 1024, 768);
  EXPECT_EQ(back.left, 100);
  EXPECT_EQ(back.top, 200);
  EXPECT_EQ(back.right, 356);
  EXPECT_EQ(back.bottom, 456);
  // A centre near the edge is pulled inside; no centre means the middle.
  const KesaRect edge = AeRectOf({10.0, 1020, -1}, 1024, 768);
  EXPECT_EQ(edge.right, 1024);
  EXPECT_EQ(edge.bottom - edge.top, edge.right - edge.left);
  EXPECT_EQ(edge.top, 384 - (edge.bottom - edge.top) / 2);
  const KesaRect all = AeRectOf({}, 1024, 768);
  EXPECT_EQ(all.right, 1024);
  EXPECT_EQ(all.bottom, 768);
}

TEST(KesaFocusRegion, BoundsAndSize) {
  EXPECT_TRUE(RegionInBounds({0, 0, 1023, 767}, 1024, 768));
  EXPECT_TRUE(RegionInBounds({0, 0, 1024, 768}, 1024, 768));
  EXPECT_FALSE(RegionInBounds({1024, 0, 1024, 10}, 1024, 768));
  EXPECT_FALSE(RegionInBounds({-1, -1, -1, -1}, 1024, 768));
  EXPECT_TRUE(RegionLargeEnough({0, 0, 7, 7}));
  EXPECT_FALSE(RegionLargeEnough({0, 0, 6, 6}));
  EXPECT_FALSE(RegionLargeEnough({10, 0, 2, 100}));
}

TEST(KesaFocusValue, IndicatorScaling) {
  EXPECT_EQ(IndicatorValue(12.349, 100.0, false), 1234);
  EXPECT_EQ(IndicatorValue(12.349, 1000.0, false), 12349);
  EXPECT_EQ(IndicatorValue(12.349, 1000.0, true), 12349);
  // Beyond 32 bits the wide form keeps the low half.
  EXPECT_EQ(IndicatorValue(4294967.5, 1000.0, true), 204);
}

TEST(KesaShading, AveragesAndKeys) {
  std::vector<std::uint16_t> a(4, 100), b(4, 103), out(4);
  const std::uint16_t* two[] = {a.data(), b.data()};
  AverageSets(two, 2, 4, out.data());
  EXPECT_EQ(out, std::vector<std::uint16_t>(4, 101));
  // Eight sets summing to 807 average to 100.
  std::vector<std::vector<std::uint16_t>> eight(8, std::vector<std::uint16_t>(3, 100));
  eight[0].assign(3, 107);
  const std::uint16_t* sets[8];
  for (int i = 0; i < 8; ++i) sets[i] = eight[i].data();
  AverageSets(sets, 8, 3, out.data());
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(StoreKey(3, 5), 0x0003'0005'0003'0005ull);
  EXPECT_EQ(StoreKey(1, 0x12345), 0x0001'2345'0001'2345ull);
}

struct FocusFrame {
  FocusFrame(std::uint16_t width, std::uint16_t height, std::uint16_t channels, std::uint16_t bytes)
      : pixels(std::size_t{width} * height * channels * bytes) {
    frame.width = width;
    frame.height = height;
    frame.channels = channels;
    frame.bytesPerSample = bytes;
    frame.layout = channels == 3 ? kvi::cam::LayoutRGB : kvi::cam::LayoutPlanar;
    frame.data = pixels.data();
  }
  std::vector<std::uint8_t> pixels;
  kvi::cam::CCamFrame frame;
};

kvi::cam::CCamFrame Work(std::vector<std::uint8_t>& room, std::uint16_t width, std::uint16_t height,
                         std::uint16_t bytes) {
  kvi::cam::CCamFrame w;
  w.width = width;
  w.height = height;
  w.channels = 1;
  w.bytesPerSample = bytes;
  w.data = room.data();
  return w;
}

TEST(KesaFocusValue, ConstantIsZeroAndStripesAreNot) {
  std::vector<std::uint8_t> room(64 * 64 * 2);
  for (const std::uint16_t channels : {1, 3}) {
    FocusFrame f(64, 48, channels, 1);
    std::fill(f.pixels.begin(), f.pixels.end(), 77);
    auto w = Work(room, 31, 15, 1);
    const auto flat = FocusValue(f.frame, {8, 8, 39, 23}, w, room.size());
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, 0.0);
    // Columns alternating 0 and 200: deviation 100.
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = ((i / channels) % 2) ? 200 : 0;
    const auto striped = FocusValue(f.frame, {8, 8, 39, 23}, w, room.size());
    ASSERT_TRUE(striped);
    EXPECT_NEAR(*striped, 100.0, 0.5) << channels;
  }
  FocusFrame wide(64, 48, 3, 2);
  auto* s = reinterpret_cast<std::uint16_t*>(wide.pixels.data());
  for (std::size_t i = 0; i < wide.pixels.size() / 2; ++i) s[i] = ((i / 3) % 2) ? 3000 : 1000;
  auto w16 = Work(room, 16, 16, 2);
  const auto v = FocusValue(wide.frame, {0, 0, 16, 16}, w16, room.size());
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, 1000.0, 1.0);
}

TEST(KesaFocusValue, ARegionBeyondTheFrameIsNotRead) {
  std::vector<std::uint8_t> room(1024 * 768);
  FocusFrame small(320, 240, 3, 1);
  // Prepared for a 1024 x 768 region, the frame is smaller now.
  auto w = Work(room, 1016, 760, 1);
  EXPECT_FALSE(FocusValue(small.frame, {0, 0, 1016, 760}, w, room.size()));
  // Samples of another width than prepared.
  FocusFrame wide(320, 240, 1, 2);
  auto narrow = Work(room, 64, 64, 1);
  EXPECT_FALSE(FocusValue(wide.frame, {0, 0, 64, 64}, narrow, room.size()));
  // Room too small for the region.
  auto big = Work(room, 64, 64, 1);
  FocusFrame fits(320, 240, 1, 1);
  EXPECT_FALSE(FocusValue(fits.frame, {0, 0, 64, 64}, big, 100));
}

}  // namespace
