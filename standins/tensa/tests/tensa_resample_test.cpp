// The band zoom and the box filter of the TENSA stand-in.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "tensa/control.h"
#include "tensa/resample.h"

namespace {

using tensa::count_d_t;
using tensa::tDataDes;

TEST(TensaZoom, LinearMapsPixelCentres) {
  const std::vector<std::uint16_t> in = {0, 256};
  std::vector<std::uint16_t> out(4, 7);
  tensa::CRegister scratch;
  ASSERT_TRUE(tensa::zoom(tDataDes<const std::uint16_t>{in.data(), 4}, count_d_t{2, 1},
                          tDataDes<std::uint16_t>{out.data(), 8}, count_d_t{4, 1}, 2.0, 2.0, 0.0, 0.0,
                          tensa::INTERPOLATION_LINEAR, scratch));
  // Source x = (x + 0.5) / 2 - 0.5, held inside the row: 0, 0.25, 0.75, 1.
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 64, 192, 256}));
}

TEST(TensaZoom, ThreeSamplePixelsKeepTheirChannelsApart) {
  std::vector<std::uint8_t> in(6 * 3 * 4);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(10 * (i % 3) + 5);
  std::vector<std::uint8_t> out(3 * 3 * 2, 0);
  tensa::CRegister scratch;
  ASSERT_TRUE(tensa::zoom_3(tDataDes<const std::uint8_t>{in.data(), 18}, count_d_t{6, 4},
                            tDataDes<std::uint8_t>{out.data(), 9}, count_d_t{3, 2}, 0.5, 0.5, 0.0, 0.0,
                            tensa::INTERPOLATION_LINEAR, scratch));
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 10 * (i % 3) + 5) << i;
}

// The byte zoom of `channels` interleaved samples (a vector kernel where the
// processor has one) against the word zoom of the same samples, which runs the
// plain loop: the widths given, odd heights, rows longer than the image, scales
// down and up, both interpolations, and nothing written past a destination row.
void ExpectBytesMatchWords(std::uint64_t channels, const std::vector<std::uint64_t>& widths, unsigned seed) {
  std::mt19937 rng(seed);
  tensa::CRegister bytesScratch, wordsScratch;
  const auto zoom = [channels](auto source, count_d_t sourceSize, auto destination, count_d_t destinationSize,
                               double scale, tensa::EInterpolation interpolation, tensa::CRegister& scratch) {
    return channels == 3 ? tensa::zoom_3(source, sourceSize, destination, destinationSize, scale, scale, 0.0, 0.0,
                                         interpolation, scratch)
                         : tensa::zoom(source, sourceSize, destination, destinationSize, scale, scale, 0.0, 0.0,
                                       interpolation, scratch);
  };
  for (const std::uint64_t w : widths) {
    const std::uint64_t h = 1 + 2 * (w % 5), stride = channels * w + 5;
    std::vector<std::uint8_t> bytes(stride * h);
    for (auto& v : bytes) v = static_cast<std::uint8_t>(rng());
    // Extremes where they most load the sums: a whole row of 255.
    if (w % 7 == 0) std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(stride), 255);
    const std::vector<std::uint16_t> words(bytes.begin(), bytes.end());
    for (double scale : {0.1, 0.2, 0.39, 0.5, 1.0, 1.7, 3.0}) {
      for (auto interpolation : {tensa::INTERPOLATION_LINEAR, tensa::INTERPOLATION_NEAREST}) {
        const auto dw = static_cast<std::uint64_t>(static_cast<double>(w) * scale) + 1;
        const auto dh = static_cast<std::uint64_t>(static_cast<double>(h) * scale) + 1;
        const std::uint64_t outStride = channels * dw + 3;
        std::vector<std::uint8_t> outBytes(outStride * dh, 0xEE);
        std::vector<std::uint16_t> outWords(outStride * dh, 0xEE);
        ASSERT_TRUE(zoom(tDataDes<const std::uint8_t>{bytes.data(), static_cast<std::int64_t>(stride)},
                         count_d_t{w, h}, tDataDes<std::uint8_t>{outBytes.data(), static_cast<std::int64_t>(outStride)},
                         count_d_t{dw, dh}, scale, interpolation, bytesScratch));
        ASSERT_TRUE(zoom(tDataDes<const std::uint16_t>{words.data(), static_cast<std::int64_t>(2 * stride)},
                         count_d_t{w, h}, tDataDes<std::uint16_t>{outWords.data(), static_cast<std::int64_t>(2 * outStride)},
                         count_d_t{dw, dh}, scale, interpolation, wordsScratch));
        for (std::size_t i = 0; i < outBytes.size(); ++i)
          ASSERT_EQ(outBytes[i], outWords[i]) << w << " x " << h << " scale " << scale << " at " << i;
      }
    }
  }
}

