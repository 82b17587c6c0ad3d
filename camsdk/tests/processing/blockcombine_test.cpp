// Block combination: placement inside strides, every operation's arithmetic
// on chosen values, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "processing/blockcombine.h"

namespace {

using namespace pixroutines;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// Running mean of the double form, written from its definition.
int64_t meanDouble(double d, double v, int n, int64_t max) {
  const double r = std::floor((v + d * (n - 1)) / n + 0.5);
  return r > double(max) ? max : int64_t(r);
}

struct Mono16Case {
  int32_t code, shift, n;
  uint16_t d, v, want;
};

TEST(BlockCombination, Mono16Operations) {
  const Mono16Case cases[] = {
      {1, 4, 1, 7, 0x0ABC, 0xABC0},       {1, 16, 1, 7, 0x0ABC, 0},
      {1, 0, 1, 7, 0xF123, 0x0123},       {3, 4, 1, 0x0020, 0x0FFF, 65535},
      {3, 2, 1, 10, 0x0100, 10 + 0x400},  {8, 0, 2, 100, 51, uint16_t(meanDouble(100, 51, 2, 65535))},
      {8, 4, 3, 900, 0x0FFF, uint16_t(meanDouble(900, 0xFFF0, 3, 65535))},
      {8, 36, 3, 900, 0x0012, uint16_t(meanDouble(900, 0x0012 << 4, 3, 65535))},  // shift modulo 32
  };
  for (const auto& c : cases) {
    uint16_t d = c.d, v = c.v;
    ASSERT_EQ(CombineBlockMono16(&d, 1, 0, 0, &v, 1, 0, 0, 1, 1, c.code, c.shift, c.n), 1);
    EXPECT_EQ(d, c.want) << "code " << c.code << " shift " << c.shift << " v " << c.v;
  }
}

TEST(BlockCombination, ByteRoutinesAddSubtractAndMean) {
  // (code, n, d, v, BGR24, BGR32, BGR32->BGR24, bytes); -1 where the code is refused.
  struct Case {
    int32_t code, n;
    uint8_t d, v;
    int want24, want32, want32to24, want8;
  };
  const Case cases[] = {
      {1, 1, 9, 77, 77, 77, 77, 77},        {3, 1, 200, 100, 255, 255, 255, 255},
      {3, 1, 20, 30, 50, 50, 50, 50},       {4, 1, 50, 100, 0, 0, 0, -1},
      {4, 1, 150, 100, 50, 50, 50, -1},     {5, 1, 1, 2, 1, 2, 2, -1},
      {5, 1, 255, 254, 254, 255, 255, -1},  {7, 3, 90, 30, int(meanDouble(90, 30, 3, 255)), 70, 70, 70},
      {7, 2, 30, 60, 45, 45, 45, 45},       {7, 3, 45, 90, int(meanDouble(45, 90, 3, 255)), 60, 60, 60},
      {9, 3, 0, 100, -1, -1, 255, -1},      {9, 2, 7, 100, -1, -1, 200, -1},
      {9, -1, 7, 100, -1, -1, 0, -1},       {6, 2, 1, 2, -1, -1, -1, -1},
      {2, 1, 1, 2, -1, -2, -1, -1},
  };
  for (const auto& c : cases) {
    Bytes d24(3, c.d), s24(3, c.v), d32(4, c.d), s32{c.v, c.v, c.v, c.v}, d2(4, c.d), d8(1, c.d),
        s8(1, c.v);
    const int r24 = CombineBlockBGR24(d24.data(), 1, 0, 0, s24.data(), 1, 0, 0, 1, 1, c.code, c.n);
    const int r2 = CombineBlockBGR32ToBGR24(d2.data(), 1, 0, 0, s32.data(), 1, 0, 0, 1, 1, c.code, c.n);
    const int r8 = CombineBlock8(d8.data(), 1, 0, 0, s8.data(), 1, 0, 0, 1, 1, c.code, c.n);
    EXPECT_EQ(r24 ? int(d24[1]) : -1, c.want24) << "BGR24 code " << c.code;
    EXPECT_EQ(r2 ? int(d2[2]) : -1, c.want32to24) << "BGR32ToBGR24 code " << c.code;
    EXPECT_EQ(d2[3], c.d) << "aligned row's fourth byte is not the pixel's";
    EXPECT_EQ(r8 ? int(d8[0]) : -1, c.want8) << "bytes code " << c.code;
    if (c.want24 < 0) {
      EXPECT_EQ(d24, Bytes(3, c.d));
    }
    if (c.want8 < 0) {
      EXPECT_EQ(d8[0], c.d);
    }
    if (c.code == 2) continue;  // doubling has its own test
    const int r32 = CombineBlockBGR32(d32.data(), 1, 0, 0, s32.data(), 1, 0, 0, 1, 1, c.code, c.n);
    EXPECT_EQ(r32 ? int(d32[0]) : -1, c.want32) << "BGR32 code " << c.code;
    if (r32) {
      EXPECT_EQ(d32[3], c.code == 7 ? c.d : d32[0]) << "fourth byte, code " << c.code;
    }
  }
}

TEST(BlockCombination, RunningMeanOfThreeExposures) {
  const uint8_t exposures[] = {30, 60, 90};
  Bytes acc(4 * 3, 0);
  for (int i = 0; i < 3; ++i) {
    Bytes frame(4 * 3, exposures[i]);
    ASSERT_EQ(CombineBlockBGR32(acc.data(), 3, 0, 0, frame.data(), 3, 0, 0, 3, 1, i == 0 ? 1 : 7, i + 1), 1);
  }
  EXPECT_EQ(acc[0], 60);
  EXPECT_EQ(acc[8 + 2], 60);
  EXPECT_EQ(acc[3], 30) << "fourth byte keeps the first exposure";
}

// A block lands at its position inside the strides and nothing else changes.
TEST(BlockCombination, BlocksLandAtTheirPositionOnly) {
  const int32_t dstStride = 7, srcStride = 5, dx = 2, dy = 1, sx = 1, sy = 2, w = 3, h = 2;
  Bytes src(srcStride * 4 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13 + 1);
  Bytes dst(dstStride * 4 * 4, 0xEE);
  ASSERT_EQ(CombineBlockBGR32(dst.data(), dstStride, dx, dy, src.data(), srcStride, sx, sy, w, h, 1, 1), 1);
  Bytes want(dst.size(), 0xEE);
  for (int r = 0; r < h; ++r)
    std::memcpy(&want[((dy + r) * dstStride + dx) * 4], &src[((sy + r) * srcStride + sx) * 4], w * 4);
  EXPECT_EQ(dst, want);

  // BGR 24 rows of width 5 are 16 bytes long.
  Bytes aligned(16 * 3, 0xEE);
  ASSERT_EQ(CombineBlockBGR32ToBGR24(aligned.data(), 5, 1, 1, src.data(), srcStride, sx, sy, 4, 2, 1, 1), 1);
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 16; ++b) {
      const int px = b / 3;
      const bool inside = r >= 1 && b < 15 && px >= 1 && px < 5;
      const int want8 = inside ? src[((sy + r - 1) * srcStride + sx + px - 1) * 4 + b % 3] : 0xEE;
      EXPECT_EQ(aligned[r * 16 + b], want8) << "row " << r << " byte " << b;
    }
}

