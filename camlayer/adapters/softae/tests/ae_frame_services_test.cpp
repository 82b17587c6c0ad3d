// The soft auto exposure's histogram object, digital gain and level statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ae_histogram.h"
#include "ae_statistics.h"

namespace {

using namespace kvi::cam;

template <typename T>
CCamFrame Mono(std::vector<T>& samples, std::uint16_t width, std::uint16_t height, std::uint32_t bits) {
  CCamFrame f;
  f.data = reinterpret_cast<std::uint8_t*>(samples.data());
  f.bufferSize = static_cast<std::uint32_t>(samples.size() * sizeof(T));
  f.bytesPerSample = sizeof(T);
  f.channels = 1;
  f.width = width;
  f.height = height;
  f.significantBits = bits;
  return f;
}

TEST(AEDigitalGain, OneMultiplierAndShiftPerFrame) {
  std::vector<std::uint8_t> bytes{100, 200, 0, 213};
  CCamFrame f = Mono(bytes, 4, 1, 8);
  ASSERT_TRUE(ApplyDigitalGain(1.2, f));  // k 154, s 7
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{120, 240, 0, 255}));

  std::vector<std::uint16_t> words{1000, 1638, 4095, 0};
  CCamFrame w = Mono(words, 2, 2, 12);
  ASSERT_TRUE(ApplyDigitalGain(2.5, w));  // k 40960, s 14, clamped to 12 bits
  EXPECT_EQ(words, (std::vector<std::uint16_t>{2500, 4095, 4095, 0}));

  std::vector<std::uint32_t> wide{100, 1000};
  CCamFrame l = Mono(wide, 2, 1, 32);
  ASSERT_TRUE(ApplyDigitalGain(1.2, l));  // k 2576980378, s 31
  EXPECT_EQ(wide, (std::vector<std::uint32_t>{120, 1200}));

  std::vector<std::uint8_t> kept{100, 50};
  CCamFrame k = Mono(kept, 2, 1, 8);
  EXPECT_FALSE(ApplyDigitalGain(300.0, k));
  EXPECT_FALSE(ApplyDigitalGain(0.5, k));
  EXPECT_TRUE(ApplyDigitalGain(1.0, k));
  EXPECT_EQ(kept, (std::vector<std::uint8_t>{100, 50}));
  k.bytesPerSample = 3;
  EXPECT_FALSE(ApplyDigitalGain(2.0, k));
}

TEST(AEDigitalGain, WorksLineByLineOverTheStride) {
  // Two lines of two samples with two padding bytes each: the padding is multiplied too.
  std::vector<std::uint8_t> bytes{10, 20, 1, 1, 30, 40, 1, 1};
  CCamFrame f = Mono(bytes, 2, 2, 6);
  f.lineStride = 4;
  ASSERT_TRUE(ApplyDigitalGain(2.0, f));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{20, 40, 2, 2, 60, 63, 2, 2}));  // 6 significant bits
  f.bufferSize = 7;  // shorter than two lines
  EXPECT_FALSE(ApplyDigitalGain(2.0, f));
}

TEST(AEHistogram, FromADescription) {
  CAEHistogram three({1, 4096, 3});
  EXPECT_EQ(three.GetKind(), 1u);
  EXPECT_EQ(three.GetChannelCount(), 3u);
  std::uint32_t* bins = nullptr;
  std::int32_t count = 0, id = 0;
  for (std::uint32_t c = 0; c < 3; ++c) {
    ASSERT_TRUE(three.GetChannel(c, &bins, &count, &id));
    EXPECT_EQ(id, static_cast<std::int32_t>(c + 1));
    EXPECT_EQ(count, 4096);
    EXPECT_NE(bins, nullptr);
  }
  count = -1;
  EXPECT_FALSE(three.GetChannel(3, &bins, &count, &id));
  EXPECT_EQ(count, -1);
  CAEHistogram one({2, 256, 1});
  ASSERT_TRUE(one.GetChannel(0, &bins, &count, &id));
  EXPECT_EQ(id, 4);
}

