// The older one-call conversions and the packed colour-managed ones: input
// layouts, colour records, edges, pitch, gamma, narrow frames and the
// choice of path by "NewCC12Code".
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lcmsext/lcms1.h"
#include "pixkern/classic_colour.h"
#include "probe_folder.h"
#include "test_profiles.h"

namespace {

using Frame = std::vector<std::uint16_t>;

// 12-bit mosaic samples to the packed layout: words w0, w1, w2 per four samples.
Frame Pack12(const Frame& mosaic, int w, int h) {
  const int w4 = (w + 3) & ~3, stride = w4 / 4 * 3;
  Frame packed(static_cast<std::size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int q = 0; q < w4 / 4; ++q) {
      auto at = [&](int c) { return c < w ? mosaic[static_cast<std::size_t>(y) * w + c] : std::uint16_t{0}; };
      const unsigned s0 = at(4 * q), s1 = at(4 * q + 1), s2 = at(4 * q + 2), s3 = at(4 * q + 3);
      std::uint16_t* words = &packed[static_cast<std::size_t>(y) * stride + 3 * q];
      words[0] = static_cast<std::uint16_t>(s1 << 4 | (s0 & 15));
      words[1] = static_cast<std::uint16_t>(s2 << 4 | ((s0 >> 4) & 15));
      words[2] = static_cast<std::uint16_t>(s3 << 4 | ((s0 >> 8) & 15));
    }
  return packed;
}
int PackedStride(int w) { return ((w + 3) & ~3) / 4 * 3; }

Frame Unp16(const Frame& mosaic) {
  Frame out(mosaic);
  for (auto& s : out) s = static_cast<std::uint16_t>(s << 4);
  return out;
}

Frame Random(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Frame f(static_cast<std::size_t>(w) * h);
  for (auto& s : f) s = static_cast<std::uint16_t>(rng() & 0xFFF);
  return f;
}

// R, G and B sites each at their own level.
Frame Sites(int w, int h, int r, int g, int b) {
  Frame f(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint16_t>((y & 1) == 0 ? ((x & 1) == 0 ? r : g) : ((x & 1) == 0 ? g : b));
  return f;
}

// Mosaic rows stored as two fields: even rows first, odd rows from row h / 2.
Frame Interlace(const Frame& mosaic, int w, int h) {
  Frame f(mosaic.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(&mosaic[static_cast<std::size_t>(y) * w], w,
                &f[static_cast<std::size_t>((y & 1) * (h / 2) + y / 2) * w]);
  return f;
}

int Pitch(int dw) { return (dw * 3 + 3) & ~3; }

// Each conversion of the older family on a 12-bit mosaic, with a colour
// record that leaves the values alone (the plain 9331 form: 128 levels off).
struct Conversion {
  const char* name;
  bool sixteen;
  int black;  // what the record subtracts, in 12-bit levels
  std::function<void(const Frame& mosaic, int w, int h, int fieldOffset, void* out, int dw, int sharpness)> run;
};

std::vector<Conversion> Conversions() {
  return {
      {"fltUnpackColor16u", true, 0,
       [](const Frame& m, int w, int h, int d, void* out, int dw, int sh) {
         Frame p = Pack12(m, w, h);
         fltUnpackColor16u(p.data(), w, h, PackedStride(w), d, static_cast<std::uint16_t*>(out), dw, sh, 0, 1.0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 1, 1, 1);
       }},
      {"fltUnpackColor8u", false, 0,
       [](const Frame& m, int w, int h, int d, void* out, int dw, int sh) {
         Frame p = Pack12(m, w, h);
         fltUnpackColor8u(p.data(), w, h, PackedStride(w), d, static_cast<std::uint8_t*>(out), dw, sh, 0, 1.0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 1, 1, 1);
       }},
      {"fltRGGB2BGR16u", true, 0,
       [](const Frame& m, int w, int h, int, void* out, int dw, int sh) {
         Frame u = Unp16(m);
         fltRGGB2BGR16u(u.data(), w, h, w, static_cast<std::uint16_t*>(out), dw, sh, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        1, 1, 1);
       }},
      {"fltRGGB2BGR8u", false, 0,
       [](const Frame& m, int w, int h, int, void* out, int dw, int sh) {
         Frame u = Unp16(m);
         fltRGGB2BGR8u(u.data(), w, h, w, static_cast<std::uint8_t*>(out), dw, sh, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                       1, 1);
       }},
      {"_fltRGGB2BGR12_9331_filt", true, 0,
       [](const Frame& m, int w, int h, int d, void* out, int dw, int sh) {
         Frame p = Pack12(m, w, h);
         _fltRGGB2BGR12_9331_filt(p.data(), w, h, PackedStride(w), d, static_cast<std::uint16_t*>(out), dw, sh, 1, 1,
                                  1, 0, 0, -8, -8, -8, 0.0);
       }},
      {"_fltRGGB2BGR_9331_filt", false, 0,
       [](const Frame& m, int w, int h, int d, void* out, int dw, int sh) {
         Frame p = Pack12(m, w, h);
         _fltRGGB2BGR_9331_filt(p.data(), w, h, PackedStride(w), d, static_cast<std::uint8_t*>(out), dw, sh, 1, 1, 1, 0,
                                0, -8, -8, -8, 0.0);
       }},
      {"_fltRGGB2BGR_9331", false, 128,
       [](const Frame& m, int w, int h, int d, void* out, int dw, int) {
         Frame p = Pack12(m, w, h);
         _fltRGGB2BGR_9331(p.data(), w, h, PackedStride(w), d, static_cast<std::uint8_t*>(out), dw, 1, 1, 1);
       }},
      {"_fltRGGB2BGR12_9331_filt_unp16", true, 0,
       [](const Frame& m, int w, int h, int, void* out, int dw, int) {
         Frame u = Unp16(m);
         _fltRGGB2BGR12_9331_filt_unp16(u.data(), w, h, w, static_cast<std::uint16_t*>(out), dw, 0, 1, 1, 1, 0, 0, -8,
                                        -8, -8, 0.0);
       }},
      {"_fltRGGB2BGR_9331_filt_unp16", false, 0,
       [](const Frame& m, int w, int h, int, void* out, int dw, int) {
         Frame u = Unp16(m);
         _fltRGGB2BGR_9331_filt_unp16(u.data(), w, h, w, static_cast<std::uint8_t*>(out), dw, 0, 1, 1, 1, 0, 0, -8, -8,
                                      -8, 0.0);
       }},
  };
}

// Output samples of one run as ints (either width), pitch Pitch(dw).
std::vector<int> RunConversion(const Conversion& c, const Frame& mosaic, int w, int h, int d, int dw, int sharpness,
                               int fill = 0x5A) {
  const std::size_t n = static_cast<std::size_t>(Pitch(dw)) * h;
  std::vector<int> out(n);
  if (c.sixteen) {
    std::vector<std::uint16_t> buffer(n, static_cast<std::uint16_t>(fill));
    c.run(mosaic, w, h, d, buffer.data(), dw, sharpness);
    std::copy(buffer.begin(), buffer.end(), out.begin());
  } else {
    std::vector<std::uint8_t> buffer(n, static_cast<std::uint8_t>(fill));
    c.run(mosaic, w, h, d, buffer.data(), dw, sharpness);
    std::copy(buffer.begin(), buffer.end(), out.begin());
  }
  return out;
}

TEST(ClassicKernels, ConstantFrameKeepsItsValueEverywhere) {
  const int w = 24, h = 10, v = 2000;
  const Frame mosaic(static_cast<std::size_t>(w) * h, v);
  for (const auto& c : Conversions()) {
    const auto out = RunConversion(c, mosaic, w, h, 0, w, 60);
    const int expected = c.sixteen ? v - c.black : (v - c.black) >> 4;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < 3 * w; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(y) * Pitch(w) + i], expected) << c.name << " row " << y << " at " << i;
  }
}

TEST(ClassicKernels, ChannelsComeOutInBgrOrderThroughTheCrossFactors) {
  const int w = 20, h = 12, r = 3000, g = 1000, b = 400;
  const Frame mosaic = Sites(w, h, r, g, b);
  Frame packed = Pack12(mosaic, w, h);
  std::vector<std::uint16_t> out(static_cast<std::size_t>(Pitch(w)) * h);
  // k01 = 0.5: channel 0 (blue) also takes half of channel 1 (green).
  fltUnpackColor16u(packed.data(), w, h, PackedStride(w), 0, out.data(), w, 0, 0, 1.0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0,
                    1, 1, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint16_t* p = &out[static_cast<std::size_t>(y) * Pitch(w) + 3 * x];
      ASSERT_EQ(p[0], b + g / 2) << x << "," << y;
      ASSERT_EQ(p[1], g);
      ASSERT_EQ(p[2], r);
    }
}

TEST(ClassicKernels, EightBitFormsCountBlackAndOffsetsInEightBitLevels) {
  const int w = 16, h = 8, v = 2000;
  Frame packed = Pack12(Frame(static_cast<std::size_t>(w) * h, v), w, h);
  std::vector<std::uint16_t> wide(static_cast<std::size_t>(Pitch(w)) * h);
  std::vector<std::uint8_t> narrow(wide.size());
  fltUnpackColor16u(packed.data(), w, h, PackedStride(w), 0, wide.data(), w, 0, 128, 1.0, 0, 0, 0, 0, 0, 0, 32, 16, 0,
                    1, 1, 1);
  fltUnpackColor8u(packed.data(), w, h, PackedStride(w), 0, narrow.data(), w, 0, 8, 1.0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1,
                   1, 1);
  const int expected[3] = {v - 128, v - 128 - 16, v - 128 - 32};  // B, G, R: offsets o0, o1, o2
  for (int x = 0; x < w; ++x)
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(wide[static_cast<std::size_t>(4) * Pitch(w) + 3 * x + ch], expected[ch]);
      EXPECT_EQ(narrow[static_cast<std::size_t>(4) * Pitch(w) + 3 * x + ch], expected[ch] >> 4);
    }
}

TEST(ClassicKernels, PackedAndUnpackedInputGiveTheSameImage) {
  const int w = 36, h = 14;
  const Frame mosaic = Random(w, h, 7);
  Frame packed = Pack12(mosaic, w, h), unp = Unp16(mosaic);
  const std::size_t n = static_cast<std::size_t>(Pitch(w)) * h;
  std::vector<std::uint16_t> a(n, 1), b(n, 2);
  fltUnpackColor16u(packed.data(), w, h, PackedStride(w), 0, a.data(), w, 45, 64, 1.2, 0.1, -0.1, 0.2, 0, -0.05, 0.3,
                    3, 2, 1, 1.1, 0.9, 1.3);
  fltRGGB2BGR16u(unp.data(), w, h, w, b.data(), w, 45, 64, 1.2, 0.1, -0.1, 0.2, 0, -0.05, 0.3, 3, 2, 1, 1.1, 0.9, 1.3);
  EXPECT_EQ(a, b);
  std::vector<std::uint8_t> c(n, 1), d(n, 2);
  _fltRGGB2BGR_9331_filt(packed.data(), w, h, PackedStride(w), 0, c.data(), w, 0, 1.1, 1.0, 0.8, 0, 0, 2, 3, 4, 0.3);
  _fltRGGB2BGR_9331_filt_unp16(unp.data(), w, h, w, d.data(), w, 77, 1.1, 1.0, 0.8, 0, 0, 2, 3, 4, 0.3);
  EXPECT_EQ(c, d);
}