// The plain copies against a byte-by-byte placement of the block, for regions at odd offsets
// and of odd sizes, a whole frame included; nothing outside the block changes.
TEST(BlockCombination, PlainCopiesOfOddRegionsMatchAByteForBytePlacement) {
  struct Region {
    int32_t dstStride, dx, dy, srcStride, sx, sy, w, h;
  };
  using Copy = int (*)(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                       int32_t);
  struct Routine {
    const char* name;
    size_t pixelBytes;
    Copy copy;
  };
  const Routine routines[] = {
      {"BGR32", 4,
       [](uint8_t* d, int32_t ds, int32_t dx, int32_t dy, const uint8_t* s, int32_t ss, int32_t sx, int32_t sy,
          int32_t w, int32_t h) { return CombineBlockBGR32(d, ds, dx, dy, s, ss, sx, sy, w, h, 1, 1); }},
      {"BGR24", 3,
       [](uint8_t* d, int32_t ds, int32_t dx, int32_t dy, const uint8_t* s, int32_t ss, int32_t sx, int32_t sy,
          int32_t w, int32_t h) { return CombineBlockBGR24(d, ds, dx, dy, s, ss, sx, sy, w, h, 1, 1); }},
      {"8", 1,
       [](uint8_t* d, int32_t ds, int32_t dx, int32_t dy, const uint8_t* s, int32_t ss, int32_t sx, int32_t sy,
          int32_t w, int32_t h) { return CombineBlock8(d, ds, dx, dy, s, ss, sx, sy, w, h, 1, 1); }},
  };
  for (const Region& g : {Region{7, 2, 1, 5, 1, 2, 3, 2}, Region{33, 3, 5, 41, 7, 3, 29, 9},
                          Region{1921, 0, 0, 1921, 0, 0, 1921, 3}, Region{64, 1, 0, 131, 127, 1, 3, 5},
                          Region{5, 0, 2, 9, 4, 0, 5, 1}, Region{8, 3, 1, 8, 0, 0, 0, 4},
                          Region{1100, 3, 1, 1103, 1, 2, 1097, 1001}})
    for (const Routine& r : routines) {
      const size_t rows = size_t(std::max(g.dy, g.sy) + g.h + 1);
      Bytes src(size_t(g.srcStride) * rows * r.pixelBytes);
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 29 + i / 7);
      Bytes dst(size_t(g.dstStride) * rows * r.pixelBytes, 0xEE), want = dst;
      for (int32_t y = 0; y < g.h; ++y)
        for (size_t b = 0; b < size_t(g.w) * r.pixelBytes; ++b)
          want[(size_t(g.dy + y) * g.dstStride + g.dx) * r.pixelBytes + b] =
              src[(size_t(g.sy + y) * g.srcStride + g.sx) * r.pixelBytes + b];
      ASSERT_EQ(r.copy(dst.data(), g.dstStride, g.dx, g.dy, src.data(), g.srcStride, g.sx, g.sy, g.w, g.h), 1);
      EXPECT_EQ(dst, want) << r.name << " " << g.w << " x " << g.h << " at " << g.sx << ", " << g.sy;
      if (r.pixelBytes == 4 && g.sx == 0 && g.sy == 0 && g.w == g.srcStride) {
        Bytes block(dst.size(), 0xEE);
        ASSERT_EQ(CopyBlock32(block.data(), g.dx, g.dy, g.dstStride, src.data(), g.w, g.h), 1);
        EXPECT_EQ(block, want) << "CopyBlock32 " << g.w << " x " << g.h;
      }
    }
}

