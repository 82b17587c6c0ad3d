#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "log_capture.h"
#include "qzbridge/encoder_pool.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/jpeg_encoder.h"
#include "natural_picture.h"

namespace qzbridge {
namespace {

using namespace std::chrono_literals;

Frame solidFrame(std::int32_t w, std::int32_t h, bool packed24, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                 std::uint64_t correlationId = 0) {
  Frame f;
  f.width = w;
  f.height = h;
  f.packed24 = packed24;
  f.correlationId = correlationId;
  const std::size_t bpp = packed24 ? 3 : 4;
  f.pixels.resize(static_cast<std::size_t>(w) * h * bpp);
  for (std::size_t i = 0; i < f.pixels.size(); i += bpp) {
    f.pixels[i] = b;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = r;
    if (bpp == 4) f.pixels[i + 3] = 0x5A;  // ignored by the encoder
  }
  return f;
}

// ---------------------------------------------------------------- encoder

TEST(JpegEncoder, ScaledSizes) {
  struct Case {
    std::int32_t w, h, maxDim;
    ImageSize want;
  };
  const Case cases[] = {
      {4096, 3000, 1920, {1920, 1406}}, {3072, 2048, 1280, {1280, 853}}, {3, 1000, 10, {1, 10}},
      {1920, 1200, 1920, {1920, 1200}}, {1920, 1200, 0, {1920, 1200}},   {1920, 1200, -5, {1920, 1200}},
      {1000, 3, 10, {10, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scaledToMaxDim(c.w, c.h, c.maxDim), c.want) << c.w << "x" << c.h << " max " << c.maxDim;
}

// Both encoders keep one contract: each case runs against each.
struct EncoderKind {
  const char* name;
  JpegEncoderFactory make;
};

class AnyJpegEncoder : public ::testing::TestWithParam<EncoderKind> {
 protected:
  std::unique_ptr<IJpegEncoder> encoder = GetParam().make();
};

INSTANTIATE_TEST_SUITE_P(Encoders, AnyJpegEncoder,
                         ::testing::Values(EncoderKind{"Stb", makeStbJpegEncoder},
                                           EncoderKind{"Turbo", makeTurboJpegEncoder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AnyJpegEncoder, EncodesBothLayoutsAsRgbAndScales) {
  struct Case {
    bool packed24;
    std::int32_t maxDim;
    std::int32_t wantW, wantH;
  };
  const Case cases[] = {{false, 0, 64, 40}, {true, 0, 64, 40}, {false, 32, 32, 20}, {true, 16, 16, 10}};
  ASSERT_TRUE(encoder);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "packed24=" << c.packed24 << " maxDim=" << c.maxDim);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(encoder->encode(solidFrame(64, 40, c.packed24, /*b*/ 30, /*g*/ 120, /*r*/ 220), 90, c.maxDim, &jpeg));
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.wantW);
    EXPECT_EQ(image->height, c.wantH);
    const std::uint8_t* mid = &image->pixels[(image->height / 2 * image->width + image->width / 2) * 3];
    EXPECT_NEAR(mid[0], 220, 6);  // red
    EXPECT_NEAR(mid[1], 120, 6);
    EXPECT_NEAR(mid[2], 30, 6);
  }
}

TEST_P(AnyJpegEncoder, DownscaleTakesNearestSourcePixel) {
  // Left half black, right half white: scaled to half width the edge stays in the middle.
  Frame f = solidFrame(64, 16, true, 0, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 32; x < 64; ++x)
      for (int k = 0; k < 3; ++k) f.pixels[(y * 64 + x) * 3 + k] = 255;
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(encoder->encode(f, 100, 32, &jpeg));
  auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 32);
  EXPECT_LT(image->pixels[(4 * 32 + 4) * 3], 30);
  EXPECT_GT(image->pixels[(4 * 32 + 28) * 3], 225);
}

TEST_P(AnyJpegEncoder, QualityIsClampedTo1To100) {
  const Frame f = solidFrame(48, 32, false, 10, 200, 90);
  auto encodeAt = [&](int q) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(encoder->encode(f, q, 0, &out));
    return out;
  };
  EXPECT_EQ(encodeAt(0), encodeAt(1));
  EXPECT_EQ(encodeAt(-40), encodeAt(1));
  EXPECT_EQ(encodeAt(150), encodeAt(100));
  EXPECT_NE(encodeAt(1), encodeAt(100));
}

TEST_P(AnyJpegEncoder, RefusesFramesItCannotReadAndLeavesOutputAlone) {
  struct Case {
    const char* name;
    Frame frame;
  };
  std::vector<Case> cases;
  cases.push_back({"width 0", solidFrame(0, 10, false, 1, 2, 3)});
  {
    Frame f = solidFrame(10, 10, false, 1, 2, 3);
    f.height = 0;
    cases.push_back({"height 0", std::move(f)});
  }
  {
    Frame f = solidFrame(10, 10, false, 1, 2, 3);
    f.width = -10;
    cases.push_back({"negative width", std::move(f)});
  }
  {
    Frame f = solidFrame(10, 10, false, 1, 2, 3);
    f.pixels.clear();
    cases.push_back({"no pixels", std::move(f)});
  }
  {
    Frame f = solidFrame(10, 10, false, 1, 2, 3);
    f.pixels.pop_back();  // one byte short
    cases.push_back({"short 4-byte buffer", std::move(f)});
  }
  {
    Frame f = solidFrame(10, 10, false, 1, 2, 3);
    f.packed24 = false;
    f.pixels.resize(10 * 10 * 3);  // sized for 3 bytes but flagged 4
    cases.push_back({"3-byte buffer flagged as 4-byte", std::move(f)});
  }
  {
    Frame f = solidFrame(10, 10, true, 1, 2, 3);
    f.width = 0x40000000;  // width x height x 3 overflows 32 bits
    f.height = 0x40000000;
    cases.push_back({"huge claimed size", std::move(f)});
  }
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out{7, 7};
    EXPECT_FALSE(encoder->encode(c.frame, 75, 0, &out)) << c.name;
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 7})) << c.name;
  }
}

// The sampling factors of the first component in the JPEG's frame header: 0x22
// for chroma halved both ways, 0x11 for full chroma.
int lumaSampling(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 10 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return -1;
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) return jpeg[i + 11];
    i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return -1;
}

TEST_P(AnyJpegEncoder, HalvesChromaUpToQuality90AndKeepsItAbove) {
  const Frame f = solidFrame(32, 32, false, 10, 200, 90);
  const std::pair<int, int> cases[] = {{1, 0x22}, {75, 0x22}, {90, 0x22}, {91, 0x11}, {100, 0x11}};
  for (const auto& [quality, sampling] : cases) {
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(encoder->encode(f, quality, 0, &jpeg));
    EXPECT_EQ(lumaSampling(jpeg), sampling) << "quality " << quality;
  }
}

// Peak signal-to-noise ratio of the decoded JPEG against the RGB of the source.
double psnr(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& source, std::size_t pixelBytes) {
  auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
  if (!image) return 0;
  double sum = 0;
  const std::size_t n = image->pixels.size() / 3;
  if (n * pixelBytes != source.size()) return 0;
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(image->pixels[i * 3 + c]) - source[i * pixelBytes + 2 - c];
      sum += d * d;
    }
  const double mse = sum / static_cast<double>(n * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

Frame naturalFrame(std::int32_t w, std::int32_t h, bool packed24) {
  Frame f;
  f.width = w;
  f.height = h;
  f.packed24 = packed24;
  f.pixels = testing::naturalPicture(w, h, packed24 ? 3 : 4);
  return f;
}

TEST(TurboJpegEncoder, PicturesAreAtLeastAsFaithfulAsStbAtTheSameQuality) {
  StbJpegEncoder stb;
  TurboJpegEncoder turbo;
  ASSERT_TRUE(turbo.ready());
  for (const bool packed24 : {false, true}) {
    const Frame frame = naturalFrame(640, 400, packed24);
    for (const int quality : {30, 50, 75, 90, 95}) {
      SCOPED_TRACE(::testing::Message() << "packed24=" << packed24 << " quality=" << quality);
      std::vector<std::uint8_t> a, b;
      ASSERT_TRUE(stb.encode(frame, quality, 0, &a));
      ASSERT_TRUE(turbo.encode(frame, quality, 0, &b));
      const double stbPsnr = psnr(a, frame.pixels, packed24 ? 3 : 4);
      const double turboPsnr = psnr(b, frame.pixels, packed24 ? 3 : 4);
      EXPECT_GT(stbPsnr, 25.0);
      EXPECT_GE(turboPsnr, stbPsnr);
    }
  }
}

TEST(TurboJpegEncoder, ShrinksToTheSamePictureAsAShrunkFrameEncodesTo) {
  // The SDK backend shrinks frames before they reach the encoder: both ways must give one picture.
  const Frame full = naturalFrame(300, 200, false);
  const ImageSize size = scaledToMaxDim(300, 200, 128);
  Frame shrunk;
  shrunk.width = size.width;
  shrunk.height = size.height;
  shrunk.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  shrinkNearest(full.pixels.data(), 300, 200, 4, 128, shrunk.pixels.data());
  TurboJpegEncoder encoder;
  std::vector<std::uint8_t> a, b, again;
  ASSERT_TRUE(encoder.encode(full, 75, 128, &a));
  ASSERT_TRUE(encoder.encode(shrunk, 75, 128, &b));
  EXPECT_EQ(a, b);
  // Scratch buffers kept from a larger frame change nothing.
  ASSERT_TRUE(encoder.encode(naturalFrame(500, 500, false), 95, 0, &again));
  ASSERT_TRUE(encoder.encode(full, 75, 128, &again));
  EXPECT_EQ(again, a);
}

TEST(ShrinkNearest, TakesTheSourcePixelAtTruncatedPositions) {
  // Each source pixel holds its column and row: 3 x 1000 to 1 x 10 takes rows 0, 100, ..., 900.
  std::vector<std::uint8_t> tall(3 * 1000 * 3);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = &tall[(static_cast<std::size_t>(y) * 3 + x) * 3];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y / 100);
      p[2] = static_cast<std::uint8_t>(y % 100);
    }
  const ImageSize size = scaledToMaxDim(3, 1000, 10);
  ASSERT_EQ(size, (ImageSize{1, 10}));
  std::vector<std::uint8_t> out(10 * 3, 0xEE);
  shrinkNearest(tall.data(), 3, 1000, 3, 10, out.data());
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(out[y * 3], 0) << y;
    EXPECT_EQ(out[y * 3 + 1], y) << y;
    EXPECT_EQ(out[y * 3 + 2], 0) << y;
  }
  // 4-byte pixels at half width: column x takes 2x, pad byte included.
  std::vector<std::uint8_t> wide(64 * 2 * 4);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(i / 4);
  std::vector<std::uint8_t> half(32 * 1 * 4);
  shrinkNearest(wide.data(), 64, 2, 4, 32, half.data());
  for (int x = 0; x < 32; ++x)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(half[x * 4 + k], 2 * x) << x;
  // An uneven ratio and a width that is no multiple of eight: the word path
  // (gathered loads where the processor has them) picks the columns the byte path picks.
  const int w = 1000, maxDim = 617;
  std::vector<std::uint8_t> bytes(w), words(static_cast<std::size_t>(w) * 4);
  for (int x = 0; x < w; ++x) {
    bytes[x] = static_cast<std::uint8_t>(x % 251);
    const std::uint32_t word = static_cast<std::uint32_t>(x) * 0x10001u;  // column in both halves
    std::memcpy(&words[static_cast<std::size_t>(x) * 4], &word, 4);
  }
  ASSERT_EQ(scaledToMaxDim(w, 1, maxDim).width, maxDim);
  std::vector<std::uint8_t> outBytes(maxDim), outWords(static_cast<std::size_t>(maxDim) * 4);
  shrinkNearest(bytes.data(), w, 1, 1, maxDim, outBytes.data());
  shrinkNearest(words.data(), w, 1, 4, maxDim, outWords.data());
  for (int x = 0; x < maxDim; ++x) {
    std::uint32_t word;
    std::memcpy(&word, &outWords[static_cast<std::size_t>(x) * 4], 4);
    const std::uint32_t column = word & 0xFFFFu;
    ASSERT_EQ(word >> 16, column) << x;
    EXPECT_EQ(column % 251, outBytes[x]) << x;
  }
}

