#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "color_format.h"

namespace {

TEST(YuvEncoder, SignedBt601InFixedPointInPlace) {
  // Grey pair, then a blue and a red pixel.
  std::vector<uint8_t> px = {100, 100, 100, 0, 100, 100, 100, 0, 255, 0, 0, 0, 0, 0, 255, 0};
  boardlayer::rgb32ToYuv422Signed(px.data(), 2, 2, px.data());
  const int y0 = (29 * 100 + 150 * 100 + 77 * 100) >> 8;
  EXPECT_EQ(px[0], y0);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], y0);
  EXPECT_EQ(px[3], 0);
  const int yb = (29 * 255) >> 8, yr = (77 * 255) >> 8, m = (yb + yr) >> 1;
  EXPECT_EQ(px[4], yb);
  EXPECT_EQ(static_cast<int8_t>(px[5]), std::clamp((9 * (127 - m)) >> 4, -128, 127));
  EXPECT_EQ(px[6], yr);
  EXPECT_EQ(static_cast<int8_t>(px[7]), std::clamp((91 * (127 - m)) >> 7, -128, 127));
}

}  // namespace