TEST(BlockCombination, DoublingFillsTwoByTwoBlocks) {
  const Bytes src{1, 2, 3, 4, 5, 6, 7, 8};
  Bytes dst(6 * 3 * 4, 0xEE);
  ASSERT_EQ(CombineBlockBGR32(dst.data(), 6, 1, 1, src.data(), 2, 0, 0, 2, 1, 2, 1), 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 6; ++c) {
      const bool inside = r >= 1 && c >= 1 && c < 5;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dst[(r * 6 + c) * 4 + k], inside ? src[((c - 1) / 2) * 4 + k] : 0xEE) << r << "," << c;
    }
  EXPECT_EQ(CombineBlockBGR32(dst.data(), 4, 1, 0, src.data(), 2, 0, 0, 2, 1, 2, 1), 0) << "doubled block past the stride";
}

TEST(BlockCombination, SixteenBitResults) {
  // Mono to RGB 48: the same value in all three channels.
  uint16_t rgb[3] = {100, 100, 100};
  uint16_t mono = 200;
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 4, 0, 1), 1);
  EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
  mono = 0xF3FF;
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 1, 6, 1), 1);
  EXPECT_EQ(rgb[2], 0x3FF << 6);
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 1, 7, 1), 1);
  EXPECT_EQ(rgb[1], 65535) << "saturates instead of cutting";
  mono = 0x0ABC;
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 7, 0, 4), 1);
  EXPECT_EQ(rgb[0], meanDouble(65535, 0x0ABC, 4, 65535)) << "code 7 keeps 12 bits";
  EXPECT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 7, 2, 4), 0);
  rgb[0] = rgb[1] = rgb[2] = 1000;
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 5, 0, 9), 1);
  EXPECT_EQ(rgb[0], meanDouble(1000, 0x0ABC, 2, 65535)) << "code 5 is the mean of two";
  ASSERT_EQ(CombineBlockMono10ToRGB48(rgb, 1, 0, 0, &mono, 1, 0, 0, 1, 1, 9, 2, 3), 1);
  EXPECT_EQ(rgb[0], 3 * (0x2BC << 2));

  // RGB 48 with a signed shift.
  uint16_t d48[3] = {1, 2, 3}, s48[3] = {0x1234, 0xFFFF, 0x0008};
  ASSERT_EQ(CombineBlockRGB48(d48, 1, 0, 0, s48, 1, 0, 0, 1, 1, 1, -2, 1), 1);
  EXPECT_EQ(d48[0], 0x1234 >> 2);
  EXPECT_EQ(d48[2], 2);
  ASSERT_EQ(CombineBlockRGB48(d48, 1, 0, 0, s48, 1, 0, 0, 1, 1, 3, 4, 1), 1);
  EXPECT_EQ(d48[0], 65535);
  EXPECT_EQ(d48[2], 2 + 0x80);
  EXPECT_EQ(CombineBlockRGB48(d48, 1, 0, 0, s48, 1, 0, 0, 1, 1, 8, -1, 2), 0) << "negative shift in a mean";
  ASSERT_EQ(CombineBlockRGB48(d48, 1, 0, 0, s48, 1, 0, 0, 1, 1, 8, 1, 2), 1);
  EXPECT_EQ(d48[2], meanDouble(2 + 0x80, 0x10, 2, 65535));
}

