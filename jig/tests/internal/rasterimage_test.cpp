// Raster and Bayer images and their region statistics.
#include <gtest/gtest.h>

#include "rasterimage.h"

namespace {

TEST(RasterImageTest, CreateRefusesAnEmptySizeAndKeepsABufferOfTheSameSize) {
  CRasterImage image;
  ASSERT_EQ(image.Create(4, 4, 1, 8), kImageOk);
  uint8_t* first = nullptr;
  ASSERT_EQ(image.GetBuffer(&first), kImageOk);
  first[5] = 9;
  EXPECT_EQ(image.Create(0, 10, 1, 8), kImageInvalid);
  RasterImageInfo info{};
  ASSERT_EQ(image.GetImageInfo(&info), kImageOk);
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(first[5], 9);  // untouched

  ASSERT_EQ(image.Create(2, 8, 1, 8), kImageOk);  // the same 16 bytes
  uint8_t* second = nullptr;
  ASSERT_EQ(image.GetBuffer(&second), kImageOk);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second[5], 0);
  ASSERT_EQ(image.GetImageInfo(&info), kImageOk);
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.height, 8u);
}

TEST(RasterImageTest, TwelveBitSamplesTakeTwoBytesAndTwentyFourBitOnesAreRefused) {
  CRasterImage image;
  ASSERT_EQ(image.Create(10, 2, 1, 12), kImageOk);
  RasterImageInfo info{};
  ASSERT_EQ(image.GetImageInfo(&info), kImageOk);
  EXPECT_EQ(info.stride, 20u);
  const double target = 1000.25;
  ASSERT_EQ(FillRegion(&image, nullptr, &target), kImageOk);
  double mean = 0.0;
  ASSERT_EQ(GetChannelMeans(&image, nullptr, &mean), kImageOk);
  EXPECT_DOUBLE_EQ(mean, 1000.25);

  CRasterImage wide;
  ASSERT_EQ(wide.Create(4, 4, 1, 24), kImageOk);
  EXPECT_EQ(FillRegion(&wide, nullptr, &target), kImageInvalid);
  EXPECT_EQ(GetChannelMeans(&wide, nullptr, &mean), kImageInvalid);
}

TEST(RasterImageTest, ClipRectAndRectanglesOutsideTheImage) {
  ImageRect r{-10, -10, 20, 20};
  EXPECT_EQ(ClipRect(100, 100, &r), 1);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 10);
  ImageRect far{100, 0, 5, 5};
  EXPECT_EQ(ClipRect(100, 100, &far), 0);
  CRasterImage image;
  ASSERT_EQ(image.Create(100, 100, 1, 8), kImageOk);
  double mean = 0.0;
  EXPECT_EQ(GetChannelMeans(&image, &far, &mean), kImageInvalid);
  ImageRect tail{90, 90, 20, 20};  // clipped to 10 x 10
  const double target = 7.0;
  ASSERT_EQ(FillRegion(&image, &tail, &target), kImageOk);
  EXPECT_EQ(GetChannelMeans(&image, nullptr, &mean), kImageOk);
  EXPECT_DOUBLE_EQ(mean, 7.0 * 100 / 10000);
}

TEST(RasterImageTest, BayerCopyCarriesTheColourPhaseOfItsOrigin) {
  CBayerImage image;
  ASSERT_EQ(image.Create(8, 8, 1, 12), kImageOk);
  image.SetOBLevel(32);
  struct Case {
    ImageRect origin;
    int32_t startColor;
  } cases[] = {{{1, 0, 4, 4}, 1}, {{1, 1, 4, 4}, 3}, {{0, 1, 4, 4}, 2}, {{2, 2, 4, 4}, 0}};
  for (const auto& c : cases) {
    CBayerImage copy;
    ASSERT_EQ(image.CopyTo(&copy, &c.origin), kImageOk);
    EXPECT_EQ(copy.GetStartColor(), c.startColor);
    EXPECT_EQ(copy.GetOBLevel(), 32);
  }
  EXPECT_EQ(CBayerImage().Create(4, 4, 3, 8), kImageInvalid);
}

TEST(RasterImageTest, BayerFillSpreadsTheFractionOverTheFirstPixelsOfEachColour) {
  CBayerImage image;
  ASSERT_EQ(image.Create(4, 4, 1, 12), kImageOk);
  const double targets[4] = {10.5, 10.5, 10.5, 10.5};
  ASSERT_EQ(FillRegion(&image, nullptr, targets), kImageOk);
  const uint16_t expected[16] = {11, 11, 11, 11, 11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 10, 10};
  uint16_t pixels[16] = {};
  ASSERT_EQ(image.ReadData(pixels, sizeof pixels), kImageOk);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;
  double means[4] = {};
  ASSERT_EQ(GetBayerColorMeans(&image, nullptr, means), kImageOk);
  for (double mean : means) EXPECT_DOUBLE_EQ(mean, 10.5);
}

TEST(RasterImageTest, BayerMeansOfTwoByTwoAreTheSamples) {
  CBayerImage image;
  ASSERT_EQ(image.Create(4, 4, 1, 16), kImageOk);
  const uint16_t samples[4] = {1, 2, 3, 4};
  ASSERT_EQ(image.SetPixel(2, 2, &samples[0]), kImageOk);
  ASSERT_EQ(image.SetPixel(3, 2, &samples[1]), kImageOk);
  ASSERT_EQ(image.SetPixel(2, 3, &samples[2]), kImageOk);
  ASSERT_EQ(image.SetPixel(3, 3, &samples[3]), kImageOk);
  image.SetStartColor(3);
  const ImageRect r{2, 2, 2, 2};
  double means[4] = {};
  ASSERT_EQ(GetBayerColorMeans(&image, &r, means), kImageOk);
  EXPECT_EQ(means[3], 1.0);
  EXPECT_EQ(means[2], 2.0);
  EXPECT_EQ(means[1], 3.0);
  EXPECT_EQ(means[0], 4.0);
  CRasterImage plain;
  ASSERT_EQ(plain.Create(4, 4, 1, 16), kImageOk);
  EXPECT_EQ(GetBayerColorMeans(&plain, &r, means), kImageInvalid);
}

TEST(RasterImageTest, InterfacesAndReferences) {
  auto* image = new CBayerImage;
  void* out = nullptr;
  EXPECT_EQ(image->QueryInterface(IID_IBayerImage, nullptr), kJigInvalidArg);
  ASSERT_EQ(image->QueryInterface(IID_IBayerImage, &out), 0);
  EXPECT_EQ(out, static_cast<IBayerImage*>(image));
  EXPECT_EQ(image->Release(), 1u);
  CRasterImage raster;
  EXPECT_EQ(raster.QueryInterface(IID_IBayerImage, &out), kJigNoInterface);
  EXPECT_EQ(raster.QueryInterface(IID_IUnknown, &out), 0);
  EXPECT_EQ(raster.Release(), 1u);
  IRasterImage* clone = nullptr;
  EXPECT_EQ(image->Clone(&clone, nullptr), kImageNoBuffer);
  ASSERT_EQ(image->Create(2, 2, 1, 8), kImageOk);
  ASSERT_EQ(image->Clone(&clone, nullptr), kImageOk);
  EXPECT_EQ(clone->GetImageKind(), 2);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(image->Release(), 0u);
}

}  // namespace
