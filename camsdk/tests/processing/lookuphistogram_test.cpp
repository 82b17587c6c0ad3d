// Look-up tables and the auto-exposure histograms on small bitmaps.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "processing/lookuphistogram.h"

namespace {

using namespace pixroutines;

TEST(LookUpTables, Bgr32TablesMapTheirBytesAndKeepTheFourth) {
  std::array<uint8_t, 768> tables{};  // R, G, B one after the other
  for (int i = 0; i < 256; ++i) tables[i] = uint8_t(i), tables[256 + i] = uint8_t(i), tables[512 + i] = uint8_t(i);
  std::vector<uint8_t> img(5 * 3 * 4);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 29 + 3);
  const auto original = img;
  ASSERT_EQ(ApplyLutBGR32(img.data(), 5, 3, &tables[0], &tables[256], &tables[512]), 1);
  EXPECT_EQ(img, original);
  for (int i = 0; i < 256; ++i)
    tables[i] = uint8_t(255 - i), tables[256 + i] = uint8_t(i / 2), tables[512 + i] = uint8_t(i ^ 0x0F);
  ASSERT_EQ(ApplyLutBGR32(img.data(), 5, 3, &tables[0], &tables[256], &tables[512]), 1);
  for (size_t p = 0; p < 15; ++p) {
    EXPECT_EQ(img[p * 4 + 2], 255 - original[p * 4 + 2]);
    EXPECT_EQ(img[p * 4 + 1], original[p * 4 + 1] / 2);
    EXPECT_EQ(img[p * 4 + 0], original[p * 4 + 0] ^ 0x0F);
    EXPECT_EQ(img[p * 4 + 3], original[p * 4 + 3]);
  }
}

TEST(LookUpTables, Packed30TablesMapTheirFieldsWithinTenBits) {
  std::vector<uint16_t> tables(3 * 1024);
  for (int i = 0; i < 1024; ++i) tables[i] = tables[1024 + i] = tables[2048 + i] = uint16_t(i);
  std::vector<uint32_t> words{0xFFFFFFFFu, 0x40000000u | (7u << 20) | (500u << 10) | 1023u, 0, 0x3FFFFFFFu, 12345};
  auto want = words;
  for (auto& w : want) w &= 0x3FFFFFFFu;
  ASSERT_EQ(ApplyLutPacked30(words.data(), 5, 1, &tables[0], &tables[1024], &tables[2048]), 1);
  EXPECT_EQ(words, want);
  for (int i = 0; i < 1024; ++i) tables[i] = uint16_t(1023 - i), tables[1024 + i] = uint16_t(i / 4), tables[2048 + i] = 0xFFFF;
  std::vector<uint32_t> one{(7u << 20) | (500u << 10) | 1000u};
  ASSERT_EQ(ApplyLutPacked30(one.data(), 1, 1, &tables[0], &tables[1024], &tables[2048]), 1);
  EXPECT_EQ(one[0], (0x3FFu << 20) | (125u << 10) | 23u) << "an entry above 1023 stays in its field";
}

struct Histograms {
  std::array<uint32_t, 256> r{}, g{}, b{};
};

BITMAPINFOHEADER header(int32_t w, int32_t h, uint16_t bits = 32) {
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof(bh);
  bh.biWidth = w;
  bh.biHeight = h;
  bh.biBitCount = bits;
  return bh;
}

// B, G, R bytes of pixel i.
std::vector<uint8_t> bitmap(int32_t w, int32_t h, uint8_t (*level)(size_t i, int channel)) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = level(i, c);
  return px;
}

TEST(ExposureHistogram, SubsampledCountsAreScaledToTheWholeBitmap) {
  const auto bh = header(16, 16);
  // R = column, G = 100, B = row: levels tell which pixels were counted.
  const auto px = bitmap(16, 16, [](size_t i, int c) { return uint8_t(c == 2 ? i % 16 : c == 1 ? 100 : i / 16); });
  Histograms h;
  int32_t peakR = -5, peakG = -5, peakB = -5, lo = 0, hi = 0;
  ASSERT_EQ(GetSflAeHistogram(h.r.data(), &peakR, h.g.data(), &peakG, h.b.data(), &peakB, &lo, &hi, &bh, px.data(),
                              2, 2),
            1);
  for (int v = 0; v < 256; ++v) {
    const bool even = v < 16 && v % 2 == 0;
    EXPECT_EQ(h.r[v], even ? 8u * 4 : 0u) << v;
    EXPECT_EQ(h.b[v], even ? 8u * 4 : 0u) << v;
    EXPECT_EQ(h.g[v], v == 100 ? 64u * 4 : 0u) << v;
  }
  EXPECT_EQ(peakR, 0) << "equal greatest counts give the lowest level";
  EXPECT_EQ(peakB, 0);
  EXPECT_EQ(peakG, 100);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);
}

