// Correct, the mosaic's planes and the distortion maps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pixkern/plane_helpers.h"

namespace {

using Image = std::vector<std::uint16_t>;

// width x rows image, rows given by their value (one value per row).
Image Rows(std::size_t width, const std::vector<std::uint16_t>& values) {
  Image image;
  for (auto v : values) image.insert(image.end(), width, v);
  return image;
}

TEST(Correct, RaisesADarkRowToTheMeanOfItsReferences) {
  // Radius 0: 100 between 110 two above and 120 two below becomes 115.
  Image image = Rows(4, {100, 100, 110, 100, 100, 100, 120, 100});
  Correct(image.data(), 4, 8, 8, 0, true);
  EXPECT_EQ(Image(image.begin() + 16, image.begin() + 20), Image(4, 115));
  EXPECT_EQ(Image(image.begin() + 20, image.begin() + 24), Image(4, 100));  // its references are 100
}

TEST(Correct, ChangesOnlyTheChosenPairs) {
  struct Case {
    std::size_t height;
    bool firstPairs;
    std::vector<std::uint16_t> rows, expected;
  } cases[] = {
      // rows 0, 1 against 2, 3 on both sides; 4, 5 against 2, 3 above and 6, 7 below
      {8, true, {100, 100, 200, 200, 100, 100, 300, 300}, {200, 200, 200, 200, 250, 250, 300, 300}},
      {8, true, {300, 300, 200, 200, 300, 300, 100, 100}, {300, 300, 200, 200, 300, 300, 100, 100}},  // brighter
      // height 6: both corrected pairs against rows 2, 3
      {6, true, {100, 100, 200, 200, 50, 50}, {200, 200, 200, 200, 200, 200}},
      // pairs at 2 (against 0, 1 and 4, 5) and 6 (the last, against 4, 5)
      {8, false, {200, 200, 100, 100, 400, 400, 100, 100}, {200, 200, 300, 300, 400, 400, 400, 400}},
      {3, true, {100, 200, 100}, {100, 200, 100}},                     // too few rows
      {7, true, {100, 100, 200, 200, 100, 100, 10}, {200, 200, 200, 200, 200, 200, 10}},  // odd row alone
  };
  for (const auto& c : cases) {
    Image image = Rows(6, c.rows);
    image.shrink_to_fit();
    Correct(image.data(), 6, c.height, 12, 0, c.firstPairs);
    EXPECT_EQ(image, Rows(6, c.expected)) << "height " << c.height << (c.firstPairs ? " first" : " second");
  }
}

TEST(Correct, WindowTakesSameColourSamplesAndSaturates) {
  // Radius 1, width 6: colour 0 at columns 0, 2, 4. Row 4 holds 0, 65535, 0 in
  // that colour against references of 65535: every window of row 4 sums 65535.
  Image image = Rows(6, {65535, 65535, 65535, 65535, 0, 65535, 65535, 65535});
  image[4 * 6 + 2] = 65535;
  Correct(image.data(), 6, 8, 12, 1, true);
  // Column 2 would reach 65535 + 43690: it stops at 65535; 0 rises by 43690.
  EXPECT_EQ(image[4 * 6 + 0], 43690);
  EXPECT_EQ(image[4 * 6 + 2], 65535);
  EXPECT_EQ(image[4 * 6 + 4], 43690);
  EXPECT_EQ(image[4 * 6 + 1], 65535);  // the other colour rises to its references
}

struct Planes {
  Planes(unsigned planeStrideSamples, unsigned rows)
      : storage(4, std::vector<std::uint16_t>(std::size_t{planeStrideSamples} * rows, 0xBEEF)) {
    for (int i = 0; i < 4; ++i) raw.planes[i] = storage[i].data();
  }
  std::vector<std::vector<std::uint16_t>> storage;
  tRawRGGB raw;
};

TEST(BayerPlanes, SplitThenCombineRestoresTheMosaic) {
  const unsigned width = 10, height = 6, stride = 24, planeStride = 14;  // bytes, padded
  std::mt19937 rng(5);
  Image mosaic(stride / 2 * height);
  for (auto& v : mosaic) v = static_cast<std::uint16_t>(rng());
  Planes planes(planeStride / 2, height / 2);
  cam::SplitRGGB(width, height, stride, planeStride, mosaic.data(), planes.raw);
  EXPECT_EQ(planes.storage[0][0], mosaic[0]);                   // R
  EXPECT_EQ(planes.storage[1][1], mosaic[3]);                   // G1
  EXPECT_EQ(planes.storage[2][7], mosaic[36]);                  // G2 of row pair 1
  EXPECT_EQ(planes.storage[3][7 + 4], mosaic[45]);              // B
  Image back(mosaic.size(), 0);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = width; x < stride / 2; ++x) back[y * stride / 2 + x] = mosaic[y * stride / 2 + x];
  cam::CombineRGGB(width, height, planeStride, stride, planes.raw, back.data());
  EXPECT_EQ(back, mosaic);
}

