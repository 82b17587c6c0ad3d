// The raw kernel exports, called as the camera drivers call them.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "module_helpers.h"
#include "pixkern/pixkern.h"
#include "test_rows.h"

namespace {

using pixkern::test::GuardedBytes;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// n samples of 16 bits ending at an unreadable page.
class GuardedSamples {
 public:
  explicit GuardedSamples(std::size_t n) : bytes_(n * 2) {}
  u16* data() const { return reinterpret_cast<u16*>(bytes_.data()); }

 private:
  GuardedBytes bytes_;
};

TEST(RawKernels, Unpack10ThroughTheBestModule) {
  const std::uint8_t packed[5] = {0xFF, 0x03, 0x00, 0x00, 0x00};
  u16 out[5] = {9, 9, 9, 9, 9};
  unpack10(packed, out, 4);
  EXPECT_EQ(std::vector<u16>(out, out + 5), (std::vector<u16>{1023, 0, 0, 0, 9}));
}

TEST(RawKernels, Unpack12WeavesWordsIntoSamples) {
  u16 words[3] = {0x1232, 0x4565, 0x7894};
  u16 out[4] = {};
  _fltUnpack12_16(words, 0, 1, 3, 0, out, 4);
  EXPECT_EQ(std::vector<u16>(out, out + 4), (std::vector<u16>{0x452, 0x123, 0x456, 0x789}));
}

TEST(RawKernels, Unpack12PartialGroupStaysInsideBothRows) {
  // Row length 6: one whole group and two samples from two words; the source
  // and destination end at an unreadable page.
  const GuardedSamples src(5);
  const u16 words[5] = {0x1232, 0x4565, 0x7894, 0xABC1, 0xDEF2};
  std::copy(words, words + 5, src.data());
  const GuardedSamples dst(6);
  _fltUnpack12_16(src.data(), 0, 1, 5, 0, dst.data(), 6);
  EXPECT_EQ(std::vector<u16>(dst.data(), dst.data() + 6),
            (std::vector<u16>{0x452, 0x123, 0x456, 0x789, 0x21, 0xABC}));
}

TEST(RawKernels, Unpack12WeavesTwoFields) {
  // Rows 0, 1 of field one, then rows 2, 3 of field two (offset 2).
  std::vector<u16> src(4 * 3);
  for (int r = 0; r < 4; ++r) src[3 * r] = static_cast<u16>((r + 1) << 4);  // d1 = row number + 1
  std::vector<u16> dst(4 * 4);
  _fltUnpack12_16(src.data(), 0, 4, 3, 2, dst.data(), 4);
  EXPECT_EQ(dst[1], 1);
  EXPECT_EQ(dst[4 + 1], 3);  // odd destination row 1 from source row 0 + 2
  EXPECT_EQ(dst[8 + 1], 2);
  EXPECT_EQ(dst[12 + 1], 4);
}

TEST(RawKernels, MosaicHistogramsCountRggbAndStopAtAnOddHeight) {
  // 4 x 3, the last row ending at an unreadable page.
  const GuardedSamples mosaic(12);
  const u16 values[12] = {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6};
  std::copy(values, values + 12, mosaic.data());
  std::vector<u32> r(8), g(8), b(8);
  u32* const hist[3] = {r.data(), g.data(), b.data()};
  fltHistogramRGGB_mosaic_unp16(mosaic.data(), 4, 3, 4, hist);
  EXPECT_EQ(r, (std::vector<u32>{0, 2, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(g, (std::vector<u32>{0, 0, 2, 2, 0, 0, 2, 0}));
  EXPECT_EQ(b, (std::vector<u32>{0, 0, 0, 0, 2, 0, 0, 0}));
  std::vector<u32> r2(8), g2(8), b2(8);
  u32* const hist2[3] = {r2.data(), g2.data(), b2.data()};
  fltHistogramRGGB_mosaic_unp16_sr(mosaic.data(), 4, 3, 4, hist2, 65);  // shift 65 is shift 1
  EXPECT_EQ(r2[0] + r2[2], 4u);
  EXPECT_EQ(g2[1] + g2[2] + g2[3], 6u);
}

TEST(RawKernels, EightBitHistogramClearsEvenWithoutRows) {
  std::vector<u32> r(256, 5), g(256, 5), b(256, 5);
  u32* const hist[3] = {r.data(), g.data(), b.data()};
  std::uint8_t mosaic[4] = {7, 8, 9, 10};
  fltHistogramRGGB_mosaic_unp8(mosaic, 2, 0, 2, hist);
  EXPECT_EQ(std::accumulate(r.begin(), r.end(), 0u) + std::accumulate(g.begin(), g.end(), 0u) +
                std::accumulate(b.begin(), b.end(), 0u),
            0u);
  fltHistogramRGGB_mosaic_unp8(mosaic, 2, 2, 2, hist);
  fltHistogramRGGB_mosaic_unp8_no_reset(mosaic, 2, 2, 2, hist);
  EXPECT_EQ(r[7], 2u);
  EXPECT_EQ(g[8] + g[9], 4u);
  EXPECT_EQ(b[10], 2u);
}

TEST(RawKernels, SeparatedHistogramsSkipMissingPlanes) {
  u16 rp[2] = {1, 1}, g1[2] = {2, 2}, g2[2] = {3, 3}, bp[2] = {4, 4};
  u16* const planes[4] = {rp, g1, nullptr, bp};
  std::vector<u32> r(8), g(8);
  u32* const hist[3] = {r.data(), g.data(), nullptr};
  fltHistogramRGGB_sep_unp16(planes, 2, 1, 2, hist);
  EXPECT_EQ(r[1], 2u);
  EXPECT_EQ(g[2], 2u);
  EXPECT_EQ(g[3], 0u);
  u16* const all[4] = {rp, g1, g2, bp};
  std::vector<u32> gray(16);
  fltHistogramRGGBToGray_sep_unp16(all, 2, 1, 2, gray.data());
  EXPECT_EQ(gray[10], 2u);
}

TEST(RawKernels, HistogramShiftDown) {
  struct Case {
    unsigned count, shift;
    bool stretch;
    std::vector<u32> in, expected;
  } cases[] = {
      {8, 2, false, {1, 2, 3, 4, 5, 6, 7, 8}, {6, 4, 5, 6, 7, 8, 0, 0}},
      {8, 0, false, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {4, 4, false, {1, 2, 3, 4}, {0, 0, 0, 0}},        // every bin moves out
      {4, 9, true, {1, 2, 3, 4}, {0, 0, 0, 0}},         // shift beyond the histogram
      {4, 2, true, {2, 2, 10, 20}, {14, 17, 20, 20}},  // 14, 20 stretched onto four bins
  };
  for (auto c : cases) {
    fltHistogramShiftDown(c.in.data(), c.count, c.shift, c.stretch);
    EXPECT_EQ(c.in, c.expected) << c.count << " " << c.shift;
  }
}

TEST(RawKernels, HistogramScale) {
  struct Case {
    unsigned from, to;
    std::vector<u32> in, expected;
  } cases[] = {
      {4, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {4, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},  // divided by zero before
      {4, 2, {1, 2, 3, 4}, {1, 3, 0, 0}},
      {2, 4, {10, 20, 0, 0}, {10, 15, 20, 20}},
  };
  for (auto c : cases) {
    fltHistogramScale(c.in.data(), c.from, c.to);
    EXPECT_EQ(c.in, c.expected) << c.from << " -> " << c.to;
  }
}

TEST(RawKernels, MosaicAndSeparatedLayoutsRoundTripAtOddHeights) {
  std::mt19937 rng(9);
  for (int height : {1, 2, 3, 5}) {
    const int width = 6, n = width * height;
    const auto mosaic = pixkern::test::RandomRow(rng, static_cast<std::size_t>(n));
    const GuardedSamples in(static_cast<std::size_t>(n)), sep(static_cast<std::size_t>(n)),
        back(static_cast<std::size_t>(n));
    std::copy(mosaic.begin(), mosaic.end(), in.data());
    fltRGGB_mosaic2sep_unp16(in.data(), sep.data(), width, height, width, width);
    EXPECT_EQ(sep.data()[0], mosaic[0]);
    EXPECT_EQ(sep.data()[3], mosaic[1]);
    fltRGGB_sep2mosaic_unp16(sep.data(), back.data(), width, height, width, width);
    EXPECT_EQ(std::vector<u16>(back.data(), back.data() + n), mosaic) << height;
  }
}

TEST(RawKernels, UnmixingKeepsGrey) {
  std::vector<u16> planes[4] = {std::vector<u16>(600, 1000), std::vector<u16>(600, 1000), std::vector<u16>(600, 1000),
                                std::vector<u16>(600, 1000)};
  std::vector<u16> out[4] = {std::vector<u16>(600), std::vector<u16>(600), std::vector<u16>(600),
                             std::vector<u16>(600)};
  u16* const src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
  u16* const dst[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  fltUnmixRGGB_sep_unp16(src, dst, 600, 1, 600, 600, 4095);
  for (const auto& o : out) EXPECT_EQ(o, std::vector<u16>(600, 1000));
  fltUnmixRGGB_sep_unp16(src, dst, 600, 1, 600, 600, 800);
  for (const auto& o : out) EXPECT_EQ(o, std::vector<u16>(600, 800));

  const GuardedSamples mosaic(3 * 8), unmixed(3 * 8);
  std::fill(mosaic.data(), mosaic.data() + 24, u16{700});
  fltUnmixRGGB_mosaic_unp16(mosaic.data(), unmixed.data(), 8, 3, 8, 8, 4095);
  EXPECT_EQ(std::vector<u16>(unmixed.data(), unmixed.data() + 24), std::vector<u16>(24, 700));
}

TEST(RawKernels, GainOffsetTable) {
  std::vector<u16> table(6, 99);
  fltMakeGainOffsetLUT(table.data(), 6, -1.0, 1.0, 3);
  EXPECT_EQ(table, (std::vector<u16>{0, 0, 1, 2, 3, 3}));
}

}  // namespace
