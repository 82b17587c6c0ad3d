// The IPP-named square-pixel resize of TENSA: linear, pixel-centre mapping,
// reading only the source region and writing only the destination region.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tensa/ipp_resize.h"

namespace {

TEST(IppResize, ReadsAndWritesOnlyTheirRegions) {
  const int sw = 40, sh = 30, dw = 20, dh = 15;
  std::vector<Ipp16u> src(static_cast<std::size_t>(sw * sh), 60000);
  const IppiRect srcRoi{8, 6, 20, 14};
  for (int y = srcRoi.y; y < srcRoi.y + srcRoi.height; ++y)
    for (int x = srcRoi.x; x < srcRoi.x + srcRoi.width; ++x) src[static_cast<std::size_t>(y * sw + x)] = 100;
  std::vector<Ipp16u> dst(static_cast<std::size_t>(dw * dh), 0xAAAA);
  const IppiRect dstRoi{2, 1, 12, 9};
  int size = 0;
  ASSERT_EQ(ippiResizeGetBufSize(srcRoi, dstRoi, 1, 2, &size), ippStsNoErr);
  std::vector<Ipp8u> buffer(static_cast<std::size_t>(size));
  ASSERT_EQ(ippiResizeSqrPixel_16u_C1R(src.data(), IppiSize{sw, sh}, sw * 2, srcRoi, dst.data(), dw * 2, dstRoi, 0.5,
                                       0.5, 0.0, 0.0, 2, buffer.data()),
            ippStsNoErr);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const bool inside = x >= dstRoi.x && x < dstRoi.x + dstRoi.width && y >= dstRoi.y && y < dstRoi.y + dstRoi.height;
      EXPECT_EQ(dst[static_cast<std::size_t>(y * dw + x)], inside ? 100 : 0xAAAA) << x << "," << y;
    }
}

TEST(IppResize, LinearAtPixelCentres) {
  // A ramp doubled in width: output x samples the source at (x + 0.5) / 2 - 0.5.
  std::vector<Ipp8u> src{0, 40, 80, 120};
  std::vector<Ipp8u> dst(8, 0);
  int size = 0;
  ippiResizeGetBufSize(IppiRect{0, 0, 4, 1}, IppiRect{0, 0, 8, 1}, 1, 2, &size);
  std::vector<Ipp8u> buffer(static_cast<std::size_t>(size));
  ASSERT_EQ(ippiResizeSqrPixel_8u_C1R(src.data(), IppiSize{4, 1}, 4, IppiRect{0, 0, 4, 1}, dst.data(), 8,
                                      IppiRect{0, 0, 8, 1}, 2.0, 1.0, 0.0, 0.0, 2, buffer.data()),
            ippStsNoErr);
  EXPECT_EQ(dst, (std::vector<Ipp8u>{0, 10, 30, 50, 70, 90, 110, 120}));
  EXPECT_EQ(ippiResizeSqrPixel_8u_C1R(src.data(), IppiSize{4, 1}, 4, IppiRect{0, 0, 4, 1}, dst.data(), 8,
                                      IppiRect{0, 0, 8, 1}, 2.0, 1.0, 0.0, 0.0, 7, buffer.data()),
            ippStsInterpolationErr);
  EXPECT_EQ(ippiResizeSqrPixel_8u_C1R(src.data(), IppiSize{4, 1}, 4, IppiRect{2, 0, 4, 1}, dst.data(), 8,
                                      IppiRect{0, 0, 8, 1}, 2.0, 1.0, 0.0, 0.0, 2, buffer.data()),
            ippStsSizeErr);
}

}  // namespace