// The rule itself, pixel by pixel, in the plainest form.
std::vector<std::uint8_t> straightforwardShrink(const std::vector<std::uint8_t>& src, int w, int h, int bpp,
                                                int maxDim) {
  if (maxDim < 1 || std::max(w, h) <= maxDim) return src;
  const double s = static_cast<double>(maxDim) / std::max(w, h);
  const int ow = std::max(1, static_cast<int>(w * s));
  const int oh = std::max(1, static_cast<int>(h * s));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ow) * oh * bpp);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      const int column = std::min(static_cast<int>(x / s), w - 1);
      const int row = std::min(static_cast<int>(y / s), h - 1);
      for (int k = 0; k < bpp; ++k)
        out[(static_cast<std::size_t>(y) * ow + x) * bpp + k] = src[(static_cast<std::size_t>(row) * w + column) * bpp + k];
    }
  return out;
}

TEST(ShrinkNearest, EveryPathMatchesTheStraightforwardForm) {
  // Odd sizes, sizes around the eight-pixel blocks, a QZ660 row, and every
  // largest side from 1 past the picture's own (or a spread of them).
  const std::vector<std::pair<int, int>> sizes{{1, 1},   {1, 9},   {9, 1},   {2, 3},    {7, 5},   {8, 8},
                                               {15, 4},  {16, 17}, {17, 16}, {31, 3},   {33, 2},  {61, 37},
                                               {64, 1},  {65, 3},  {127, 9}, {257, 5},  {1001, 7}, {4096, 3}};
  for (const int bpp : {1, 3, 4}) {
    for (const auto& [w, h] : sizes) {
      std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * h * bpp);
      for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 131 + i / 251) % 253);
      const int m = std::max(w, h);
      std::vector<int> maxDims{-3, 0, m + 1, m, m - 1};
      if (m <= 130) {
        for (int d = 1; d < m - 1; ++d) maxDims.push_back(d);
      } else {
        for (const int d : {1, 2, 3, 7, 8, 9, 16, m / 16, m / 7, m / 3, m / 2 - 1, m / 2, m / 2 + 1, 1920 * m / 4096,
                            (2 * m) / 3, m - 2})
          maxDims.push_back(d);
      }
      for (const int maxDim : maxDims) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << "x" << bpp << " maxDim " << maxDim);
        const auto want = straightforwardShrink(src, w, h, bpp, maxDim);
        const ImageSize size = scaledToMaxDim(w, h, maxDim);
        ASSERT_EQ(static_cast<std::size_t>(size.width) * size.height * bpp, want.size());
        // The whole picture, with guard bytes behind it that must stay as they are.
        std::vector<std::uint8_t> whole(want.size() + 64, 0xA5);
        shrinkNearest(src.data(), w, h, static_cast<std::size_t>(bpp), maxDim, whole.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), whole.begin()));
        ASSERT_TRUE(std::all_of(whole.begin() + static_cast<std::ptrdiff_t>(want.size()), whole.end(),
                                [](std::uint8_t b) { return b == 0xA5; }));
        // Row by row into buffers of exactly one row, as a caller making its own storage does.
        const NearestShrink shrink(w, h, static_cast<std::size_t>(bpp), maxDim);
        ASSERT_EQ(shrink.size(), size);
        for (int y = 0; y < size.height; ++y) {
          std::vector<std::uint8_t> row(shrink.rowBytes(), 0x5A);
          shrink.row(src.data(), y, row.data());
          ASSERT_TRUE(std::equal(row.begin(), row.end(), want.begin() + static_cast<std::ptrdiff_t>(y * row.size())))
              << "row " << y;
        }
      }
    }
  }
}