TEST(ClassicKernels, FieldOffsetReadsEvenRowsFromTheFirstHalf) {
  const int w = 32, h = 12;
  const Frame mosaic = Random(w, h, 11);
  for (const auto& c : Conversions()) {
    if (std::string(c.name).find("unp16") != std::string::npos || std::string(c.name).find("BGR16u") != std::string::npos ||
        std::string(c.name).find("BGR8u") != std::string::npos)
      continue;  // no field offset
    EXPECT_EQ(RunConversion(c, Interlace(mosaic, w, h), w, h, h / 2, w, 30), RunConversion(c, mosaic, w, h, 0, w, 30))
        << c.name;
  }
}

// The pixels the kernel cannot compute are mirrored copies of the same
// Bayer phase; the first two rows and the last are copies too.
TEST(ClassicKernels, EdgesAreCopiesOfTheSamePhase) {
  const int w = 30, h = 11;
  const auto out = RunConversion(Conversions()[0], Random(w, h, 3), w, h, 0, w, 50);
  const auto pixel = [&](int y, int x) {
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(y) * Pitch(w) + 3 * x;
    return std::vector<int>(at, at + 3);
  };
  const auto row = [&](int y) {
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(y) * Pitch(w);
    return std::vector<int>(at, at + 3 * w);
  };
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(pixel(y, 0), pixel(y, 4));
    EXPECT_EQ(pixel(y, 1), pixel(y, 3));
    EXPECT_EQ(pixel(y, w - 3), pixel(y, w - 5));
    EXPECT_EQ(pixel(y, w - 2), pixel(y, w - 6));
    EXPECT_EQ(pixel(y, w - 1), pixel(y, w - 7));
    EXPECT_NE(pixel(y, 5), pixel(y, 6));
  }
  EXPECT_EQ(row(0), row(4));
  EXPECT_EQ(row(1), row(3));
  EXPECT_EQ(row(h - 1), row(h - 2));
  EXPECT_NE(row(2), row(3));
}

