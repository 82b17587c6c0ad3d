// The USB-core camera's window copies and accumulation, against the source
// position table of each orientation.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <cstdint>
#include <vector>

#include "usbcore/orientedcopy.h"

namespace {

using namespace usbcore;

// Source (row, column) of destination (i, j), written from the table.
void sourcePos(int orientation, uint32_t H, uint32_t x0, uint32_t y0, uint32_t width, uint32_t i, uint32_t j,
               uint32_t& row, uint32_t& col) {
  const bool up = orientation == 1 || orientation == 3, mirrored = orientation == 2 || orientation == 3;
  row = up ? H - 1 - y0 - i : y0 + i;
  col = mirrored ? x0 + width - 1 - j : x0 + j;
}

TEST(UsbCoreCopies, Mono16FollowsEveryOrientationAndCutsAfterTheShift) {
  const uint32_t sw = 8, sh = 3, x0 = 2, w = 3, h = 3, dw = 4;
  std::vector<uint16_t> src(sw * sh);
  for (size_t k = 0; k < src.size(); ++k) src[k] = uint16_t(0x0F00 + k * 0x111);
  src[2] = 0x0FFF;
  src[3] = 0x1FFF;
  for (int orientation : {0, 1, 2, 3, 7, -1})
    for (int shift : {0, 4, 36}) {
      std::vector<uint16_t> dst(dw * h, 0xEEEE);
      ASSERT_EQ(CopyMono16Oriented(dst.data(), dw, src.data(), sw, x0, 0, w, h, orientation, shift), 1);
      for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < dw; ++j) {
          uint32_t r = 0, c = 0;
          sourcePos(orientation, h, x0, 0, w, i, j, r, c);
          const uint16_t want = j < w ? uint16_t(src[r * sw + c] << (shift & 31)) : 0xEEEE;
          EXPECT_EQ(dst[i * dw + j], want) << "orientation " << orientation << " shift " << shift;
        }
    }
  uint16_t two[2];
  ASSERT_EQ(CopyMono16Oriented(two, 2, src.data(), sw, 2, 0, 2, 1, 0, 4), 1);
  EXPECT_EQ(two[0], 0xFFF0);
  EXPECT_EQ(two[1], 0xFFF0);
}

TEST(UsbCoreCopies, TurnedWindowReadsItsColumnsBackwards) {
  uint16_t row[8] = {0, 1, 2, 3, 4, 5, 6, 7}, out[4];
  ASSERT_EQ(CopyMono16Oriented(out, 4, row, 8, 2, 0, 4, 1, 3, 0), 1);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{5, 4, 3, 2}));
}