TEST(TurboJpegEncoder, EncodesGreyPixelsAsOneComponent) {
  std::vector<std::uint8_t> grey(40 * 30);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i % 40 < 20 ? 40 : 200);
  TurboJpegEncoder encoder;
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(encoder.encodePixels(grey.data(), grey.size(), 40, 30, PixelLayout::Grey, 95, 20, &jpeg));
  auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 15);
  EXPECT_NEAR(image->pixels[(7 * 20 + 3) * 3], 40, 4);
  EXPECT_NEAR(image->pixels[(7 * 20 + 16) * 3 + 1], 200, 4);
  EXPECT_EQ(lumaSampling(jpeg), 0x11);
  std::vector<std::uint8_t> untouched{1};
  EXPECT_FALSE(encoder.encodePixels(grey.data(), grey.size() - 1, 40, 30, PixelLayout::Grey, 95, 0, &untouched));
  EXPECT_EQ(untouched, std::vector<std::uint8_t>{1});
}

// ---------------------------------------------------------------- pool

TEST(EncoderPool, WorkerCountAndCapacity) {
  struct Case {
    std::uint64_t requested;
    unsigned hw;
    std::uint64_t want;
  };
  const Case cases[] = {{0, 8, 4}, {0, 1, 2}, {0, 2, 2}, {0, 3, 2}, {0, 0, 2}, {0, 16, 8}, {3, 8, 3}, {1, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(resolveEncoderWorkers(c.requested, c.hw), c.want) << c.requested << "/" << c.hw;

  EncoderPoolOptions o;
  o.queueCapacity = 0;
  o.workers = 1;
  testing::LogCapture log("jpeg");
  EncoderPool pool(o, makeStbJpegEncoder);
  EXPECT_EQ(pool.capacity(), 1u);
  pool.start();
  EXPECT_TRUE(log.contains("info encoder pool started (1 workers, queue=0)"));
}

// An encoder that records what it was asked and can be held until released.
struct GateState {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;
  struct Call {
    std::uint64_t corr;
    std::uint64_t seq;
    std::int32_t quality, maxDim;
  };
  std::vector<Call> calls;
  std::set<std::uint64_t> failCorr;  // correlationIds (+1 for live sequence) that fail

  void close() {
    std::lock_guard l(m);
    open = false;
  }
  void release() {
    {
      std::lock_guard l(m);
      open = true;
    }
    cv.notify_all();
  }
  void waitEntered(int n) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return entered >= n; })) << "encoder not entered " << n << " times";
  }
};

