// What the simulated board's frames hold: effects with their parameters, the
// output formats, the frame marker, Bayer stills and the frame trailers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "color_format.h"
#include "simulator_fixture.h"

using namespace std::chrono_literals;

namespace {

using Pixel = std::array<int, 3>;

// The bitmap source of writeBitmap: bytes x, y and 7 at column x of row y.
Pixel source(int x, int y) { return {x & 0xFF, y & 0xFF, 7}; }
int clampByte(double v) { return static_cast<int>(std::min(255.0, std::max(0.0, v))); }

Pixel at(const std::vector<uint8_t>& frame, size_t offset, int width, int x, int y) {
  const uint8_t* p = &frame[offset + (static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

struct EffectCase {
  const char* name;
  std::vector<std::pair<int, std::vector<uint8_t>>> params;  // parameter id, bytes
  std::function<Pixel(int x, int y)> expect;
};

TEST_F(Simulator, EffectParametersShapeEveryPixel) {
  constexpr int W = 680, H = 512;
  writeBitmap(dir / "scene.bmp", W, H);
  Set("LiveImage", (dir / "scene.bmp").c_str());
  CCameraBoardQZSimulator board;  // QZ610
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  Neutral(board);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  const std::vector<uint8_t> initialWeights = {0x4C, 0, 0x96, 0, 0x1D, 0};
  auto grey = [](double v) {
    const int g = static_cast<int>(std::trunc(v));
    return Pixel{g, g, g};
  };
  // Sharpening compares each byte with the source byte of a neighbour: byte 0
  // and 2 one row down and one column back, byte 1 one row down and one on.
  auto sharpened = [&](int x, int y) {
    Pixel p = source(x, y);
    if (y == H - 1) return p;
    const long self = static_cast<long>(y) * W + x;
    const long back = self + W - 1, on = self + W + 1;
    const Pixel nb = source(static_cast<int>(back % W), static_cast<int>(back / W));
    const Pixel no = on < static_cast<long>(W) * H ? source(static_cast<int>(on % W), static_cast<int>(on / W)) : p;
    if (std::abs(p[0] - nb[0]) > 30) p[0] = std::min(p[0] + 40, 255);
    if (std::abs(p[1] - no[1]) > 30) p[1] = std::min(p[1] + 40, 255);
    if (std::abs(p[2] - nb[2]) > 30) p[2] = std::min(p[2] + 40, 255);
    return p;
  };
  const EffectCase cases[] = {
      {"neutral", {}, [](int x, int y) { return source(x, y); }},
      {"brightness 2 adds 40", {{19, {2}}},
       [](int x, int y) {
         const Pixel s = source(x, y);
         return Pixel{clampByte(s[0] + 40), clampByte(s[1] + 40), 47};
       }},
      // Black levels 16, 32, 48 are for bytes 2, 1, 0.
      {"black levels", {{44, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}}},
       [](int x, int y) {
         const Pixel s = source(x, y);
         return Pixel{clampByte(s[0] - 48), clampByte(s[1] - 32), 0};
       }},
      // Gains 2, 1, 1.5 are for bytes 2, 1, 0.
      {"white gains", {{37, {0x00, 0x02, 0x00, 0x01, 0x40, 0x01}}},
       [](int x, int y) {
         const Pixel s = source(x, y);
         return Pixel{clampByte(s[0] * 1.5), s[1], 14};
       }},
      // The first weight (0x4C / 256) is red's, the last (0x1D / 256) blue's.
      {"mode 5 weights", {{73, {5}}, {117, initialWeights}},
       [&](int x, int y) {
         const Pixel s = source(x, y);
         return grey(std::min(s[2] * (0x4C / 256.0) + s[1] * (0x96 / 256.0) + s[0] * (0x1D / 256.0), 255.0));
       }},
      {"mode 1 grey", {{73, {1}}},
       [&](int x, int y) {
         const Pixel s = source(x, y);
         return grey(s[2] * 0.299 + s[1] * 0.587 + s[0] * 0.114);
       }},
      {"sharpness 0x20", {{54, {0x20}}}, sharpened},
  };
  std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
  for (const auto& c : cases) {
    // Every case starts from the neutral settings.
    ASSERT_EQ(Param(board, 19, {0}), MAL_OK);
    ASSERT_EQ(Param(board, 44, std::vector<uint8_t>(6, 0)), MAL_OK);
    ASSERT_EQ(Param(board, 37, {0, 1, 0, 1, 0, 1}), MAL_OK);
    ASSERT_EQ(Param(board, 73, {0}), MAL_OK);
    ASSERT_EQ(Param(board, 54, {0x10}), MAL_OK);
    for (const auto& [id, bytes] : c.params) ASSERT_EQ(Param(board, id, bytes), MAL_OK) << c.name;
    Live(board, calls, frame);
    for (int y : {0, 100, 255, 510, 511})
      for (int x : {0, 1, 200, 256, 300, 679})
        ASSERT_EQ(at(frame, 0, W, x, y), c.expect(x, y)) << c.name << " at " << x << "," << y;
  }
  // The OB setting adds a sixteenth of its value.
  Set("OB", "160");
  for (int i = 0; i < 300 && board.RegisterByte(0x0509, 0) != 160; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(board.RegisterByte(0x0509, 0), 160);
  Live(board, calls, frame);
  EXPECT_EQ(at(frame, 0, W, 300, 100), (Pixel{44 + 10, 100 + 10, 17}));
  EXPECT_EQ(board.Exit(), MAL_OK);
}

struct FormatCase {
  bool live;
  uint8_t type, depth;  // registers 0x0602 and 0x0603, or 0x0702 and 0x0703
  int bytes;            // per pixel in the destination
  std::function<uint32_t(const Pixel&)> encode;
  uint32_t mask = 0xFFFFFFFF;  // the bytes compared
};

TEST_F(Simulator, OutputFormatsOfLiveFramesAndStills) {
  constexpr int W = 680, H = 512;
  writeBitmap(dir / "scene.bmp", W, H);
  Set("LiveImage", (dir / "scene.bmp").c_str());
  Set("StillImage", (dir / "scene.bmp").c_str());
  Set("Board", "QZ620");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  Neutral(board);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  auto pack30 = [](const Pixel& p) {
    return static_cast<uint32_t>(p[0] * 4) | static_cast<uint32_t>(p[1] * 4) << 10 |
           static_cast<uint32_t>(p[2] * 4) << 20;
  };
  // Live types 1 and 5 also turn the picture grey (effect modes 1 and 5).
  auto grey601 = [](const Pixel& p) {
    return static_cast<uint32_t>(std::trunc(p[2] * 0.299 + p[1] * 0.587 + p[0] * 0.114));
  };
  auto grey5 = [](const Pixel& p) {
    return static_cast<uint32_t>(std::trunc(p[2] * (0x4C / 256.0) + p[1] * (0x96 / 256.0) + p[0] * (0x1D / 256.0)));
  };
  const FormatCase cases[] = {
      {true, 0, 0, 4, [](const Pixel& p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }, 0xFFFFFF},
      {true, 0, 1, 4, pack30},
      {true, 1, 0, 1, grey601},
      {true, 1, 1, 2, [&](const Pixel& p) { return grey601(p) * 4; }},
      {true, 5, 0, 1, grey5},
      {false, 0, 1, 4, pack30},
      {false, 1, 0, 1, [](const Pixel& p) { return static_cast<uint32_t>(p[0]); }},
      {false, 5, 1, 2, [](const Pixel& p) { return static_cast<uint32_t>(p[0] * 4); }},
  };
  std::vector<uint8_t> frame(static_cast<size_t>(W) * H * 4);
  for (const auto& c : cases) {
    const int typeRow = c.live ? 73 : 83, depthRow = c.live ? 74 : 84;  // 0x0602/0x0603, 0x0702/0x0703
    ASSERT_EQ(Param(board, 73, {0}), MAL_OK);
    ASSERT_EQ(Param(board, typeRow, {c.type}), MAL_OK);
    ASSERT_EQ(Param(board, depthRow, {c.depth}), MAL_OK);
    std::fill(frame.begin(), frame.end(), uint8_t{0xEE});
    if (c.live) {
      Live(board, calls, frame);
    } else {
      Still(board, calls, frame);
    }
    const std::string name = std::string(c.live ? "live" : "still") + " type " + std::to_string(c.type) +
                             " depth " + std::to_string(c.depth);
    for (int y : {0, 77, 511})
      for (int x : {0, 123, 679}) {
        const size_t i = static_cast<size_t>(y) * W + x;
        uint32_t got = 0;
        std::memcpy(&got, &frame[i * c.bytes], static_cast<size_t>(c.bytes));
        ASSERT_EQ(got & c.mask, c.encode(source(x, y))) << name << " at " << x << "," << y;
      }
    // A still is formatted aside: nothing is written past its picture.
    if (!c.live && c.bytes < 4) {
      EXPECT_EQ(frame[static_cast<size_t>(W) * H * c.bytes], 0xEE) << name;
    }
  }
  EXPECT_EQ(board.Exit(), MAL_OK);
}

struct YuvCase {
  const char* board;
  int width, height;
  size_t header, trailer;
};

TEST_F(Simulator, YuvLiveFramesLandInTheDestinationAtEveryLiveMode) {
  const YuvCase cases[] = {{"QZ620", 680, 512, 0, 0}, {"QZ640", 1600, 1200, 4096, 8192}};
  for (const auto& c : cases) {
    writeBitmap(dir / "scene.bmp", c.width, c.height);
    Set("LiveImage", (dir / "scene.bmp").c_str());
    Set("Board", c.board);
    CCameraBoardQZSimulator board;
    ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
    Neutral(board);
    CallRecorder calls;
    board.RegisterCallback(&CallRecorder::First, &calls);
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    std::vector<uint8_t> rgb(c.header + pixels * 4 + c.trailer), yuv(rgb.size(), 0xEE);
    ASSERT_EQ(Param(board, 73, {0}), MAL_OK);
    Live(board, calls, rgb);
    ASSERT_EQ(Param(board, 73, {4}), MAL_OK);  // register 0x0600 stays 0
    Live(board, calls, yuv);
    std::vector<uint8_t> expected(pixels * 2);
    boardlayer::rgb32ToYuv422Signed(rgb.data() + c.header, c.width, c.height, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), yuv.begin() + static_cast<long>(c.header))) << c.board;
    if (c.trailer) {
      // The trailer follows the two-byte pixels.
      EXPECT_EQ(std::string(yuv.begin() + static_cast<long>(c.header + pixels * 2),
                            yuv.begin() + static_cast<long>(c.header + pixels * 2 + 4)),
                "TOOF");
    }
    EXPECT_EQ(board.Exit(), MAL_OK);
  }
}

TEST_F(Simulator, QZ620LineStepTwoFramesCarryTheFrameMarkerOnTheirMarkedFrames) {
  Set("Board", "QZ620");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  ASSERT_EQ(Param(board, 71, {1}), MAL_OK);   // 0x0600: line step 2 ...
  ASSERT_EQ(Param(board, 73, {0}), MAL_OK);   // ... with 0x0602 = 0: 1360 x 512
  ASSERT_EQ(Param(board, 113, {2}), MAL_OK);  // 0x0F08: frame marker on
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  constexpr int W = 1360;
  std::vector<uint8_t> first(static_cast<size_t>(W) * 512 * 4), second(first.size());
  Live(board, calls, first);
  Live(board, calls, second);
  // Scale 8: the bar from x 120 and row 95 x 8 - 512, white lines at x 183 + 64 k.
  auto marked = [&](const std::vector<uint8_t>& f) {
    const uint8_t* line = &f[(static_cast<size_t>(250) * W + 183) * 4];
    const uint8_t* bar = &f[(static_cast<size_t>(250) * W + 130) * 4];
    return line[0] == 255 && line[1] == 255 && line[2] == 255 && line[3] == 0 && bar[0] == 0 && bar[1] == 0 &&
           bar[2] == 0 && bar[3] == 0;
  };
  EXPECT_EQ(first[3], 128);  // every second frame, starting with the first, is marked in byte 3
  EXPECT_TRUE(marked(first));
  EXPECT_EQ(marked(second), second[3] == 128);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, BayerStillsOfTheMonochromeModelAreWholeFourBytePixels) {
  Set("Board", "QZ470BW");
  Set("StillImage_Bayer", "0");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  ASSERT_EQ(Param(board, 106, {1}), MAL_OK);  // 0x0F01 = 1: two Bayer parts of 1434 x 525
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  constexpr int W = 1434, H = 525;
  constexpr long S = 4L * W;  // bytes per row
  std::vector<uint8_t> frame(static_cast<size_t>(S) * H, 0xEE);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  ASSERT_EQ(board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size())), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(18)), MAL_OK);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 1));
  // Pattern 0 in Bayer form: byte i of row j is P + i H + j + i j / 2 for i up to 4 W - 2.
  for (long j : {0L, 262L, 524L}) {
    const uint8_t first = frame[static_cast<size_t>(j * S)];
    long bad = 0;
    for (long i = 0; i <= S - 2; ++i)
      if (static_cast<uint8_t>(frame[static_cast<size_t>(j * S + i)] - first) != static_cast<uint8_t>(i * H + (i * j) / 2))
        ++bad;
    EXPECT_EQ(bad, 0) << "row " << j;
  }
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(17)), MAL_OK);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, CifThreeTrailerCarriesTheLargestFocusByte) {
  Set("Board", "QZ640");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  ASSERT_EQ(Param(board, 49, {10, 200, 30}), MAL_OK);  // register 0x0402
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  const size_t pixels = 1600 * 1200;
  std::vector<uint8_t> frame(4096 + pixels * 4 + 8192);
  Live(board, calls, frame);
  uint64_t largest = 0;
  std::memcpy(&largest, &frame[4096 + pixels * 4 + 128], 8);
  EXPECT_EQ(largest, 200ull * 4294967295ull / 255);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace
