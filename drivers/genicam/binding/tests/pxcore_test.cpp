// The image library binding over the real tavren_pxcore.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vision/pxcore.h"

namespace {

constexpr int32_t Mono8 = 0x01080001;
constexpr int32_t Mono12 = 0x01100005;

TEST(PxCore, UnknownImageThrowsTheLibraryCodeAndText) {
  pxcore::Image unknown(pxcore_IMAGE_HANDLE{0x7777});
  try {
    (void)unknown.Width();
    FAIL() << "nothing thrown";
  } catch (const pxcore::Exception& e) {
    EXPECT_EQ(typeid(e), typeid(pxcore::Exception));
    EXPECT_STREQ(e.what(),
                 "[Error-Code: 2 (pxcore_RETURN_CODE_INVALID_HANDLE) | Error-Description: imageHandle is invalid!]");
  }
  EXPECT_THROW((void)unknown.Data(), std::exception);
}

TEST(PxCore, CodeNames) {
  EXPECT_STREQ(pxcore::ReturnCodeName(0), "pxcore_RETURN_CODE_SUCCESS");
  EXPECT_STREQ(pxcore::ReturnCodeName(7), "pxcore_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED");
  EXPECT_STREQ(pxcore::ReturnCodeName(8), "");
  EXPECT_STREQ(pxcore::ReturnCodeName(-1), "");
}

template <typename E>
std::string thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const pxcore::Exception& e) {
    EXPECT_EQ(typeid(e), typeid(E)) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return {};
}

TEST(PxCore, FailuresThrowTheClassOfTheirCode) {
  std::vector<uint8_t> pixels(8);
  EXPECT_EQ(thrown<pxcore::InvalidArgumentException>([&] { pxcore::Image(Mono8, nullptr, 8, 4, 2); }),
            "[Error-Code: 5 (pxcore_RETURN_CODE_INVALID_ARGUMENT) | Error-Description: buffer is not a valid pointer!]");
  EXPECT_EQ(thrown<pxcore::InvalidArgumentException>(
                [&] { pxcore::Image(Mono8, pixels.data(), pixels.size(), 4, 4); }),
            "[Error-Code: 5 (pxcore_RETURN_CODE_INVALID_ARGUMENT) | Error-Description: *buffer is too small to hold "
            "the specified pixels!]");
  pxcore::Image image(Mono8, pixels.data(), pixels.size(), 4, 2);
  const std::string general = thrown<pxcore::Exception>([&] { (void)image.ConvertTo(0x7fff0001, 0); });
  EXPECT_EQ(general.rfind("[Error-Code: 1 (pxcore_RETURN_CODE_ERROR) | Error-Description: ", 0), 0u) << general;
  EXPECT_EQ(general.back(), ']');
}

TEST(PxCore, EmptyImageAndImageOverTheCallersMemory) {
  pxcore::Image empty;
  EXPECT_NE(empty.Handle(), 0u);
  EXPECT_EQ(empty.PixelFormat(), 0);
  EXPECT_EQ(empty.Width(), 0u);
  EXPECT_EQ(empty.Height(), 0u);

  std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
  pxcore::Image image(Mono8, pixels.data(), pixels.size(), 4, 2);
  EXPECT_EQ(image.Data(), pixels.data());  // no copy
  EXPECT_EQ(image.ByteCount(), 8u);
  EXPECT_EQ(image.Width(), 4u);
  EXPECT_EQ(image.Height(), 2u);
  EXPECT_EQ(image.PixelFormat(), Mono8);

  pxcore::Image wide = image.ConvertTo(Mono12, 0);
  EXPECT_NE(wide.Handle(), image.Handle());
  EXPECT_EQ(wide.PixelFormat(), Mono12);
  EXPECT_EQ(wide.ByteCount(), 16u);
  EXPECT_EQ(image.PixelFormat(), Mono8);
}

TEST(PxCore, MovesHandOverTheHandle) {
  pxcore::Image a;
  const auto handle = a.Handle();
  pxcore::Image b(std::move(a));
  EXPECT_EQ(a.Handle(), 0u);
  EXPECT_EQ(b.Handle(), handle);
  pxcore::Image c;
  const auto released = c.Handle();
  c = std::move(b);
  EXPECT_EQ(c.Handle(), handle);
  EXPECT_EQ(b.Handle(), 0u);
  // The handle c held before was released.
  EXPECT_THROW((void)pxcore::Image(released).Width(), pxcore::Exception);
}

TEST(PxCore, HotpixelCorrector) {
  pxcore::AdaptiveHotpixelCorrector corrector;
  EXPECT_EQ(corrector.Sensitivity(), 3);
  corrector.SetSensitivity(5);
  EXPECT_EQ(corrector.Sensitivity(), 5);
  corrector.SetGainFactorPercent(100);

  std::vector<uint8_t> pixels(64 * 64, 20);
  pxcore::Image flat(Mono8, pixels.data(), pixels.size(), 64, 64);
  EXPECT_TRUE(corrector.Detect(flat).empty());
  EXPECT_EQ(corrector.Correct(flat, {}).Handle(), 0u);

  pixels[10 * 64 + 10] = 255;
  const auto found = corrector.Detect(flat);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x, 10u);
  EXPECT_EQ(found[0].y, 10u);
  pxcore::Image corrected = corrector.Correct(flat, found);
  ASSERT_NE(corrected.Handle(), 0u);
  EXPECT_LT(corrected.Data()[10 * 64 + 10], 255);
  EXPECT_EQ(pixels[10 * 64 + 10], 255);  // the source stays as it was
}

TEST(PxCore, StorageSize) {
  EXPECT_EQ(pxcore::CalculateStorageSizeOfPixels(Mono8, 10), 10u);
  EXPECT_EQ(pxcore::CalculateStorageSizeOfPixels(Mono12, 10), 20u);
  EXPECT_THROW((void)pxcore::CalculateStorageSizeOfPixels(0x7fff0001, 10), pxcore::Exception);
}

}  // namespace