TEST(BayerPlanes, HeightZeroDoesNothing) {
  Planes planes(4, 1);
  Image mosaic(8, 7);
  cam::SplitRGGB(8, 0, 16, 8, mosaic.data(), planes.raw);
  cam::CombineRGGB(8, 0, 8, 16, planes.raw, mosaic.data());
  EXPECT_EQ(planes.storage[0], std::vector<std::uint16_t>(4, 0xBEEF));
  EXPECT_EQ(mosaic, Image(8, 7));
}

TEST(BayerPlanes, OddHeightEndsWithRedAndGreenAlone) {
  // Exactly three mosaic rows: nothing may touch a fourth.
  Image mosaic = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  mosaic.shrink_to_fit();
  Planes planes(2, 2);
  cam::SplitRGGB(4, 3, 8, 4, mosaic.data(), planes.raw);
  EXPECT_EQ(planes.storage[0], (std::vector<std::uint16_t>{1, 3, 9, 11}));
  EXPECT_EQ(planes.storage[1], (std::vector<std::uint16_t>{2, 4, 10, 12}));
  EXPECT_EQ(planes.storage[2], (std::vector<std::uint16_t>{5, 7, 0xBEEF, 0xBEEF}));
  Image back(12, 0);
  back.shrink_to_fit();
  cam::CombineRGGB(4, 3, 4, 8, planes.raw, back.data());
  EXPECT_EQ(back, mosaic);
}

TEST(DistortionMaps, OnlyOrderFiveIsAccepted) {
  const double kx[10] = {0, 1}, ky[10] = {0, 0, 1};
  std::vector<float> mx(6, -1.0f), my(6, -1.0f);
  EXPECT_FALSE(cam::GenerateXYMaps(4, kx, ky, 3, 2, mx.data(), my.data(), 0));
  EXPECT_EQ(mx, std::vector<float>(6, -1.0f));
}

TEST(DistortionMaps, IdentityCoefficientsGiveIdentityMaps) {
  const double kx[10] = {7, 1}, ky[10] = {-3, 0, 1};  // the constants are ignored
  std::vector<float> mx(12 * 5), my(12 * 5);
  ASSERT_TRUE(cam::GenerateXYMaps(5, kx, ky, 12, 5, mx.data(), my.data(), 0));
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 12; ++x) {
      EXPECT_FLOAT_EQ(mx[y * 12 + x], static_cast<float>(x));
      EXPECT_FLOAT_EQ(my[y * 12 + x], static_cast<float>(y));
    }
}

TEST(DistortionMaps, OffsetsAreScaledByHalfTheHeight) {
  // mapX = 25 u^2 + 50 and mapY = 25 v^2 + 25 over a 100 x 50 image.
  const double kx[10] = {0, 0, 0, 1}, ky[10] = {0, 0, 0, 0, 1};
  std::vector<float> mx(100 * 50), my(100 * 50);
  ASSERT_TRUE(cam::GenerateXYMaps(5, kx, ky, 100, 50, mx.data(), my.data(), 0));
  EXPECT_FLOAT_EQ(mx[25 * 100 + 75], 75.0f);   // u = 1
  EXPECT_FLOAT_EQ(my[25 * 100 + 75], 25.0f);   // v = 0
  EXPECT_FLOAT_EQ(mx[0], 150.0f);              // u = -2
  EXPECT_FLOAT_EQ(my[0], 50.0f);               // v = -1
  const double radial[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_TRUE(cam::GenerateXYMaps(5, radial, ky, 100, 50, mx.data(), my.data(), 0));
  EXPECT_FLOAT_EQ(mx[0], static_cast<float>(25 * std::sqrt(5.0) + 50));
}

}  // namespace