class GatedEncoder final : public IJpegEncoder {
 public:
  explicit GatedEncoder(std::shared_ptr<GateState> s) : s_(std::move(s)) {}
  bool encode(const Frame& f, std::int32_t q, std::int32_t maxDim, std::vector<std::uint8_t>* out) override {
    std::unique_lock l(s_->m);
    ++s_->entered;
    s_->calls.push_back({f.correlationId, f.sequence, q, maxDim});
    s_->cv.notify_all();
    s_->cv.wait(l, [&] { return s_->open; });
    if (s_->failCorr.count(f.correlationId)) return false;
    *out = {static_cast<std::uint8_t>(f.sequence)};
    return true;
  }

 private:
  std::shared_ptr<GateState> s_;
};

struct Delivered {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> encoded;  // (sequence byte, corr)
  std::vector<std::tuple<std::uint64_t, bool, std::string>> dropped;

  void waitEncoded(std::size_t n) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return encoded.size() >= n; }));
  }
};

class PoolTest : public ::testing::Test {
 protected:
  std::unique_ptr<EncoderPool> makePool(std::uint64_t capacity, std::uint64_t workers = 1) {
    EncoderPoolOptions o;
    o.workers = workers;
    o.queueCapacity = capacity;
    o.liveJpegQuality = 70;
    o.liveMaxDim = 1280;
    o.snapshotJpegQuality = 95;
    o.snapshotMaxDim = 640;
    auto pool = std::make_unique<EncoderPool>(o, [s = gate] { return std::make_unique<GatedEncoder>(s); });
    pool->setOnEncoded([this](std::vector<std::uint8_t> jpeg, std::uint64_t corr, bool snap) {
      EXPECT_EQ(snap, corr != 0);
      std::lock_guard l(out.m);
      out.encoded.emplace_back(jpeg.at(0), corr);
      out.cv.notify_all();
    });
    pool->setOnDropped([this](std::uint64_t corr, bool snap, std::string_view why) {
      std::lock_guard l(out.m);
      out.dropped.emplace_back(corr, snap, std::string(why));
    });
    pool->setSnapshotWait(30ms);
    return pool;
  }
  static Frame frame(std::uint64_t seq, std::uint64_t corr = 0) {
    Frame f;
    f.width = f.height = 1;
    f.pixels = {0, 0, 0, 0};
    f.sequence = seq;
    f.correlationId = corr;
    return f;
  }
  // Holds the single worker busy on frame 0, so later submits stay queued.
  void occupyWorker(EncoderPool& pool) {
    gate->close();
    ASSERT_TRUE(pool.submit(frame(0)));
    gate->waitEntered(1);
  }
  std::vector<std::uint8_t> encodedSequences() {
    std::lock_guard l(out.m);
    std::vector<std::uint8_t> seqs;
    for (auto& e : out.encoded) seqs.push_back(e.first);
    return seqs;
  }