TEST(UsbCoreCopies, ColourCopiesSwapShiftAndKeepTheFourthByte) {
  const uint8_t src8[6] = {0x11, 0x22, 0x93, 1, 2, 3};
  uint8_t dst8[8] = {0, 0, 0, 0xAA, 0, 0, 0, 0xBB};
  ASSERT_EQ(CopyRgb8Oriented(dst8, 2, 4, src8, 2, 3, 0, 0, 2, 1, 2, 1, 1), 1);
  const uint8_t want8[8] = {3 << 1, 2 << 1, 1 << 1, 0xAA, 0x93 << 1 & 0xFF, 0x22 << 1, 0x11 << 1, 0xBB};
  EXPECT_EQ(std::vector<uint8_t>(dst8, dst8 + 8), std::vector<uint8_t>(want8, want8 + 8));

  const uint16_t src16[3] = {0x1234, 0xABCD, 0x8001};
  uint16_t dst16[3];
  ASSERT_EQ(CopyRgb16Oriented(dst16, 1, 3, src16, 1, 3, 0, 0, 1, 1, 0, 4, 0), 1);
  EXPECT_EQ(dst16[0], 0x2340);
  EXPECT_EQ(dst16[2], 0x0010);
  ASSERT_EQ(CopyRgb16Oriented(dst16, 1, 3, src16, 1, 3, 0, 0, 1, 1, 0, 0, 1), 1);
  EXPECT_EQ(dst16[0], 0x8001);
  EXPECT_EQ(dst16[2], 0x1234);

  uint8_t high[4] = {0, 0, 0, 0x5A};
  ASSERT_EQ(CopyRgb16To8Oriented(high, 1, 4, src16, 1, 3, 0, 0, 1, 1, 0, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(high, high + 4), (std::vector<uint8_t>{0x80, 0xAB, 0x12, 0x5A}));
  ASSERT_EQ(CopyRgb16To8Oriented(high, 1, 3, src16, 1, 3, 0, 0, 1, 1, 0, 2), 1);
  EXPECT_EQ(high[0], 0x12) << "swap values other than 1 keep the order";
}

TEST(UsbCoreAccumulation, ModesOnEightBitPixels) {
  // (mode, count, d, s, want): s is source channel 2 - k.
  struct Case {
    int mode;
    uint32_t count;
    uint8_t d, s, want;
  };
  for (const Case& c : {Case{2, 3, 90, 30, 70}, Case{1, 1, 200, 100, 255}, Case{1, 1, 20, 30, 50},
                        Case{0, 5, 200, 7, 7}, Case{9, 5, 200, 7, 7}, Case{2, 0, 90, 30, 30}, Case{2, 1, 90, 30, 30}}) {
    const uint8_t src[3] = {1, 2, c.s};
    uint8_t dst[4] = {c.d, c.d, c.d, 0x77};
    ASSERT_EQ(AccumulateRgb8Oriented(dst, 1, 4, src, 1, 1, 3, 0, 0, 1, 1, c.mode, c.count, 0), 1);
    EXPECT_EQ(dst[0], c.want) << "mode " << c.mode << " count " << c.count;
    EXPECT_EQ(dst[3], 0x77);
    uint8_t plain[3] = {c.d, c.d, c.d}, rgbx[4] = {c.d, c.d, c.d, 0x77};
    ASSERT_EQ(AccumulateRgb8(plain, 1, src, 1, 0, 1, 1, c.mode, c.count), 1);
    ASSERT_EQ(AccumulateRgb8ToRgbx(rgbx, 1, src, 1, 0, 1, 1, c.mode, c.count), 1);
    EXPECT_EQ(plain[0], c.want);
    EXPECT_EQ(rgbx[0], c.want);
    EXPECT_EQ(rgbx[3], 0);
  }
}

TEST(UsbCoreAccumulation, UpsideDownRowsCountFromTheSourceHeight) {
  const uint32_t sw = 5, sh = 4, x0 = 1, y0 = 1, w = 3, h = 2;
  std::vector<uint8_t> src(sw * sh * 3);
  for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(k * 7 + 1);
  std::vector<uint32_t> words(sw * sh);
  for (size_t k = 0; k < words.size(); ++k) words[k] = uint32_t((k * 0x9E3779B1u) & 0xFFFFFFFFu);
  for (int orientation : {0, 1, 2, 3}) {
    std::vector<uint8_t> dst(w * h * 3, 0);
    ASSERT_EQ(AccumulateRgb8Oriented(dst.data(), w, 3, src.data(), sw, sh, 3, x0, y0, w, h, 0, 1, orientation), 1);
    std::vector<uint16_t> d16(w * h * 3, 0), mono(w * h, 0);
    ASSERT_EQ(AccumulatePacked10Oriented(d16.data(), w, words.data(), sw, sh, x0, y0, w, h, 2, 0, 1, orientation, 0),
              1);
    ASSERT_EQ(AccumulatePacked10Oriented(mono.data(), w, words.data(), sw, sh, x0, y0, w, h, -3, 0, 1, orientation, 1),
              1);
    for (uint32_t i = 0; i < h; ++i)
      for (uint32_t j = 0; j < w; ++j) {
        uint32_t r = 0, c = 0;
        sourcePos(orientation, sh, x0, y0, w, i, j, r, c);
        const uint32_t word = words[r * sw + c];
        EXPECT_EQ(mono[i * w + j], word & 0x3FF) << "negative shift counts as 0";
        for (uint32_t k = 0; k < 3; ++k) {
          EXPECT_EQ(dst[(i * w + j) * 3 + k], src[(r * sw + c) * 3 + 2 - k]) << "orientation " << orientation;
          EXPECT_EQ(d16[(i * w + j) * 3 + k], ((word >> (20 - 10 * k)) & 0x3FF) << 2) << "orientation " << orientation;
        }
      }
  }
}

TEST(UsbCoreAccumulation, PackedTenBitSaturates) {
  const uint32_t word = (0x3FFu << 20) | (0x200u << 10) | 0x001u;
  uint16_t d[3] = {100, 100, 100};
  ASSERT_EQ(AccumulatePacked10(d, 1, &word, 1, 0, 1, 1, 6, 1, 1), 1);
  EXPECT_EQ(d[0], 65535);
  EXPECT_EQ(d[1], 100 + (0x200 << 6));
  EXPECT_EQ(d[2], 100 + 64);
  ASSERT_EQ(AccumulatePacked10(d, 1, &word, 1, 0, 1, 1, 10, 0, 1), 1);
  EXPECT_EQ(d[0], 65535) << "a copy saturates too";
  EXPECT_EQ(d[2], 1024);
  ASSERT_EQ(AccumulatePacked10(d, 1, &word, 1, 0, 1, 1, 0, 2, 4), 1);
  EXPECT_EQ(d[2], (1024 * 3 + 1) / 4);
}

// The row copies of the live and still paths (eight or four pixels a step where the
// processor allows, SENCOR_USBCORE_SIMD lowering it) against the position table, byte
// for byte: every orientation, both channel orders, three- and four-byte destinations,
// widths around and over several steps, and windows that end at the source row's end.
// The buffers are sized exactly, so any access past them is caught.
TEST(UsbCoreCopies, EightBitRowsMatchThePositionTableAtEveryWidth) {
  for (uint32_t dp : {3u, 4u})
    for (int orientation : {0, 1, 2, 3})
      for (int swap : {0, 1})
        for (uint32_t w = 1; w <= 67; ++w)
          for (uint32_t x0 : {0u, 3u}) {
            const uint32_t sw = w + x0, h = 3, dw = w + (dp == 3 ? 0 : 1);
            std::vector<uint8_t> src(size_t{sw} * h * 3);
            for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint8_t>(k * 7 + 1);
            std::vector<uint8_t> dst(size_t{dw} * h * dp, 0xEE);
            ASSERT_EQ(CopyRgb8Oriented(dst.data(), dw, dp, src.data(), sw, 3, x0, 0, w, h, orientation, 0, swap), 1);
            for (uint32_t i = 0; i < h; ++i)
              for (uint32_t j = 0; j < dw; ++j)
                for (uint32_t k = 0; k < dp; ++k) {
                  uint32_t r = 0, c = 0;
                  sourcePos(orientation, h, x0, 0, w, i, j, r, c);
                  const uint32_t channel = swap == 1 ? 2 - k : k;
                  const uint8_t want = j < w && k < 3 ? src[(size_t{r} * sw + c) * 3 + channel] : 0xEE;
                  ASSERT_EQ(dst[(size_t{i} * dw + j) * dp + k], want)
                      << "dp " << dp << " orientation " << orientation << " swap " << swap << " width " << w
                      << " x0 " << x0 << " at " << i << "," << j << "," << k;
                }
          }
}

TEST(UsbCoreCopies, WindowsOutsideTheImageAreRefused) {
  std::vector<uint16_t> src(8 * 3, 1), dst(8 * 3, 0xEEEE);
  std::vector<uint8_t> s8(8 * 3 * 3, 1), d8(8 * 3 * 4, 0xEE);
  EXPECT_EQ(CopyMono16Oriented(dst.data(), 8, src.data(), 8, 5, 0, 4, 2, 0, 0), 0) << "past the source row";
  EXPECT_EQ(CopyMono16Oriented(dst.data(), 3, src.data(), 8, 0, 0, 4, 2, 0, 0), 0) << "past the destination row";
  EXPECT_EQ(CopyMono16Oriented(dst.data(), 8, src.data(), 8, 0, 1, 4, 2, 1, 0), 0) << "reversed rows above row 0";
  EXPECT_EQ(CopyMono16Oriented(dst.data(), 8, nullptr, 8, 0, 0, 4, 2, 0, 0), 0);
  EXPECT_EQ(CopyRgb8Oriented(d8.data(), 8, 2, s8.data(), 8, 3, 0, 0, 4, 2, 0, 0, 0), 0) << "pixel size 2";
  EXPECT_EQ(AccumulateRgb8Oriented(d8.data(), 8, 4, s8.data(), 8, 3, 3, 0, 2, 4, 2, 0, 1, 0), 0) << "below the source";
  EXPECT_EQ(AccumulatePacked10Oriented(dst.data(), 8, nullptr, 8, 3, 0, 0, 1, 1, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(AccumulateRgb8(d8.data(), 8, s8.data(), 8, 6, 3, 1, 0, 1), 0);
  EXPECT_EQ(dst, std::vector<uint16_t>(8 * 3, 0xEEEE));
  EXPECT_EQ(d8, std::vector<uint8_t>(8 * 3 * 4, 0xEE));
}

}  // namespace

namespace {

using namespace usbcore;

// The 16-bit copies against the position table sample by sample, over odd widths and window
// offsets that cross the copies' blocks, every orientation, shifts past the sample and each swap.
TEST(UsbCoreCopies, SixteenBitCopiesMatchThePositionTableAtOddSizes) {
  std::vector<uint32_t> widths{1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 31, 33, 47, 97, 257};
  const uint32_t sh = 3, extra = 5;
  uint32_t seed = 1;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (uint32_t w : widths)
    for (uint32_t x0 : {0u, 1u, 3u}) {
      const uint32_t sw = w + x0 + extra, dw = w + 2;
      std::vector<uint16_t> src(size_t{sw} * sh * 3);
      for (auto& v : src) v = uint16_t(next() >> 16);
      for (int orientation : {0, 1, 2, 3}) {
        for (int shift : {0, 3, 17}) {
          std::vector<uint16_t> mono(size_t{dw} * sh, 0xEEEE), rgb(size_t{dw} * sh * 3, 0xEEEE);
          ASSERT_EQ(CopyMono16Oriented(mono.data(), dw, src.data(), sw, x0, 0, w, sh, orientation, shift), 1);
          for (int swap : {0, 1}) {
            std::fill(rgb.begin(), rgb.end(), 0xEEEE);
            ASSERT_EQ(CopyRgb16Oriented(rgb.data(), dw, 3, src.data(), sw, 3, x0, 0, w, sh, orientation, shift, swap),
                      1);
            for (uint32_t i = 0; i < sh; ++i)
              for (uint32_t j = 0; j < dw; ++j) {
                uint32_t r = 0, c = 0;
                sourcePos(orientation, sh, x0, 0, w, i, j, r, c);
                for (uint32_t k = 0; k < 3; ++k) {
                  const uint32_t sk = swap == 1 ? 2 - k : k;
                  const uint16_t want = j < w ? uint16_t(uint32_t{src[(r * sw + c) * 3 + sk]} << shift) : 0xEEEE;
                  ASSERT_EQ(rgb[(i * dw + j) * 3 + k], want)
                      << "width " << w << " x0 " << x0 << " orientation " << orientation << " shift " << shift
                      << " swap " << swap << " at " << i << ", " << j;
                }
              }
          }
          for (uint32_t i = 0; i < sh; ++i)
            for (uint32_t j = 0; j < dw; ++j) {
              uint32_t r = 0, c = 0;
              sourcePos(orientation, sh, x0, 0, w, i, j, r, c);
              const uint16_t want = j < w ? uint16_t(uint32_t{src[r * sw + c]} << shift) : 0xEEEE;
              ASSERT_EQ(mono[i * dw + j], want) << "mono width " << w << " x0 " << x0 << " orientation "
                                                << orientation << " shift " << shift << " at " << i << ", " << j;
            }
        }
        for (uint32_t pixel : {3u, 4u})
          for (int swap : {0, 1}) {
            std::vector<uint8_t> bytes(size_t{dw} * sh * pixel);
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7 + 1);
            const std::vector<uint8_t> before = bytes;
            ASSERT_EQ(CopyRgb16To8Oriented(bytes.data(), dw, pixel, src.data(), sw, 3, x0, 0, w, sh, orientation, swap),
                      1);
            for (uint32_t i = 0; i < sh; ++i)
              for (uint32_t j = 0; j < dw; ++j)
                for (uint32_t k = 0; k < pixel; ++k) {
                  uint32_t r = 0, c = 0;
                  sourcePos(orientation, sh, x0, 0, w, i, j, r, c);
                  const size_t at = (size_t{i} * dw + j) * pixel + k;
                  const uint32_t sk = swap == 1 ? 2 - k : k;
                  const uint8_t want = j < w && k < 3 ? uint8_t(src[(r * sw + c) * 3 + sk] >> 8) : before[at];
                  ASSERT_EQ(bytes[at], want) << "to 8 width " << w << " x0 " << x0 << " orientation " << orientation
                                             << " pixel " << pixel << " swap " << swap << " at " << i << ", " << j;
                }
          }
      }
    }
}

}  // namespace

namespace {

using namespace usbcore;

// Frames large enough to be moved past the caches, upright and upside down, from a window at an
// odd column: the same rows as the table's.
TEST(UsbCoreCopies, LargePlainCopiesKeepEveryRowInItsPlace) {
  const uint32_t sw = 1100, x0 = 3, w = 1031, h = 700;
  std::vector<uint16_t> src(size_t{sw} * h * 3);
  for (size_t k = 0; k < src.size(); ++k) src[k] = uint16_t(k * 40503u >> 3);
  for (int orientation : {0, 1}) {
    std::vector<uint16_t> rgb(size_t{w} * h * 3, 0xEEEE), mono(size_t{w} * h * 3, 0xEEEE);
    ASSERT_EQ(CopyRgb16Oriented(rgb.data(), w, 3, src.data(), sw, 3, x0, 0, w, h, orientation, 0, 0), 1);
    ASSERT_EQ(CopyMono16Oriented(mono.data(), w * 3, src.data(), sw * 3, x0, 0, w * 3, h, orientation, 0), 1);
    for (uint32_t i = 0; i < h; ++i) {
      uint32_t r = 0, c = 0;
      sourcePos(orientation, h, x0, 0, w, i, 0, r, c);
      const auto* want = &src[(size_t{r} * sw + x0) * 3];
      ASSERT_TRUE(std::equal(want, want + size_t{w} * 3, &rgb[size_t{i} * w * 3])) << orientation << " row " << i;
      const auto* wantMono = &src[size_t{r} * sw * 3 + x0];
      ASSERT_TRUE(std::equal(wantMono, wantMono + size_t{w} * 3, &mono[size_t{i} * w * 3]))
          << orientation << " mono row " << i;
    }
  }
}

}  // namespace

namespace {

using namespace usbcore;

// Every 16-bit copy of a width x height window at column x0 of rows `extra` samples longer,
// each orientation given, both shifts and channel orders and both 8-bit pixel sizes, against
// the position table, whole buffers compared (guard pixels after each row included).
void expectSixteenBitCopies(uint32_t width, uint32_t height, uint32_t x0, uint32_t extra,
                            std::initializer_list<int> orientations) {
  const uint32_t sw = width + x0 + extra, dw = width + 1;
  std::vector<uint16_t> src(size_t{sw} * height * 3);
  uint32_t seed = width * 7919u + x0;
  for (auto& v : src) v = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
  for (int orientation : orientations) {
    const auto expect = [&](auto& got, const auto& before, uint32_t samples, auto value, const char* what) {
      auto want = before;
      for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; ++j) {
          uint32_t r = 0, c = 0;
          sourcePos(orientation, height, x0, 0, width, i, j, r, c);
          for (uint32_t k = 0; k < samples; ++k) {
            const auto v = value(size_t{r} * sw + c, k);
            if (v >= 0) want[(size_t{i} * dw + j) * samples + k] = static_cast<typename std::decay_t<decltype(want)>::value_type>(v);
          }
        }
      ASSERT_TRUE(got == want) << what << " width " << width << " x0 " << x0 << " orientation " << orientation;
    };
    for (int shift : {0, 4}) {
      const std::vector<uint16_t> guard16(size_t{dw} * height * 3, 0xEEEE);
      std::vector<uint16_t> mono(size_t{dw} * height, 0xEEEE);
      ASSERT_EQ(CopyMono16Oriented(mono.data(), dw, src.data(), sw * 3, x0, 0, width, height, orientation, shift), 1);
      expect(mono, std::vector<uint16_t>(mono.size(), 0xEEEE), 1,
             [&](size_t p, uint32_t) { return int64_t{uint16_t(src[(p / sw) * sw * 3 + p % sw] << shift)}; }, "mono");
      for (int swap : {0, 1}) {
        std::vector<uint16_t> rgb = guard16;
        ASSERT_EQ(CopyRgb16Oriented(rgb.data(), dw, 3, src.data(), sw, 3, x0, 0, width, height, orientation, shift, swap),
                  1);
        expect(rgb, guard16, 3,
               [&](size_t p, uint32_t k) { return int64_t{uint16_t(src[p * 3 + (swap ? 2 - k : k)] << shift)}; }, "rgb");
      }
    }
    for (uint32_t pixel : {3u, 4u})
      for (int swap : {0, 1}) {
        std::vector<uint8_t> bytes(size_t{dw} * height * pixel);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7 + 1);
        const std::vector<uint8_t> before = bytes;
        ASSERT_EQ(CopyRgb16To8Oriented(bytes.data(), dw, pixel, src.data(), sw, 3, x0, 0, width, height, orientation, swap),
                  1);
        expect(bytes, before, pixel,
               [&](size_t p, uint32_t k) { return k < 3 ? int64_t{src[p * 3 + (swap ? 2 - k : k)] >> 8} : int64_t{-1}; },
               pixel == 3 ? "to 8, three bytes" : "to 8, four bytes");
      }
  }
}

// Every width from 16 to 80 (the blocks of every level and the pixels after them), and the
// USB-core camera's 2048 x 1500 frame mirrored and turned.
TEST(UsbCoreCopies, SixteenBitCopiesMatchThePositionTableAtEveryWidthAndTheFullFrame) {
  for (uint32_t w = 16; w <= 80; ++w)
    for (uint32_t x0 : {0u, 1u}) expectSixteenBitCopies(w, 3, x0, 3, {0, 1, 2, 3});
  expectSixteenBitCopies(2048, 1500, 0, 0, {2, 3});
}

}  // namespace
