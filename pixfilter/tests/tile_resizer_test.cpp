// CTileResizer: the band cut, the source rows of each band, the zoom chosen.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixkern/resizer.h"
#include "platform/parallel.h"
#include "tensa/control.h"

namespace {

using Bands = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct Image {
  Image(unsigned width, unsigned height, unsigned channels, unsigned bytes, unsigned padding = 0)
      : stride(width * channels * bytes + padding), pixels(std::size_t{stride} * height) {
    frame = {pixels.data(), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
             static_cast<std::uint16_t>(stride), static_cast<std::uint16_t>(channels),
             static_cast<std::uint16_t>(bytes)};
  }
  void Fill(std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
  }
  unsigned stride;
  std::vector<std::uint8_t> pixels;
  _FRAME_BUFFER frame;
};

TEST(TileResizer, CutsTheDestinationIntoBands) {
  struct Case {
    unsigned height, bands;
    Bands expected;
  } cases[] = {
      {10, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 4}}},
      {3, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 3}}},  // fewer rows than bands: all to the last
      {7, 1, {{0, 7}}},
      {8, 0, {{0, 8}}},                // no bands asked: one
      {40, 17, Bands(16, {2, 2})},     // more than the registers: 16
  };
  for (const auto& c : cases) {
    Image source(c.height, c.height, 1, 1), destination(c.height, c.height, 1, 1);
    CTileResizer resizer;
    resizer.Init(source.frame, destination.frame, c.bands);
    Bands expected = c.expected;
    if (c.bands == 17) {
      for (unsigned i = 0; i < 16; ++i) expected[i] = {i * 2, 2};
      expected[15] = {30, 10};
    }
    EXPECT_EQ(resizer.Bands(), expected) << c.height << " rows in " << c.bands;
  }
}

TEST(TileResizer, FirstSourceRowIsRoundedHalfUp) {
  struct Case {
    unsigned sourceSize, destinationSize, bands;
    double scale;
    std::uint32_t first, firstSource;
  } cases[] = {
      {10, 20, 6, 2.0, 3, 2},
      {40, 20, 4, 0.5, 5, 10},
      {10, 30, 7, 3.0, 4, 1},
  };
  for (const auto& c : cases) {
    Image source(c.sourceSize, c.sourceSize, 1, 2), destination(c.destinationSize, c.destinationSize, 1, 2);
    CTileResizer resizer;
    resizer.Init(source.frame, destination.frame, c.bands);
    EXPECT_DOUBLE_EQ(resizer.Scale(), c.scale);
    ASSERT_EQ(resizer.Bands()[1].first, c.first);
    EXPECT_EQ(resizer.SourceRows(1).first, c.firstSource) << "scale " << c.scale;
  }
}

TEST(TileResizer, OneFactorServesBothAxes) {
  Image source(2000, 1000, 1, 1), destination(500, 500, 1, 1);
  CTileResizer resizer;
  resizer.Init(source.frame, destination.frame, 1);
  EXPECT_DOUBLE_EQ(resizer.Scale(), 0.5);

  Image wide(100, 100, 1, 1), small(30, 20, 1, 1);
  resizer.Init(wide.frame, small.frame, 1);
  // One band reads ceil(20 / 0.3) rows from row 0.
  EXPECT_EQ(resizer.SourceRows(0), std::make_pair(0u, 67u));
}

TEST(TileResizer, LastBandReadsNoRowPastTheSource) {
  // Source height 5 into 8 at scale 1.6: the last band starts at source row 3
  // and would read rows 3 to 5; the source ends at row 4.
  Image source(5, 5, 1, 2), destination(8, 8, 1, 2);
  CTileResizer resizer;
  resizer.Init(source.frame, destination.frame, 3);
  ASSERT_EQ(resizer.Bands(), (Bands{{0, 2}, {2, 2}, {4, 4}}));
  EXPECT_EQ(resizer.SourceRows(2), std::make_pair(3u, 2u));
  // Exactly sized buffers: the sanitizer sees any read past the last row.
  std::vector<std::uint16_t> in(25, 1000), out(64, 0);
  _FRAME_BUFFER s{reinterpret_cast<std::uint8_t*>(in.data()), 5, 5, 10, 1, 2};
  _FRAME_BUFFER d{reinterpret_cast<std::uint8_t*>(out.data()), 8, 8, 16, 1, 2};
  resizer.Init(s, d, 3);
  for (unsigned b = 0; b < 3; ++b) resizer(b);
  EXPECT_EQ(out, std::vector<std::uint16_t>(64, 1000));
}

TEST(TileResizer, EmptyImagesLeaveEveryBandIdle) {
  Image empty(0, 0, 1, 1), destination(8, 8, 1, 1);
  destination.Fill(3);
  const auto before = destination.pixels;
  CTileResizer resizer;
  resizer.Init(empty.frame, destination.frame, 4);
  EXPECT_EQ(resizer.Bands(), Bands(4, {0, 0}));
  for (unsigned b = 0; b < 5; ++b) resizer(b);  // index 4 is outside the table
  EXPECT_EQ(destination.pixels, before);
}