  std::shared_ptr<GateState> gate = std::make_shared<GateState>();
  Delivered out;
};

TEST_F(PoolTest, FramesDoneWithGiveTheirStorageBackWhetherEncodedOrDisplaced) {
  auto storage = std::make_shared<FrameBufferPool>(8);
  const auto pooled = [&](std::uint64_t seq) {
    Frame f = frame(seq);
    f.pixels = storage->take(4);
    f.recycleTo = storage;
    return f;
  };
  auto pool = makePool(2);
  pool->start();
  gate->close();
  ASSERT_TRUE(pool->submit(pooled(0)));
  gate->waitEntered(1);
  ASSERT_TRUE(pool->submit(pooled(1)));
  ASSERT_TRUE(pool->submit(pooled(2)));
  ASSERT_TRUE(pool->submit(pooled(3)));  // displaces frame 1
  EXPECT_EQ(storage->kept(), 1u);
  gate->release();
  out.waitEncoded(3);
  EXPECT_EQ(encodedSequences(), (std::vector<std::uint8_t>{0, 2, 3}));
  // Each worker lets go of its frame before it hands the JPEG on.
  EXPECT_EQ(storage->kept(), 4u);
}

TEST_F(PoolTest, SubmitBeforeStartAndAfterStopIsRefused) {
  auto pool = makePool(2);
  EXPECT_FALSE(pool->submit(frame(1)));
  pool->start();
  EXPECT_TRUE(pool->submit(frame(1)));
  out.waitEncoded(1);
  pool->stop();
  EXPECT_FALSE(pool->submit(frame(2)));
  pool->start();  // no restart
  EXPECT_FALSE(pool->submit(frame(3)));
  EXPECT_EQ(encodedSequences(), (std::vector<std::uint8_t>{1}));
}