std::vector<std::uint64_t> WidthsUpTo67And(std::initializer_list<std::uint64_t> wide) {
  std::vector<std::uint64_t> widths;
  for (std::uint64_t w = 1; w <= 67; ++w) widths.push_back(w);
  widths.insert(widths.end(), wide);
  return widths;
}

TEST(TensaZoom, OneChannelByteZoomMatchesThePlainFormOfWords) {
  // Sixteen columns a fifth apart span more than a vector's window at 400.
  ExpectBytesMatchWords(1, WidthsUpTo67And({400}), 9);
}

TEST(TensaZoom, ThreeChannelByteZoomMatchesThePlainFormOfWords) {
  ExpectBytesMatchWords(3, WidthsUpTo67And({400, 1001}), 10);
}

TEST(TensaZoom, RefusesWhatItCannotScale) {
  std::vector<std::uint16_t> in(4, 1), out(4, 9);
  tensa::CRegister scratch;
  const tDataDes<const std::uint16_t> s{in.data(), 4};
  const tDataDes<std::uint16_t> d{out.data(), 4};
  EXPECT_FALSE(tensa::zoom(s, count_d_t{2, 0}, d, count_d_t{2, 2}, 1.0, 1.0, 0, 0, tensa::INTERPOLATION_LINEAR,
                           scratch));
  EXPECT_FALSE(tensa::zoom(s, count_d_t{2, 2}, d, count_d_t{2, 2}, 0.0, 1.0, 0, 0, tensa::INTERPOLATION_LINEAR,
                           scratch));
  EXPECT_FALSE(tensa::zoom(tDataDes<const std::uint16_t>{}, count_d_t{2, 2}, d, count_d_t{2, 2}, 1.0, 1.0, 0, 0,
                           tensa::INTERPOLATION_LINEAR, scratch));
  EXPECT_EQ(out, std::vector<std::uint16_t>(4, 9));
  EXPECT_TRUE(tensa::zoom(s, count_d_t{2, 2}, d, count_d_t{0, 0}, 1.0, 1.0, 0, 0, tensa::INTERPOLATION_LINEAR,
                          scratch));
}

TEST(TensaZoom, LogNamesTheVariant) {
  std::vector<std::uint8_t> in(4, 1), out(4);
  tensa::CRegister scratch;
  tensa::control::logCalls(true);
  tensa::zoom(tDataDes<const std::uint8_t>{in.data(), 2}, count_d_t{2, 2}, tDataDes<std::uint8_t>{out.data(), 2},
              count_d_t{2, 2}, 1.0, 1.0, 0, 0, tensa::INTERPOLATION_LINEAR, scratch);
  EXPECT_EQ(tensa::control::calls(), std::vector<std::string>{"zoom_8u"});
  tensa::control::logCalls(false);
}

TEST(TensaBoxFilter, TruncatedMeanOfTheMask) {
  const int width = 13, height = 9, r = 2, k = 2 * r + 1;
  std::mt19937 rng(3);
  std::vector<std::uint16_t> in(width * height), out(width * height, 0);
  for (auto& v : in) v = static_cast<std::uint16_t>(rng());
  const IppiSize roi{width - 2 * r, height - 2 * r};
  ASSERT_EQ(ippiFilterBox_16u_C1R(&in[r * width + r], width * 2, &out[r * width + r], width * 2, roi, IppiSize{k, k},
                                  IppiPoint{r, r}),
            ippStsNoErr);
  for (int y = r; y < height - r; ++y)
    for (int x = r; x < width - r; ++x) {
      std::int64_t sum = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) sum += in[(y + j) * width + x + i];
      EXPECT_EQ(out[y * width + x], sum / (k * k)) << x << ", " << y;
    }
  EXPECT_EQ(out[0], 0);  // outside the region
  EXPECT_EQ(ippiFilterBox_16u_C1R(nullptr, 2, out.data(), 2, IppiSize{1, 1}, IppiSize{1, 1}, IppiPoint{0, 0}),
            ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterBox_16u_C1R(in.data(), 2, out.data(), 2, IppiSize{0, 1}, IppiSize{1, 1}, IppiPoint{0, 0}),
            ippStsSizeErr);
}

}  // namespace