TEST(ExposureHistogram, RefusesOtherBitmapsAndUselessSteps) {
  const auto px = bitmap(4, 4, [](size_t, int) { return uint8_t(9); });
  struct Case {
    BITMAPINFOHEADER bh;
    int32_t colStep, rowStep;
  };
  for (const Case& c : {Case{header(4, 4, 24), 1, 1}, Case{header(4, 4), 0, 1}, Case{header(4, 4), 1, -2},
                        Case{header(4, 4), 5, 4}, Case{header(0, 4), 1, 1}, Case{header(-4, 4), 1, 1}}) {
    Histograms h;
    int32_t p[3] = {-5, -5, -5}, lo = -7, hi = -7, l3[3] = {}, h3[3] = {};
    EXPECT_EQ(GetSflAeHistogram(h.r.data(), &p[0], h.g.data(), &p[1], h.b.data(), &p[2], &lo, &hi, &c.bh, px.data(),
                                c.colStep, c.rowStep),
              0);
    EXPECT_EQ(GetSflAeHistogramInRegion(h.r.data(), &l3[0], &h3[0], &p[0], h.g.data(), &l3[1], &h3[1], &p[1],
                                        h.b.data(), &l3[2], &h3[2], &p[2], &c.bh, px.data(), 0, 0, 4, 4, c.colStep,
                                        c.rowStep),
              0);
    EXPECT_EQ(h.r, Histograms{}.r);
    EXPECT_EQ(lo, -7);
  }
}

TEST(ExposureHistogram, RegionReportsEachChannelAndIsClippedToTheBitmap) {
  const auto bh = header(6, 5);
  // R 100 everywhere; G = column * 10; B 0 except pixel (5, 4), 200.
  const auto px = bitmap(6, 5, [](size_t i, int c) {
    return uint8_t(c == 2 ? 100 : c == 1 ? (i % 6) * 10 : i == 29 ? 200 : 0);
  });
  Histograms h;
  int32_t lo[3], hi[3], peak[3] = {-5, -5, -5};
  // Region from (3, 2), 10 x 10: clipped to columns 3..5, rows 2..4.
  ASSERT_EQ(GetSflAeHistogramInRegion(h.r.data(), &lo[0], &hi[0], &peak[0], h.g.data(), &lo[1], &hi[1], &peak[1],
                                      h.b.data(), &lo[2], &hi[2], &peak[2], &bh, px.data(), 3, 2, 10, 10, 1, 1),
            1);
  EXPECT_EQ(h.r[100], 9u);
  EXPECT_EQ(lo[0], 100);
  EXPECT_EQ(hi[0], 100);
  EXPECT_EQ(peak[0], 100);
  EXPECT_EQ(h.g[30] + h.g[40] + h.g[50], 9u);
  EXPECT_EQ(lo[1], 30);
  EXPECT_EQ(hi[1], 50);
  EXPECT_EQ(peak[1], 30) << "equal counts: the lower level";
  EXPECT_EQ(h.b[0], 8u);
  EXPECT_EQ(h.b[200], 1u);
  EXPECT_EQ(lo[2], 0);
  EXPECT_EQ(hi[2], 200);
  EXPECT_EQ(peak[2], 0);

  Histograms none;
  int32_t p2[3] = {-5, -5, -5};
  ASSERT_EQ(GetSflAeHistogramInRegion(none.r.data(), &lo[0], &hi[0], &p2[0], none.g.data(), &lo[1], &hi[1], &p2[1],
                                      none.b.data(), &lo[2], &hi[2], &p2[2], &bh, px.data(), 7, -3, 4, 4, 1, 1),
            1);
  EXPECT_EQ(lo[0], -1);
  EXPECT_EQ(hi[2], -1);
  EXPECT_EQ(p2[1], -5) << "no count leaves the peak as it was";
}

}  // namespace