TEST_F(PoolTest, LiveFrameDisplacesOldestQueuedLiveFrameAndItIsReported) {
  auto pool = makePool(2);
  pool->start();
  occupyWorker(*pool);
  EXPECT_TRUE(pool->submit(frame(1)));
  EXPECT_TRUE(pool->submit(frame(2)));
  EXPECT_TRUE(pool->submit(frame(3)));  // displaces 1
  EXPECT_TRUE(pool->submit(frame(4)));  // displaces 2
  gate->release();
  out.waitEncoded(3);
  EXPECT_EQ(encodedSequences(), (std::vector<std::uint8_t>{0, 3, 4}));
  std::lock_guard l(out.m);
  ASSERT_EQ(out.dropped.size(), 2u);
  for (auto& [corr, snap, why] : out.dropped) {
    EXPECT_EQ(corr, 0u);
    EXPECT_FALSE(snap);
  }
  EXPECT_EQ(pool->droppedCount(), 2u);
}

TEST_F(PoolTest, QueuedSnapshotIsNeverDisplacedByLiveFrames) {
  auto pool = makePool(1);
  pool->start();
  occupyWorker(*pool);
  EXPECT_TRUE(pool->submit(frame(1, 7)));
  EXPECT_FALSE(pool->submit(frame(2)));  // refused: the caller counts it
  gate->release();
  out.waitEncoded(2);
  std::lock_guard l(out.m);
  EXPECT_EQ(out.encoded[1], (std::pair<std::uint8_t, std::uint64_t>{1, 7}));
  EXPECT_TRUE(out.dropped.empty());
}

TEST_F(PoolTest, SnapshotTakesTheSlotOfAQueuedLiveFrameAtOnce) {
  auto pool = makePool(1);
  pool->start();
  occupyWorker(*pool);
  EXPECT_TRUE(pool->submit(frame(1)));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool->submit(frame(2, 9)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 25ms) << "no wait when a live frame can give way";
  gate->release();
  out.waitEncoded(2);
  std::lock_guard l(out.m);
  EXPECT_EQ(out.encoded[1].second, 9u);
  ASSERT_EQ(out.dropped.size(), 1u);
  EXPECT_EQ(std::get<0>(out.dropped[0]), 0u);
}

TEST_F(PoolTest, SnapshotFindingOnlySnapshotsIsRefusedAfterItsWait) {
  testing::LogCapture log("jpeg");
  auto pool = makePool(1);
  pool->start();
  occupyWorker(*pool);
  EXPECT_TRUE(pool->submit(frame(1, 5)));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool->submit(frame(2, 6)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
  EXPECT_TRUE(log.contains("warning snapshot rejected: encoder queue full"));
  gate->release();
}

TEST_F(PoolTest, WaitingSnapshotGetsRoomWhenAWorkerTakesAFrame) {
  auto pool = makePool(1);
  pool->setSnapshotWait(5s);
  pool->start();
  occupyWorker(*pool);
  EXPECT_TRUE(pool->submit(frame(1, 5)));
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    gate->release();
  });
  EXPECT_TRUE(pool->submit(frame(2, 6)));
  releaser.join();
  out.waitEncoded(3);
  EXPECT_EQ(encodedSequences(), (std::vector<std::uint8_t>{0, 1, 2}));
}

TEST_F(PoolTest, SnapshotsAndLiveFramesUseTheirOwnSettings) {
  auto pool = makePool(4);
  pool->start();
  ASSERT_TRUE(pool->submit(frame(1)));
  out.waitEncoded(1);
  pool->setLiveJpegQuality(33);
  pool->setLiveMaxDim(800);
  ASSERT_TRUE(pool->submit(frame(2, 4)));
  out.waitEncoded(2);
  ASSERT_TRUE(pool->submit(frame(3)));
  out.waitEncoded(3);
  std::lock_guard l(gate->m);
  ASSERT_EQ(gate->calls.size(), 3u);
  EXPECT_EQ(gate->calls[0].quality, 70);
  EXPECT_EQ(gate->calls[0].maxDim, 1280);
  EXPECT_EQ(gate->calls[1].quality, 95);
  EXPECT_EQ(gate->calls[1].maxDim, 640);
  EXPECT_EQ(gate->calls[2].quality, 33);
  EXPECT_EQ(gate->calls[2].maxDim, 800);
}