TEST(TileResizer, EqualSizesCopy) {
  Image source(37, 23, 3, 2, 6), destination(37, 23, 3, 2, 10);
  source.Fill(1);
  CTileResizer resizer;
  resizer.Init(source.frame, destination.frame, 4);
  for (unsigned b = 0; b < 4; ++b) resizer(b);
  for (unsigned y = 0; y < 23; ++y)
    EXPECT_EQ(0, std::memcmp(&source.pixels[y * source.stride], &destination.pixels[y * destination.stride], 37 * 6))
        << "row " << y;
}

TEST(TileResizer, ZoomFollowsTheSourceFormat) {
  struct Case {
    unsigned channels, bytes;
    const char* zoom;
  } cases[] = {{3, 2, "zoom_3_16u"}, {1, 1, "zoom_8u"}, {1, 2, "zoom_16u"}, {3, 1, "zoom_3_8u"}, {4, 3, "zoom_8u"}};
  for (const auto& c : cases) {
    Image source(16, 16, c.channels, c.bytes), destination(8, 8, c.channels, c.bytes);
    CTileResizer resizer;
    resizer.Init(source.frame, destination.frame, 1);
    tensa::control::logCalls(true);
    resizer(0);
    const auto calls = tensa::control::calls();
    tensa::control::logCalls(false);
    EXPECT_EQ(calls, std::vector<std::string>{c.zoom}) << c.channels << " x " << c.bytes;
  }
}

TEST(TileResizer, ParallelBandsEqualBandsInSequence) {
  Image source(200, 150, 3, 2, 4), sequential(90, 70, 3, 2), parallel(90, 70, 3, 2);
  source.Fill(7);
  CTileResizer resizer;
  resizer.Init(source.frame, sequential.frame, 8);
  for (unsigned b = 0; b < 8; ++b) resizer(b);
  resizer.Init(source.frame, parallel.frame, 8);
  platform::parallelFor(8, [&resizer](std::uint32_t b) { resizer(b); });
  EXPECT_EQ(sequential.pixels, parallel.pixels);
  // A constant image stays constant at any scale.
  std::vector<std::uint16_t> flat(200 * 150 * 3, 4000);
  _FRAME_BUFFER s{reinterpret_cast<std::uint8_t*>(flat.data()), 200, 150, 1200, 3, 2};
  resizer.Init(s, parallel.frame, 8);
  platform::parallelFor(8, [&resizer](std::uint32_t b) { resizer(b); });
  const auto* out = reinterpret_cast<const std::uint16_t*>(parallel.pixels.data());
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 90 * 70 * 3), std::vector<std::uint16_t>(90 * 70 * 3, 4000));
}

// 8-bit frames take the zoom's vector rows where the processor has them; the
// same samples as 16-bit frames take its plain loop. Both give the same values
// to the bit: odd sizes, one and three channels, padded strides, scales down
// and up, one band and several, and nothing written into a row's padding.
TEST(TileResizer, ByteFramesEqualTheirWordFormsAtAnyScale) {
  struct Size {
    unsigned width, height;
  };
  const Size sources[] = {{1, 1}, {7, 5}, {31, 9}, {97, 41}, {613, 37}};
  const double factors[] = {0.1, 0.2, 0.39, 0.5, 0.77, 1.0, 1.6, 3.0};
  std::mt19937 rng(21);
  for (const unsigned channels : {1u, 3u}) {
    for (const Size& size : sources) {
      for (const double factor : factors) {
        const auto dw = static_cast<unsigned>(size.width * factor) + 1;
        const auto dh = static_cast<unsigned>(size.height * factor) + 1;
        Image bytes(size.width, size.height, channels, 1, 5);
        bytes.Fill(rng());
        // The same samples widened to words, with the same padding in samples.
        Image words(size.width, size.height, channels, 2, 10);
        for (unsigned y = 0; y < size.height; ++y)
          for (unsigned i = 0; i < size.width * channels; ++i) {
            const std::uint16_t v = bytes.pixels[y * bytes.stride + i];
            std::memcpy(&words.pixels[y * words.stride + 2 * i], &v, 2);
          }
        for (const unsigned bands : {1u, 3u}) {
          Image outBytes(dw, dh, channels, 1, 7), outWords(dw, dh, channels, 2, 14);
          std::fill(outBytes.pixels.begin(), outBytes.pixels.end(), std::uint8_t{0xEE});
          std::fill(outWords.pixels.begin(), outWords.pixels.end(), std::uint8_t{0xEE});
          CTileResizer byteResizer, wordResizer;
          byteResizer.Init(bytes.frame, outBytes.frame, bands);
          wordResizer.Init(words.frame, outWords.frame, bands);
          for (unsigned b = 0; b < bands; ++b) {
            byteResizer(b);
            wordResizer(b);
          }
          int off = 0;
          for (unsigned y = 0; y < dh; ++y)
            for (unsigned i = 0; i < outBytes.stride; ++i) {
              std::uint16_t want = 0xEEEE;
              if (i < dw * channels) std::memcpy(&want, &outWords.pixels[y * outWords.stride + 2 * i], 2);
              // A row that no band writes keeps its fill in both.
              if (want == 0xEEEE) want = 0xEE;
              const std::uint16_t got = outBytes.pixels[y * outBytes.stride + i];
              off += got != want;
            }
          EXPECT_EQ(off, 0) << channels << " channels, " << size.width << " x " << size.height << " to " << dw
                            << " x " << dh << ", " << bands << " bands";
        }
      }
    }
  }
}

}  // namespace
