#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "cdk/frame.h"

namespace {

using namespace kvi::cdk;

CCamFrame Frame(std::vector<std::uint8_t>& buffer, std::uint16_t width, std::uint16_t height, std::uint16_t channels,
                std::uint16_t bytes, std::uint16_t stride) {
  CCamFrame f;
  f.SetData(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  f.SetSize(width, height);
  f.SetChannelCount(channels);
  f.SetBytesPerSample(bytes);
  f.SetLineStride(stride);
  return f;
}

TEST(Frame, DefaultsAndStride) {
  CCamFrame f;
  EXPECT_EQ(f.GetInterfaceVersion(), 4);
  EXPECT_EQ(f.GetColorType(), 1);
  EXPECT_EQ(f.GetLineStride(), 0);
  EXPECT_EQ(f.GetData(), nullptr);

  f.SetSize(1000, 1);
  f.SetChannelCount(3);
  f.SetBytesPerSample(2);
  EXPECT_EQ(f.GetLineStride(), 6000);
  f.SetLineStride(6016);
  EXPECT_EQ(f.GetLineStride(), 6016);
}

TEST(Frame, CopyHoldsAnExplicitStride) {
  CCamFrame f;
  f.SetSize(100, 2);
  f.SetChannelCount(1);
  f.SetBytesPerSample(2);
  f.SetStatus(3);
  CCamFrame copy(static_cast<const ICamFrame&>(f));
  EXPECT_EQ(copy.GetLineStride(), 200);
  EXPECT_EQ(copy.GetStatus(), 3);
  copy.SetSize(50, 2);
  EXPECT_EQ(copy.GetLineStride(), 200);
}

TEST(Frame, RawFrameReportsItsPatternOffsets) {
  CCamRawFrame raw;
  raw.SetPatternOffset(1, 0);
  raw.SetSize(10, 10);
  const ICamRawFrame& asRaw = raw;
  const ICamFrame& asFrame = raw;
  EXPECT_EQ(asRaw.GetPatternOffsetX(), 1);
  EXPECT_EQ(asRaw.GetPatternOffsetY(), 0);
  EXPECT_EQ(asFrame.GetInterfaceVersion(), 4);
  EXPECT_EQ(asFrame.GetWidth(), 10);
}

TEST(Frame, SwapExchangesDescriptorsOnly) {
  std::vector<std::uint8_t> a(10, 1), b(20, 2);
  CCamFrame fa = Frame(a, 10, 1, 1, 1, 0), fb = Frame(b, 5, 4, 1, 1, 5);
  SwapFrames(fa, fb);
  EXPECT_EQ(fa.GetData(), b.data());
  EXPECT_EQ(fa.GetHeight(), 4);
  EXPECT_EQ(fb.GetDataSize(), 10u);
  EXPECT_EQ(a[0], 1);
}

TEST(CopyFrame, EqualStridesCopyOneBlock) {
  std::vector<std::uint8_t> src(64), dst(80, 0xEE);
  std::iota(src.begin(), src.end(), 0);
  CCamFrame s = Frame(src, 8, 8, 1, 1, 8), d = Frame(dst, 8, 8, 1, 1, 8);
  CopyFrame(s, d);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_EQ(dst[64], 0xEE);
}

TEST(CopyFrame, DifferentStridesCopyRowsOfPixelsOnly) {
  // 3 channels of 2 bytes: 6 bytes per pixel, 4 pixels per row = 24 bytes of 32-byte rows.
  std::vector<std::uint8_t> src(32 * 3), dst(24 * 3 + 8, 0xEE);
  std::iota(src.begin(), src.end(), 0);
  CCamFrame s = Frame(src, 4, 3, 3, 2, 32), d = Frame(dst, 4, 3, 3, 2, 24);
  CopyFrame(s, d);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 24; ++i) ASSERT_EQ(dst[y * 24 + i], src[y * 32 + i]);
  EXPECT_EQ(dst[72], 0xEE);
}

TEST(CopyFrame, SmallerSourceIsNeverReadPast) {
  // The destination asks for more lines and columns than the source has.
  std::vector<std::uint8_t> src(4 * 2), dst(8 * 4, 0xEE);
  std::iota(src.begin(), src.end(), 1);
  CCamFrame s = Frame(src, 4, 2, 1, 1, 4), d = Frame(dst, 8, 4, 1, 1, 8);
  CopyFrame(s, d);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) ASSERT_EQ(dst[y * 8 + x], src[y * 4 + x]);
    for (int x = 4; x < 8; ++x) ASSERT_EQ(dst[y * 8 + x], 0xEE);
  }
  for (int i = 16; i < 32; ++i) ASSERT_EQ(dst[i], 0xEE);
}

TEST(CopyFrame, BufferSmallerThanItsGeometryStopsAtItsEnd) {
  std::vector<std::uint8_t> src(8 * 8, 7), dst(8 * 3, 0);
  CCamFrame s = Frame(src, 8, 8, 1, 1, 8), d = Frame(dst, 8, 8, 1, 1, 16);  // claims 8 rows of 16
  CopyFrame(s, d);
  EXPECT_EQ(dst[0], 7);
  EXPECT_EQ(dst[16], 7);
  EXPECT_EQ(dst[8], 0);
}

}  // namespace