TEST(BlockCombination, PackedWordsGoToTheirChannels) {
  const uint32_t fields[3] = {0x155, 0x3FF, 0x0AB};
  const uint32_t word = (3u << 30) | (fields[2] << 20) | (fields[1] << 10) | fields[0];
  struct Case {
    int32_t code, shift, n;
  };
  for (const Case& c : {Case{1, 4, 1}, Case{1, 16, 1}, Case{3, 6, 1}, Case{4, 2, 1}, Case{5, 0, 0}, Case{6, 3, 0},
                        Case{7, 0, 3}, Case{8, 2, 3}, Case{9, 2, 20}}) {
    uint16_t d[3] = {40000, 500, 7};
    const uint16_t before[3] = {d[0], d[1], d[2]};
    ASSERT_EQ(CombineBlock32ToRGB48(d, 1, 0, 0, &word, 1, 0, 0, 1, 1, c.code, c.shift, c.n), 1) << c.code;
    for (int k = 0; k < 3; ++k) {
      const int64_t f = int64_t(fields[k]) << c.shift, cut = c.shift >= 16 ? 0 : f & 0xFFFF;
      int64_t want = 0;
      switch (c.code) {
        case 1: want = cut; break;
        case 3: want = std::min<int64_t>(65535, before[k] + cut); break;
        case 4: want = std::max<int64_t>(0, before[k] - cut); break;
        case 5: case 6: want = meanDouble(before[k], double(f), 2, 65535); break;
        case 9: want = std::min<int64_t>(65535, c.n * f); break;
        default: want = meanDouble(before[k], double(f), c.n, 65535); break;
      }
      EXPECT_EQ(d[k], want) << "code " << c.code << " channel " << k;
    }
  }
  uint16_t d[3] = {1, 2, 3};
  EXPECT_EQ(CombineBlock32ToRGB48(d, 1, 0, 0, &word, 1, 0, 0, 1, 1, 7, 1, 3), 0);
  EXPECT_EQ(CombineBlock32ToRGB48(d, 1, 0, 0, &word, 1, 0, 0, 1, 1, 2, 0, 3), 0);
}

TEST(BlockCombination, RefusalsWriteNothing) {
  Bytes dst(64, 0xEE);
  const Bytes src(64, 1);
  using Fn = int (*)(void*, int32_t, int32_t, int32_t, const void*, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t);
  for (Fn fn : {Fn(CombineBlockBGR24), Fn(CombineBlockBGR32), Fn(CombineBlock8), Fn(CombineBlockBGR32ToBGR24)}) {
    EXPECT_EQ(fn(dst.data(), 2, 0, 0, src.data(), 2, 0, 0, 2, 2, 6, 2), 0) << "code 6";
    EXPECT_EQ(fn(dst.data(), 2, 0, 0, src.data(), 2, 0, 0, 2, 2, 7, 0), 0) << "weight 0";
    EXPECT_EQ(fn(dst.data(), 2, 1, 0, src.data(), 2, 0, 0, 2, 2, 1, 1), 0) << "block past the stride";
    EXPECT_EQ(fn(dst.data(), 2, 0, 0, nullptr, 2, 0, 0, 2, 2, 1, 1), 0);
    EXPECT_EQ(fn(dst.data(), 2, 0, -1, src.data(), 2, 0, 0, 2, 2, 1, 1), 0);
  }
  EXPECT_EQ(CombineBlockMono16(dst.data(), 2, 0, 0, src.data(), 2, 0, 0, 2, 2, 6, 0, 2), 0);
  EXPECT_EQ(CombineBlockMono16(dst.data(), 2, 0, 0, src.data(), 2, 0, 0, 2, 2, 8, 0, 0), 0);
  EXPECT_EQ(CombineBlockMono16(dst.data(), 2, 0, 0, src.data(), 2, 0, 0, 2, 2, 1, -1, 0), 0);
  EXPECT_EQ(dst, Bytes(64, 0xEE));
}

TEST(BlockCopies, PlaceContiguousBlocks) {
  const uint32_t words[4] = {0x00010123, 0xFFFFFFFF, 0x0000ABCD, 0x12345678};
  Words raw(4 * 3, 0xEEEE);
  ASSERT_EQ(CopyBlockRaw12(raw.data(), 1, 1, 4, words, 2, 2), 1);
  const Words want{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0x0123, 0x0FFF, 0xEEEE, 0xEEEE, 0x0BCD, 0x0678, 0xEEEE};
  EXPECT_EQ(raw, want);
  std::vector<uint32_t> d32(3 * 2, 0);
  ASSERT_EQ(CopyBlock32(d32.data(), 1, 0, 3, words, 2, 2), 1);
  EXPECT_EQ(d32, (std::vector<uint32_t>{0, words[0], words[1], 0, words[2], words[3]}));
  EXPECT_EQ(CopyBlock32(d32.data(), 2, 0, 3, words, 2, 2), 0);
}

}  // namespace