TEST(ClassicKernels, GammaTableShapesTheOutput) {
  const int w = 16, h = 6;
  const Frame mosaic(static_cast<std::size_t>(w) * h, 1024);
  fltSetGammaLUT(0.5);
  const auto wide = RunConversion(Conversions()[0], mosaic, w, h, 0, w, 0);
  const auto narrow = RunConversion(Conversions()[1], mosaic, w, h, 0, w, 0);
  fltSetGammaLUT(1.0);
  EXPECT_EQ(wide[static_cast<std::size_t>(3) * Pitch(w) + 7], 2048);
  EXPECT_EQ(narrow[static_cast<std::size_t>(3) * Pitch(w) + 7], 128);
  EXPECT_EQ(RunConversion(Conversions()[0], mosaic, w, h, 0, w, 0)[7], 1024);
}

TEST(ClassicKernels, OutputWidthFiveHasAPitchOfSixteen) {
  const int w = 16, h = 6, v = 900;
  const auto out = RunConversion(Conversions()[0], Frame(static_cast<std::size_t>(w) * h, v), w, h, 0, 5, 0, 7);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(16) * h);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[static_cast<std::size_t>(y) * 16 + i], v);
    EXPECT_EQ(out[static_cast<std::size_t>(y) * 16 + 15], 7);
  }
}

// Narrower than 8 or lower than 5: the edge fill and the first-row copies
// would reach outside the frame, so nothing is written.
TEST(ClassicKernels, NarrowOrLowFramesWriteNothing) {
  struct Case {
    int w, h;
    bool written;
  };
  for (const Case k : {Case{7, 8, false}, Case{8, 4, false}, Case{4, 4, false}, Case{8, 5, true}}) {
    for (const auto& c : Conversions()) {
      const auto out = RunConversion(c, Frame(static_cast<std::size_t>(k.w) * k.h, 1000), k.w, k.h, 0, k.w, 20, 7);
      const bool touched = std::any_of(out.begin(), out.end(), [](int s) { return s != 7; });
      EXPECT_EQ(touched, k.written) << c.name << " " << k.w << "x" << k.h;
    }
  }
  std::vector<std::uint16_t> out(64, 7);
  fltUnpackColor16u(nullptr, 8, 8, 6, 0, out.data(), 4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(out, std::vector<std::uint16_t>(64, 7));
}

// The packed colour-managed forms (older path: no "NewCC12Code" here).
TEST(OneCallPacked, DefaultsSubtractEightLevelsAndScaleByThirtyTwoThirtyFirsts) {
  const int w = 24, h = 10, r = 3000, g = 2000, b = 1000;
  Frame packed = Pack12(Sites(w, h, r, g, b), w, h);
  tColorCorrection record = DefaultColorCorrection();
  record.gains[0] = 1.1;  // red
  std::vector<std::uint16_t> wide(static_cast<std::size_t>(Pitch(w)) * h, 0xBEEF);
  std::vector<std::uint8_t> narrow(wide.size(), 0xEE);
  fltRGGB2BGR12_Cms(packed.data(), w, h, PackedStride(w), 0, wide.data(), w, 30, record, false);
  fltRGGB2BGR_Cms(packed.data(), w, h, PackedStride(w), 0, narrow.data(), w, 30, record, false);
  const int levels[3] = {b, g, r};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const double gain = (ch == 2 ? 1.1 : 1.0) * 32 / 31;
        const int expected = std::min(4095, static_cast<int>((levels[ch] - 128) * gain + 0.5));
        const std::size_t at = static_cast<std::size_t>(y) * Pitch(w) + 3 * x + ch;
        ASSERT_LE(std::abs(wide[at] - expected), 1) << x << "," << y << " ch " << ch;
        ASSERT_LE(std::abs(narrow[at] - (expected >> 4)), 1) << x << "," << y << " ch " << ch;
      }
}