TEST(AEHistogram, ComputedOverARegionAndToppedUp) {
  // 12 x 10 samples of 10 bits; the region 10 x 10 from x 2.
  std::vector<std::uint16_t> samples(12 * 10, 7);
  for (int y = 0; y < 10; ++y) samples[y * 12 + 11] = 1000;
  CCamFrame f = Mono(samples, 12, 10, 10);
  CAEHistogram h(f, 2, 0, 10, 10);
  EXPECT_EQ(h.GetKind(), 0u);
  EXPECT_EQ(h.Levels(), 1024u);
  std::uint32_t* bins = nullptr;
  std::int32_t count = 0, id = 0;
  ASSERT_TRUE(h.GetChannel(0, &bins, &count, &id));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(bins[7], 90u);
  EXPECT_EQ(bins[1000], 10u);

  // A region that reaches past the frame counts only what lies inside, and
  // whatever the layer did not count lands in the last bin.
  h.ComputeRegion(f, 10, 8, 10, 10);
  EXPECT_EQ(bins[7], 2u);
  EXPECT_EQ(bins[1000], 2u);
  h.ComputeRegion(f, 0, 0, 0, 5);
  EXPECT_EQ(bins[1023], 0u);

  std::vector<std::uint8_t> gray(4, 200);
  CCamFrame g = Mono(gray, 2, 2, 4);  // significant bits below 8: 256 levels
  CAEHistogram byte(g, 0, 0, 2, 2);
  EXPECT_EQ(byte.Levels(), 256u);
}

TEST(AEStatistics, GammaLevelAndTheInverseNormal) {
  EXPECT_EQ(GammaLevel(1.0, 255, 150), 150);
  EXPECT_EQ(GammaLevel(0.0, 255, 150), 150);
  EXPECT_EQ(GammaLevel(2.0, 0, 150), 150);
  EXPECT_EQ(GammaLevel(0.5, 255, 64), 128);  // 255 x sqrt(64 / 255) = 127.75
  EXPECT_NEAR(InverseNormal(0.5), 0.0, 1e-9);
  EXPECT_NEAR(InverseNormal(0.975), 1.959964, 1e-5);
  EXPECT_NEAR(InverseNormal(0.01), -2.326348, 1e-5);
  EXPECT_NEAR(InverseNormal(0.99), 2.326348, 1e-5);
}

TEST(AEStatistics, MeanAndPeakOfAChannel) {
  std::vector<std::uint32_t> bins(256, 0);
  double mean = -1, peak = -1;
  EXPECT_FALSE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(peak, 0.0);

  bins[100] = 1000;  // one populated level: need 4, the peak sits there
  ASSERT_TRUE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_EQ(peak, 100.0);
  EXPECT_EQ(mean, 100.0);

  // Peak at 251: not yet saturated.
  bins.assign(256, 0);
  bins[240] = 100;
  bins[251] = 10;
  ASSERT_TRUE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_EQ(peak, 251.0);

  // Peak at 252 with under 10 % below 216: stretched by 2.5.
  bins.assign(256, 0);
  bins[10] = 5;
  bins[230] = 100;
  bins[252] = 10;
  ASSERT_TRUE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_DOUBLE_EQ(peak, 252 * 2.5);
  EXPECT_DOUBLE_EQ(mean, (10.0 * 5 + 230.0 * 100 + 252.0 * 10) / 115);

  // Nearly all below 216: stretched by 1.35; half below: by the normal quantile.
  bins.assign(256, 0);
  bins[100] = 990;
  bins[255] = 10;
  ASSERT_TRUE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_DOUBLE_EQ(peak, 255 * 1.35);
  bins.assign(256, 0);
  bins[100] = 500;
  bins[230] = 490;
  bins[255] = 10;
  ASSERT_TRUE(ComputeChannelStatistics(bins.data(), 256, 256, 0.0001, mean, peak));
  EXPECT_NEAR(peak, 255 * 1.8 / (0.2 * InverseNormal(0.5) + 1.0), 1e-9);
}

}  // namespace