TEST_F(PoolTest, EncodeFailureIsLoggedAndReportedWithTheSnapshotsId) {
  testing::LogCapture log("jpeg");
  gate->failCorr = {11};
  auto pool = makePool(2);
  pool->start();
  ASSERT_TRUE(pool->submit(frame(1, 11)));
  ASSERT_TRUE(pool->submit(frame(2)));
  out.waitEncoded(1);
  pool->stop();
  EXPECT_TRUE(log.contains("warning encode failed (snap=true, corr=11)"));
  std::lock_guard l(out.m);
  ASSERT_EQ(out.dropped.size(), 1u);
  EXPECT_EQ(out.dropped[0], (std::tuple<std::uint64_t, bool, std::string>{11, true, "encode failed"}));
}

TEST_F(PoolTest, FramesLeftQueuedAtStopAreReported) {
  auto pool = makePool(3);
  pool->start();
  occupyWorker(*pool);
  ASSERT_TRUE(pool->submit(frame(1)));
  ASSERT_TRUE(pool->submit(frame(2, 21)));
  std::thread stopper([&] { pool->stop(); });
  std::this_thread::sleep_for(10ms);
  gate->release();
  stopper.join();
  std::lock_guard l(out.m);
  // Every frame is accounted for exactly once: encoded or dropped.
  EXPECT_EQ(out.encoded.size() + out.dropped.size(), 3u);
  for (auto& [corr, snap, why] : out.dropped) EXPECT_EQ(why, "encoder pool stopped");
}

TEST_F(PoolTest, NullEncoderFactoryEndsOnlyThatWorker) {
  testing::LogCapture log("jpeg");
  EncoderPoolOptions o;
  o.workers = 2;
  o.queueCapacity = 1;
  std::atomic<int> made{0};
  EncoderPool pool(o, [&]() -> std::unique_ptr<IJpegEncoder> {
    return made++ == 0 ? nullptr : std::make_unique<GatedEncoder>(gate);
  });
  std::atomic<int> encoded{0};
  pool.setOnEncoded([&](std::vector<std::uint8_t>, std::uint64_t, bool) { ++encoded; });
  pool.start();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.submit(frame(i, static_cast<std::uint64_t>(i + 1))));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (encoded.load() <= i && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(encoded.load(), 5);
  pool.stop();
  EXPECT_TRUE(log.contains("error encoder factory returned null; worker exiting"));
}

TEST(EncoderPoolStb, EncodesManyFramesAcrossWorkers) {
  EncoderPoolOptions o;
  o.workers = 3;
  o.queueCapacity = 64;
  o.liveMaxDim = 64;
  EncoderPool pool(o, makeStbJpegEncoder);
  std::mutex m;
  std::condition_variable cv;
  std::set<std::uint64_t> snapshots;
  int live = 0;
  pool.setOnEncoded([&](std::vector<std::uint8_t> jpeg, std::uint64_t corr, bool snap) {
    auto image = decodeImage(jpeg.data(), jpeg.size(), 3);
    std::lock_guard l(m);
    EXPECT_TRUE(image);
    if (image) {
      EXPECT_EQ(image->width, snap ? 100 : 64);
    }
    if (snap) {
      snapshots.insert(corr);
    } else {
      ++live;
    }
    cv.notify_all();
  });
  pool.start();
  for (std::uint64_t i = 0; i < 20; ++i)
    ASSERT_TRUE(pool.submit(solidFrame(100, 50, i % 4 == 0, 1, 2, 3, i % 4 == 0 ? i + 1 : 0)));
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return live + snapshots.size() == 20; }));
  EXPECT_EQ(snapshots, (std::set<std::uint64_t>{1, 5, 9, 13, 17}));
  l.unlock();
  pool.stop();
  EXPECT_EQ(pool.droppedCount(), 0u);
}

}  // namespace
}  // namespace qzbridge
