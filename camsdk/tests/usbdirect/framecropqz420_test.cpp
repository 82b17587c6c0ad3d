// The USB-direct cameras' crop of a frame window into 4-byte work pixels,
// against the pixel-by-pixel copy it stands for.
#include <gtest/gtest.h>

#include <vector>

#include "usbdirect/framecropqz420.h"

namespace {

TEST(FrameCropQz420, WindowsOfTheFrameGoIntoFourBytePixelsWhoseFourthByteStays) {
  constexpr uint32_t kFrameWidth = 103, kFrameHeight = 37;
  std::vector<uint8_t> frame(std::size_t(kFrameWidth) * kFrameHeight * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + i / 7);
  const struct {
    uint32_t left, top, width, height;
  } windows[] = {{0, 0, kFrameWidth, kFrameHeight}, {5, 3, 64, 20}, {1, 1, 17, 9}, {100, 30, 3, 7}, {9, 0, 2, 2}};
  for (const auto& w : windows) {
    SCOPED_TRACE(testing::Message() << w.left << "," << w.top << " " << w.width << "x" << w.height);
    std::vector<uint8_t> work(std::size_t(w.width) * w.height * 4 + 16, 0xA5);
    QZ420CropToBgrx(work.data(), frame.data(), kFrameWidth, w.left, w.top, w.width, w.height);
    std::vector<uint8_t> expected(work.size(), 0xA5);
    for (uint32_t y = 0; y < w.height; ++y)
      for (uint32_t x = 0; x < w.width; ++x)
        for (int c = 0; c < 3; ++c)
          expected[(std::size_t(y) * w.width + x) * 4 + c] =
              frame[((std::size_t(w.top) + y) * kFrameWidth + w.left + x) * 3 + c];
    EXPECT_EQ(work, expected);
  }
}

}  // namespace
