#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "tensa/tensa.h"

namespace {

TEST(TensaMulSr, SaturatesAtTheSampleMaximum) {
  std::vector<std::uint8_t> bytes{250, 100, 0, 1};
  ASSERT_TRUE(tensa::mul_sr(std::uint8_t{154}, bytes.data(), 7, bytes.size()));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 120, 0, 1}));

  std::vector<std::uint16_t> words{4000, 65535};
  ASSERT_TRUE(tensa::mul_sr(std::uint16_t{40960}, words.data(), 15, words.size()));
  EXPECT_EQ(words[0], 5000);
  EXPECT_EQ(words[1], 65535);

  std::vector<std::uint32_t> wide{100, 0xFFFFFFFFu};
  ASSERT_TRUE(tensa::mul_sr(std::uint32_t{2576980378u}, wide.data(), 31, wide.size()));
  EXPECT_EQ(wide[0], 120u);
  EXPECT_EQ(wide[1], 0xFFFFFFFFu);
  EXPECT_FALSE(tensa::mul_sr(std::uint8_t{1}, nullptr, 0, 4));
}

TEST(TensaMin, ClampsEachSampleToTheLimit) {
  std::vector<std::uint16_t> words{10, 4095, 4096, 65535};
  ASSERT_TRUE(tensa::min(std::uint16_t{4095}, words.data(), words.size()));
  EXPECT_EQ(words, (std::vector<std::uint16_t>{10, 4095, 4095, 4095}));
  std::vector<std::uint8_t> bytes{3, 9};
  ASSERT_TRUE(tensa::min(std::uint8_t{5}, bytes.data(), 1));  // only the counted samples
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 9}));
}