TEST(OneCallPacked, FieldOffsetAndNarrowFrames) {
  const int w = 40, h = 16;
  const Frame mosaic = Random(w, h, 5);
  Frame plain = Pack12(mosaic, w, h), fields = Pack12(Interlace(mosaic, w, h), w, h);
  tColorCorrection record = DefaultColorCorrection();
  record.gamma = 0.7;
  std::vector<std::uint16_t> a(static_cast<std::size_t>(Pitch(w)) * h, 1), b(a.size(), 2);
  fltRGGB2BGR12_Cms(plain.data(), w, h, PackedStride(w), 0, a.data(), w, 50, record, false);
  fltRGGB2BGR12_Cms(fields.data(), w, h, PackedStride(w), h / 2, b.data(), w, 50, record, false);
  EXPECT_EQ(a, b);
  EXPECT_LT(std::count(a.begin(), a.end(), std::uint16_t{1}), 10);  // written
  for (auto [nw, nh] : {std::pair{7, 16}, std::pair{40, 4}}) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(Pitch(nw)) * nh, 9);
    fltRGGB2BGR12_Cms(plain.data(), nw, nh, PackedStride(w), 0, out.data(), nw, 0, record, false);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t s) { return s == 9; })) << nw << "x" << nh;
  }
}

// With a handle and the on-mosaic flag the tables give 16-bit cells that go
// through the handle and come back as 12-bit values.
TEST(OneCallPacked, ColourManagementOnTheMosaic) {
  using namespace pixkern::test;
  cmsHTRANSFORM handle = TransformBetween(CameraProfile(), MonitorProfile(), TYPE_BGR_16);
  ASSERT_NE(handle, nullptr);
  const int w = 32, h = 12, r = 3000, g = 1500, b = 700;
  Frame packed = Pack12(Sites(w, h, r, g, b), w, h);
  tColorCorrection record = DefaultColorCorrection();
  record.cmsTransform = handle;
  std::vector<std::uint16_t> wide(static_cast<std::size_t>(Pitch(w)) * h, 0);
  std::vector<std::uint8_t> narrow(wide.size(), 0);
  fltRGGB2BGR12_Cms(packed.data(), w, h, PackedStride(w), 0, wide.data(), w, 20, record, true);
  fltRGGB2BGR_Cms(packed.data(), w, h, PackedStride(w), 0, narrow.data(), w, 20, record, true);
  std::uint16_t px[3] = {static_cast<std::uint16_t>((b - 128) * 16), static_cast<std::uint16_t>((g - 128) * 16),
                         static_cast<std::uint16_t>((r - 128) * 16)};
  cmsDoTransform(handle, px, px, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < 3; ++ch) {
        const std::size_t at = static_cast<std::size_t>(y) * Pitch(w) + 3 * x + ch;
        ASSERT_EQ(wide[at], px[ch] >> 4) << x << "," << y << " ch " << ch;
        ASSERT_EQ(narrow[at], px[ch] >> 8) << x << "," << y << " ch " << ch;
      }
  cmsDeleteTransform(handle);
}

// The path is read once per process, so each setting runs in a probe: the
// newer path differs, a field offset takes the older path, and the band
// count changes nothing on either.
TEST(OneCallPacked, NewCC12CodeChoosesTheBayerTaskUnlessAFieldOffsetIsGiven) {
  using pixkern::test::ProbeFolder;
  const auto hash = [](const std::string& ini, int fieldOffset) {
    ProbeFolder folder("[PixFilt]\n" + ini);
    return folder.Run("cc12:" + std::to_string(fieldOffset))["cc12"];
  };
  const std::string olderOne = hash("NewCC12Code=0\nMaxThreadCount=1\n", 0);
  ASSERT_FALSE(olderOne.empty());
  EXPECT_EQ(hash("NewCC12Code=0\nMaxThreadCount=8\n", 0), olderOne);
  const std::string newerOne = hash("NewCC12Code=1\nMaxThreadCount=1\n", 0);
  EXPECT_NE(newerOne, olderOne);
  EXPECT_EQ(hash("NewCC12Code=1\nMaxThreadCount=8\n", 0), newerOne);
  EXPECT_EQ(hash("NewCC12Code=1\nMaxThreadCount=4\n", 8), hash("NewCC12Code=0\nMaxThreadCount=4\n", 8));
}

}  // namespace
