// The one-call conversions: gamma tables, the unp16 colour-managed family's
// tables and bands, and calls from two threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "colour/colour_transform.h"
#include "colour/one_call.h"
#include "pixkern/classic_colour.h"
#include "pixkern/pixkern.h"

namespace {

TEST(OneCall, GammaTables) {
  fltSetGammaLUT(0.5);
  auto t = pixkern::classic::CurrentGammaTables();
  ASSERT_NE(t.wide, nullptr);
  EXPECT_EQ(t.wide[1024], 2048);
  EXPECT_EQ(t.narrow[1024], 128);
  EXPECT_EQ(t.wide[0], 0);
  EXPECT_EQ(t.wide[4095], 4095);
  fltSetGammaLUT(1.0);
  for (int i : {0, 1, 17, 4095}) {
    EXPECT_EQ(t.wide[i], i);
    EXPECT_EQ(t.narrow[i], i >> 4);
  }
}

TEST(OneCall, BandsOfFourThreads) {
  EXPECT_EQ(CFltColorTransform::BandRows(10, 4), (std::vector<int>{2, 2, 2, 4}));
}

// A constant frame through the unp16 forms: each channel (v - 8 x 16) x k x
// gain, k 32/31 without a handle; the 8-bit form the same >> 4.
TEST(OneCall, Unp16TablesFromTheRecord) {
  const int w = 62, h = 10, v12 = 2000;
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(w) * h, static_cast<std::uint16_t>(v12 << 4));
  tColorCorrection record = DefaultColorCorrection();
  const int pitch = (w * 3 + 3) & ~3;
  for (double gains : {1.0, 1.5}) {
    record.gains[0] = gains, record.gains[2] = 0.5;
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(pitch) * h, 0xBEEF);
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(pitch) * h, 0xEE);
    fltRGGB2BGR12_Cms_unp16(frame.data(), w, h, w, wide.data(), w, 0, record, false, E_FilterMode{2});
    fltRGGB2BGR_Cms_unp16(frame.data(), w, h, w, narrow.data(), w, 0, record, false, E_FilterMode{2});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const double g = record.gains[2 - ch] * 32 / 31;
          const int expected = std::min(4095, static_cast<int>((v12 - 128) * g + 0.5));
          const int got = wide[static_cast<std::size_t>(y) * pitch + 3 * x + ch];
          ASSERT_LE(std::abs(got - expected), 1) << x << "," << y << " ch " << ch;
          ASSERT_LE(std::abs(narrow[static_cast<std::size_t>(y) * pitch + 3 * x + ch] - (expected >> 4)), 1);
        }
    EXPECT_EQ(wide[static_cast<std::size_t>(pitch) - 1], 0xBEEF);  // the pitch's padding is left alone
  }
}

// Two threads converting different frames at once get what each gets alone.
TEST(OneCall, CallsAtOnceDoNotMix) {
  const int w = 512, h = 256;
  const int pitch = (w * 3 + 3) & ~3;
  std::vector<std::uint16_t> frames[2];
  std::vector<std::uint16_t> alone[2], together[2];
  tColorCorrection records[2] = {DefaultColorCorrection(), DefaultColorCorrection()};
  records[1].gains[1] = 0.7, records[1].gamma = 0.6;
  std::mt19937 rng(4);
  for (int i = 0; i < 2; ++i) {
    frames[i].resize(static_cast<std::size_t>(w) * h);
    for (auto& s : frames[i]) s = static_cast<std::uint16_t>(rng() & 0xFFF0);
    alone[i].assign(static_cast<std::size_t>(pitch) * h, 0);
    together[i] = alone[i];
    fltRGGB2BGR12_Cms_unp16(frames[i].data(), w, h, w, alone[i].data(), w, 30, records[i], false, E_FilterMode{2});
  }
  for (int round = 0; round < 5; ++round) {
    std::thread other([&] {
      fltRGGB2BGR12_Cms_unp16(frames[1].data(), w, h, w, together[1].data(), w, 30, records[1], false,
                              E_FilterMode{2});
    });
    fltRGGB2BGR12_Cms_unp16(frames[0].data(), w, h, w, together[0].data(), w, 30, records[0], false, E_FilterMode{2});
    other.join();
    ASSERT_EQ(together[0], alone[0]);
    ASSERT_EQ(together[1], alone[1]);
  }
}

TEST(OneCall, NullPointersDoNothing) {
  tColorCorrection record = DefaultColorCorrection();
  std::vector<std::uint8_t> out(64, 7);
  fltRGGB2BGR_Cms_unp16(nullptr, 4, 4, 4, out.data(), 4, 0, record, false, E_FilterMode{2});
  for (auto b : out) EXPECT_EQ(b, 7);
}

}  // namespace