TEST(TensaColor2Gray, WeighsTheChannelsInMemoryOrder) {
  // Two lines of two pixels, with padding at each line's end.
  const std::vector<std::uint8_t> bgr{10, 99, 30, 200, 7, 100, 0, 0, 254, 1, 255, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> gray(2 * 3, 0xEE);
  const float weights[3] = {0.5f, 0.0f, 0.5f};
  ASSERT_TRUE(tensa::color2gray({bgr.data(), 8}, {gray.data(), 3}, weights, {2, 2}));
  EXPECT_EQ(gray, (std::vector<std::uint8_t>{20, 150, 0xEE, 255, 0, 0xEE}));

  const std::vector<std::uint16_t> deep{1000, 3, 3000, 4095, 4095, 4095};
  std::vector<std::uint16_t> out(2);
  const float third[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
  ASSERT_TRUE(tensa::color2gray({deep.data(), 12}, {out.data(), 4}, third, {2, 1}));
  EXPECT_EQ(out[0], 1334);
  EXPECT_EQ(out[1], 4095);
  EXPECT_FALSE(tensa::color2gray({deep.data(), 12}, {out.data(), 4}, nullptr, {2, 1}));
}

// The plain per-pixel forms the fast paths must match byte for byte.
template <typename T>
T PlainGray(const T* p, const float* w) {
  const float v = w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + 0.5f;
  return static_cast<T>(std::clamp(v, 0.0f, static_cast<float>(std::numeric_limits<T>::max())));
}

// A frame of words large enough to be written past the caches: rows that start on 32
// bytes (stride 2080) and rows that do not (stride 2066), each sample as the plain form.
TEST(TensaColor2Gray, LargeWordFrameMatchesThePlainForm) {
  constexpr std::uint64_t width = 1031, height = 2036;
  std::mt19937 random(5);
  std::vector<std::uint16_t> in(3 * width * height);
  for (std::uint16_t& v : in) v = static_cast<std::uint16_t>(random() & 0xFFF);
  const float weights[3] = {0.114f, 0.587f, 0.299f};
  for (const std::int64_t stride : {2080, 2066}) {
    const std::size_t words = static_cast<std::size_t>(stride / 2) * height;
    std::vector<std::uint16_t> storage(words + 32, 0x5A5A);
    // The first row on a 32-byte boundary.
    std::uint16_t* out = storage.data();
    while (reinterpret_cast<std::uintptr_t>(out) % 32 != 0) ++out;
    ASSERT_GE(width * height * 2, std::uint64_t{4} << 20);
    ASSERT_TRUE(tensa::color2gray(tensa::tDataDes<const std::uint16_t>{in.data(), static_cast<std::int64_t>(6 * width)},
                                  tensa::tDataDes<std::uint16_t>{out, stride}, weights, {width, height}));
    for (std::uint64_t y = 0; y < height; ++y)
      for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(stride / 2); ++x) {
        const std::uint16_t got = out[y * static_cast<std::uint64_t>(stride / 2) + x];
        const std::uint16_t want = x < width ? PlainGray(&in[(y * width + x) * 3], weights) : std::uint16_t{0x5A5A};
        ASSERT_EQ(got, want) << "stride " << stride << " at " << x << "," << y;
      }
  }
}

template <typename T>
T PlainGain(T v, T multiplier, std::uint32_t shift) {
  const std::uint64_t p = shift >= 64 ? 0 : (std::uint64_t{v} * multiplier) >> shift;
  return static_cast<T>(std::min<std::uint64_t>(p, std::numeric_limits<T>::max()));
}

template <typename T>
void GrayMatchesThePlainFormOverOddSizes() {
  std::mt19937 random(7);
  // Standard, single-channel, overdriven and negative weights: every clamp is reached;
  // the last two are large enough that the kernels clamp before they truncate.
  // the last two are large enough that the kernels clamp before they truncate; the
  // last is too large for the byte kernels' exact products and takes their other form.
  const float weightSets[][3] = {{0.114f, 0.587f, 0.299f}, {0.0f, 1.0f, 0.0f},       {0.9f, 0.8f, 0.7f},
                                 {-0.4f, 0.3f, 1.1f},      {20000.0f, 1.0f, -3.0f}, {-30000.0f, 25000.0f, 0.5f},
                                 {0x1p100f, 0.5f, -0.25f}};
  for (const auto& w : weightSets)
    for (std::uint64_t width = 1; width <= 67; width += 2)
      for (std::uint64_t height = 1; height <= 9; ++height) {
        const std::int64_t inStride = static_cast<std::int64_t>((3 * width + 5) * sizeof(T));
        const std::int64_t outStride = static_cast<std::int64_t>((width + 3) * sizeof(T));
        std::vector<T> in(static_cast<std::size_t>(inStride / sizeof(T)) * height);
        for (T& v : in) v = static_cast<T>(random());
        std::vector<T> out(static_cast<std::size_t>(outStride / sizeof(T)) * height, T{0x5A});
        ASSERT_TRUE(tensa::color2gray(tensa::tDataDes<const T>{in.data(), inStride}, tensa::tDataDes<T>{out.data(), outStride},
                                      w, {width, height}));
        for (std::uint64_t y = 0; y < height; ++y)
          for (std::uint64_t x = 0; x < width + 3; ++x) {
            const T got = out[y * (outStride / sizeof(T)) + x];
            const T want = x < width ? PlainGray(&in[y * (inStride / sizeof(T)) + 3 * x], w) : T{0x5A};
            ASSERT_EQ(got, want) << width << " x " << height << " at " << x << "," << y << " weights " << w[0];
          }
      }
}

TEST(TensaColor2Gray, MatchesThePlainFormOverOddSizes) {
  GrayMatchesThePlainFormOverOddSizes<std::uint8_t>();
  GrayMatchesThePlainFormOverOddSizes<std::uint16_t>();
}

// Every one of the 2^24 byte colours, once each in a 4096 x 4096 frame, for the weights
// the camera adapters use (standard in both channel orders, one, two or three channels
// selected): each gray byte as the plain form gives it.
TEST(TensaColor2Gray, EveryByteColourMatchesThePlainForm) {
  constexpr std::uint64_t side = 4096;
  std::vector<std::uint8_t> in(3 * side * side), out(side * side);
  for (std::uint64_t y = 0; y < side; ++y)
    for (std::uint64_t x = 0; x < side; ++x) {
      std::uint8_t* p = &in[3 * (y * side + x)];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>((x >> 8) | (y << 4));
      p[2] = static_cast<std::uint8_t>(y >> 4);
    }
  const float third = 1.0f / 3;
  const float weightSets[][3] = {{0.114f, 0.587f, 0.299f}, {0.299f, 0.587f, 0.114f}, {third, third, third},
                                 {0.5f, 0.0f, 0.5f},       {0.0f, 1.0f, 0.0f}};
  for (const auto& w : weightSets) {
    ASSERT_TRUE(tensa::color2gray(tensa::tDataDes<const std::uint8_t>{in.data(), static_cast<std::int64_t>(3 * side)},
                                  tensa::tDataDes<std::uint8_t>{out.data(), static_cast<std::int64_t>(side)}, w,
                                  {side, side}));
    for (std::uint64_t i = 0; i < side * side; ++i) {
      const std::uint8_t* p = &in[3 * i];
      ASSERT_EQ(out[i], PlainGray(p, w)) << "colour " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                                         << " weights " << w[0] << "," << w[1] << "," << w[2];
    }
  }
}

template <typename T>
void GainMatchesThePlainForm(std::uint32_t shiftEnd) {
  std::mt19937 random(11);
  for (std::size_t count = 1; count <= 67; count += 2)
    for (std::uint32_t shift = 0; shift <= shiftEnd; ++shift) {
      const T multiplier = static_cast<T>(random() | 1);
      std::vector<T> data(count + 1);
      for (T& v : data) v = static_cast<T>(random());
      const std::vector<T> before = data;
      ASSERT_TRUE(tensa::mul_sr(multiplier, data.data(), shift, count));
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(data[i], PlainGain(before[i], multiplier, shift)) << count << " " << shift << " at " << i;
      ASSERT_EQ(data[count], before[count]);  // nothing past the counted samples
    }
}

TEST(TensaMulSr, MatchesThePlainFormOverOddCountsAndEveryShift) {
  GainMatchesThePlainForm<std::uint8_t>(20);
  GainMatchesThePlainForm<std::uint16_t>(36);
}

template <typename T>
void MinMatchesThePlainForm() {
  std::mt19937 random(5);
  for (std::size_t count = 1; count <= 67; count += 2) {
    const T limit = static_cast<T>(random());
    std::vector<T> data(count + 1);
    for (T& v : data) v = static_cast<T>(random());
    const std::vector<T> before = data;
    ASSERT_TRUE(tensa::min(limit, data.data(), count));
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(data[i], std::min(before[i], limit)) << count << " at " << i;
    ASSERT_EQ(data[count], before[count]);
  }
}

TEST(TensaMin, MatchesThePlainFormOverOddCounts) {
  MinMatchesThePlainForm<std::uint8_t>();
  MinMatchesThePlainForm<std::uint16_t>();
}

TEST(TensaMeanStdDev, OfRegionsAndBadArguments) {
  std::vector<std::uint8_t> constant(16 * 4, 77);
  double mean = -1, deviation = -1;
  ASSERT_EQ(ippiMean_StdDev_8u_C1R(constant.data(), 16, {10, 4}, &mean, &deviation), ippStsNoErr);
  EXPECT_DOUBLE_EQ(mean, 77.0);
  EXPECT_DOUBLE_EQ(deviation, 0.0);

  const std::vector<std::uint16_t> two{100, 300, 100, 300};
  ASSERT_EQ(ippiMean_StdDev_16u_C1R(two.data(), 4, {2, 2}, &mean, &deviation), ippStsNoErr);
  EXPECT_DOUBLE_EQ(mean, 200.0);
  EXPECT_DOUBLE_EQ(deviation, 100.0);

  EXPECT_EQ(ippiMean_StdDev_8u_C1R(nullptr, 16, {10, 4}, &mean, &deviation), ippStsNullPtrErr);
  EXPECT_EQ(ippiMean_StdDev_8u_C1R(constant.data(), 16, {0, 4}, &mean, &deviation), ippStsSizeErr);
  EXPECT_EQ(ippiMean_StdDev_16u_C1R(two.data(), 3, {2, 2}, &mean, &deviation), ippStsStepErr);
}

TEST(TensaRegister, SegmentsOfASizeClassHoldTheirBytesApart) {
  const std::size_t bins = 4096 * sizeof(std::uint32_t);
  EXPECT_EQ(tensa::CRegister::OptimalSegmentSize(bins), 14u);
  EXPECT_EQ(tensa::CRegister::OptimalSegmentSize(bins + 1), 15u);
  EXPECT_EQ(tensa::CRegister::OptimalSegmentSize(1), 6u);
  tensa::CRegister reg(tensa::CRegister::OptimalSegmentSize(bins), 3);
  ASSERT_EQ(reg.SegmentCount(), 3u);
  EXPECT_EQ(reg.SegmentSize(), bins);
  for (std::size_t i = 0; i < 3; ++i) {
    auto* seg = static_cast<std::uint32_t*>(reg.Segment(i));
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(seg) % 64, 0u);
    for (std::size_t k = 0; k < 4096; ++k) seg[k] = static_cast<std::uint32_t>(i + 1);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* seg = static_cast<const std::uint32_t*>(reg.Segment(i));
    EXPECT_EQ(seg[0], i + 1);
    EXPECT_EQ(seg[4095], i + 1);
  }
  EXPECT_EQ(reg.Segment(3), nullptr);
  tensa::CRegister wide(18, 2);  // 65536 u32 bins
  EXPECT_EQ(wide.SegmentSize(), 262144u);
  EXPECT_THROW(tensa::CRegister(31, 1), std::invalid_argument);
}

TEST(TensaCopyScaleShift, MoveSamplesBetweenDepths) {
  const std::vector<std::uint8_t> bytes{0, 1, 255};
  std::vector<std::uint16_t> words(3);
  ASSERT_TRUE(tensa::scale(bytes.data(), words.data(), 3, 4));
  EXPECT_EQ(words, (std::vector<std::uint16_t>{0, 16, 4080}));
  ASSERT_TRUE(tensa::sr(words.data(), 4, 3));
  EXPECT_EQ(words, (std::vector<std::uint16_t>{0, 1, 255}));
  std::vector<std::uint16_t> copy(3);
  ASSERT_TRUE(tensa::copy(words.data(), copy.data(), 3));
  EXPECT_EQ(copy, words);
}

TEST(TensaMirror, RowsAreReversedWithTheirStridesAndInPlace) {
  // Two rows of three samples, rows four samples apart; the fourth sample of a row stays.
  std::vector<std::uint16_t> source{1, 2, 3, 90, 4, 5, 6, 91};
  std::vector<std::uint16_t> target(10, 7);  // rows five samples apart
  ASSERT_TRUE(tensa::mirror({source.data(), 8}, {target.data(), 10}, tensa::MIRROR_LEFT_RIGHT, {3, 2}));
  EXPECT_EQ(target, (std::vector<std::uint16_t>{3, 2, 1, 7, 7, 6, 5, 4, 7, 7}));

  ASSERT_TRUE(tensa::mirror({source.data(), 8}, {source.data(), 8}, tensa::MIRROR_LEFT_RIGHT, {3, 2}));
  EXPECT_EQ(source, (std::vector<std::uint16_t>{3, 2, 1, 90, 6, 5, 4, 91}));

  std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
  ASSERT_TRUE(tensa::mirror({bytes.data(), 5}, {bytes.data(), 5}, tensa::MIRROR_LEFT_RIGHT, {5, 1}));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{5, 4, 3, 2, 1}));
}

TEST(TensaMirror, RefusalsWriteNothing) {
  std::vector<std::uint16_t> source{1, 2, 3, 4}, target(4, 0);
  EXPECT_FALSE(tensa::mirror({source.data(), 8}, {target.data(), 8}, 2, {4, 1}));
  EXPECT_FALSE(tensa::mirror({source.data(), 6}, {target.data(), 8}, tensa::MIRROR_LEFT_RIGHT, {4, 1}));
  EXPECT_FALSE(tensa::mirror(tensa::tDataDes<const std::uint16_t>{nullptr, 8}, {target.data(), 8},
                           tensa::MIRROR_LEFT_RIGHT, {4, 1}));
  EXPECT_EQ(target, (std::vector<std::uint16_t>(4, 0)));
  EXPECT_TRUE(tensa::mirror(tensa::tDataDes<const std::uint16_t>{nullptr, 0}, tensa::tDataDes<std::uint16_t>{nullptr, 0},
                           tensa::MIRROR_LEFT_RIGHT, {0, 0}));
}

}  // namespace
