// The pyramid of one strip and the detail noise reduction of a level, on
// small fixtures whose results are worked out by hand or by plain loops here.
#include <random>

#include "nr_types.h"
#include "qel_parallel.h"
#include "qel_test_support.h"

using namespace qel;
using namespace qel::lorvan;

namespace {

// Every stage and channel: kernels of unit gain, detail passed unchanged.
NrDc7Param passThrough(int stages, int kernel) {
  NrDc7Param p = zeroParam();
  p.cStageNum = static_cast<std::uint8_t>(stages);
  for (int s = 0; s < kMaxStages; ++s) {
    p.cKerSize[s] = static_cast<std::uint8_t>(kernel);
    const std::int16_t k3[6] = {4, 2, 1, 0, 0, 0}, k5[6] = {36, 24, 16, 6, 4, 1};
    for (int k = 0; k < 6; ++k) p.cCffy[s][k] = p.cCffc[s][k] = kernel == 3 ? k3[k] : k5[k];
    p.sOrGainY[s] = p.sOrGainCb[s] = p.sOrGainCr[s] = 64;
  }
  return p;
}

std::vector<std::int16_t> randomYCbCr(int w, int h, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> luma(0, 16383), chroma(-8192, 8191);
  std::vector<std::int16_t> v(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < v.size(); i += 3) {
    v[i] = static_cast<std::int16_t>(luma(gen));
    v[i + 1] = static_cast<std::int16_t>(chroma(gen));
    v[i + 2] = static_cast<std::int16_t>(chroma(gen));
  }
  return v;
}

struct StripRun {
  bool ok = false;
  std::vector<std::int16_t> out;
  LogList messages;
};

StripRun runStrip(std::vector<std::int16_t>& in, int w, int h, NrDc7Param& p) {
  StripRun r;
  r.out.assign(in.size(), -1);
  NrImageDesc input;
  input.width = w;
  input.height = h;
  input.channels = 3;
  input.bits = 14;
  input.colorType = 1;
  input.samples = in.data();
  NrImageDesc output;
  output.samples = r.out.data();
  CNrDc7Engine engine;
  engine.messages = &r.messages;
  r.ok = NoiseReductionDc7(&engine, &input, &p, &output);
  return r;
}

class LorvanPyramid : public qeltest::LiveObjects {};

TEST_F(LorvanPyramid, BorderedAndLevelSizes) {
  {
    auto p = passThrough(2, 3);
    auto in = randomYCbCr(100, 80, 1);
    ASSERT_TRUE(runStrip(in, 100, 80, p).ok);
    EXPECT_EQ(p.levelW[0], 107);
    EXPECT_EQ(p.levelH[0], 87);
    EXPECT_EQ(p.levelW[1], 53);
    EXPECT_EQ(p.levelH[1], 43);
    EXPECT_EQ(p.levelW[2], 51);
    EXPECT_EQ(p.levelH[2], 41);
    EXPECT_EQ(p.resultW[0], 101);
    EXPECT_EQ(p.resultH[0], 81);
    EXPECT_EQ(borderedSize(100, p), 107);
    EXPECT_EQ(borderedSize(32760, p), 32767) << "the largest the record holds";
  }
  {
    auto p = passThrough(3, 5);
    auto in = randomYCbCr(100, 40, 2);
    ASSERT_TRUE(runStrip(in, 100, 40, p).ok);
    EXPECT_EQ(p.levelW[0], 129);
    EXPECT_EQ(p.levelW[1], 63);
    EXPECT_EQ(p.levelW[2], 30);
    EXPECT_EQ(p.levelW[3], 26);
    EXPECT_EQ(p.resultW[0], 101);
  }
}

// With the detail passed unchanged at every level the pyramid rebuilds its
// input exactly, whatever the thread count.
TEST_F(LorvanPyramid, PassThroughRebuildsTheInput) {
  const struct {
    int stages, kernel, w, h;
  } cases[] = {{2, 3, 37, 21}, {3, 5, 64, 30}, {3, 3, 9, 2}, {2, 5, 2, 17}};
  for (const auto& c : cases) {
    for (int threads : {1, 3}) {
      setParallelThreads(threads);
      auto p = passThrough(c.stages, c.kernel);
      auto in = randomYCbCr(c.w, c.h, 7);
      const StripRun r = runStrip(in, c.w, c.h, p);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.out, in) << c.stages << " stages of " << c.kernel << ", " << c.w << "x" << c.h;
    }
  }
  setParallelThreads(0);
}

TEST_F(LorvanPyramid, OneStageKeepsLumaDetailAndLowPassedChroma) {
  auto p = passThrough(1, 3);
  const int w = 12, h = 9;
  auto in = randomYCbCr(w, h, 3);
  const StripRun r = runStrip(in, w, h, p);
  ASSERT_TRUE(r.ok);
  auto at = [&](int y, int x, int c) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return int(in[(std::size_t(y) * w + x) * 3 + c]);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(r.out[(std::size_t(y) * w + x) * 3], at(y, x, 0));
      for (int c = 1; c < 3; ++c) {
        const int orth = at(y - 1, x, c) + at(y + 1, x, c) + at(y, x - 1, c) + at(y, x + 1, c);
        const int diag = at(y - 1, x - 1, c) + at(y - 1, x + 1, c) + at(y + 1, x - 1, c) + at(y + 1, x + 1, c);
        EXPECT_EQ(r.out[(std::size_t(y) * w + x) * 3 + c], (4 * at(y, x, c) + 2 * orth + diag + 8) >> 4);
      }
    }
}

TEST_F(LorvanPyramid, RefusalsAppendTheirLines) {
  auto p = passThrough(2, 3);
  auto in = randomYCbCr(4, 4, 4);
  p.cStageNum = 4;
  StripRun r = runStrip(in, 4, 4, p);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_NE(r.messages[0].find(L"#cStageNum#"), std::wstring::npos);
  EXPECT_NE(r.messages[1].find(L"NoiseReductionDc7: NrDc7Param is NULL or invalid."), std::wstring::npos);

  p = passThrough(2, 3);
  auto wide = randomYCbCr(32764, 1, 5);
  r = runStrip(wide, 32764, 1, p);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.messages.back().find(L"input size is invalid. (32764,1)"), std::wstring::npos);

  p = passThrough(2, 3);
  EXPECT_FALSE(CpyBndry(nullptr, in.data(), in.data(), 1, 1, 1, 1, 0, 4));
  CNrDc7Engine engine;
  LogList list;
  engine.messages = &list;
  EXPECT_FALSE(Lpf1Down(&engine, in.data(), in.data(), 7, &p));
  EXPECT_FALSE(UpLpf2Add(&engine, in.data(), in.data(), in.data(), 7, 0, &p));
  EXPECT_FALSE(Crop(&engine, in.data(), in.data(), 3, 3, 4, 4));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(list[0].find(L"Lpf1Down: input stage is invalid. (7)"), std::wstring::npos);
  EXPECT_NE(list[1].find(L"UpLpf2Add: input bit is invalid. (7)"), std::wstring::npos);
  EXPECT_NE(list[2].find(L"Crop: input size is invalid. (4,4)"), std::wstring::npos);
  p.cKerSize[0] = 4;
  EXPECT_FALSE(Lpf1Down(&engine, in.data(), in.data(), 0, &p));
  EXPECT_EQ(list.size(), 3u) << "a bad kernel size adds no line";
}

// One result pixel of level `stage`: A is (2r+1)^2 around the centre, C (2c+1)^2.
struct DetailFixture {
  NrDc7Param p = zeroParam();
  int aSize, cSize;
  std::vector<std::int16_t> a, c;
  std::int16_t result[3] = {-1, -1, -1};

  DetailFixture(int stages, int stage) {
    p.cStageNum = static_cast<std::uint8_t>(stages);
    for (int s = 0; s <= stages; ++s) p.borderOffset[s] = static_cast<std::uint16_t>((1 << s) - 1);
    const int dA = (p.borderOffset[stages] - p.borderOffset[stage]) >> stage;
    const int dC = (p.borderOffset[stages] - p.borderOffset[stage + 1]) >> stage;
    aSize = 2 * dA + 1 + 4;
    cSize = 2 * dC + 1 + 4;
    a.assign(std::size_t(aSize) * aSize * 3, 0);
    c.assign(std::size_t(cSize) * cSize * 3, 0);
    p.levelW[stage] = static_cast<std::int16_t>(aSize);
    p.upW[stage] = static_cast<std::int16_t>(cSize);
    p.resultW[stage] = p.resultH[stage] = 1;
    offsetA = dA;
    offsetC = dC;
    this->stage = stage;
  }
  void fill(int channel, int aValue, int cValue) {
    for (std::size_t i = channel; i < a.size(); i += 3) a[i] = static_cast<std::int16_t>(aValue);
    for (std::size_t i = channel; i < c.size(); i += 3) c[i] = static_cast<std::int16_t>(cValue);
  }
  // Pixel of A relative to the result's centre.
  std::int16_t& A(int dy, int dx, int channel) {
    return a[(std::size_t(offsetA + 2 + dy) * aSize + offsetA + 2 + dx) * 3 + channel];
  }
  bool run() {
    CNrDc7Engine engine;
    return NrdDc7(&engine, result, a.data() + (std::size_t(2) * aSize + 2) * 3 - (0),
                  c.data() + (std::size_t(2) * cSize + 2) * 3, 14, stage, &p);
  }
  int offsetA = 0, offsetC = 0, stage = 0;
};

TEST_F(LorvanPyramid, LastStageCoringByHand) {
  const struct {
    int aY, cY, orGain, nrGain, knot1, expected;
  } cases[] = {
      // N = 100 (flat model, gain 16); T = ((100*255 >> 7) * 1024 + 512) >> 10 = 199.
      {1000, 700, 0, 64, 100, 101},
      {1000, 1150, 0, 64, 100, 0},
      {1000, 700, 32, 64, 100, 251},
      {1000, 700, 64, 0, 100, 300},
      // Knots 0 -> 64 over the first segment: N = (1000 * 64 + 1024) >> 11 = 31; T = 61.
      {1000, 700, 0, 64, 64, 239},
  };
  for (const auto& k : cases) {
    DetailFixture f(1, 0);
    f.fill(0, k.aY, k.cY);
    f.fill(1, 10, 0);
    for (int j = 0; j < kKnots; ++j) f.p.sNrMdlY[0][j] = static_cast<std::uint16_t>(j == 0 && k.knot1 == 64 ? 0 : k.knot1);
    f.p.sNrLvlGainY[0] = 16;
    f.p.sCrThY[0] = 16;
    f.p.sOrGainY[0] = f.p.sOrGainCb[0] = static_cast<std::uint16_t>(k.orGain);
    f.p.sNrGainY[0] = static_cast<std::uint16_t>(k.nrGain);
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.result[0], k.expected) << k.aY << " " << k.cY << " " << k.orGain;
    EXPECT_EQ(f.result[1], 0) << "one stage: no chroma detail";
    EXPECT_EQ(f.result[2], 0);
  }
}

TEST_F(LorvanPyramid, DirectionalSmoothingByHand) {
  // Stage 0 of two: luma goes through the directional path. A is 4000 with
  // 4400 on the centre pixel (a point) or on the centre column (a line); C is 4000.
  const struct {
    bool line;
    int crTh, smtSlope, orGain, nrGain, expected;
  } cases[] = {
      {false, 0, 0, 0, 64, 2},     // point: no direction wins, mean 0, sd = 400 - 398
      {true, 0, 0, 0, 64, 400},    // line: the vertical direction keeps it
      {true, 0, 0, 64, 0, 400},    // raw detail
      {true, 16, 0, 0, 64, 201},   // flat-area coring: T = 199
      {true, 16, 1, 0, 64, 208},   // edge strength 8 lowers the factor to 247: T = 192
  };
  for (const auto& k : cases) {
    DetailFixture f(2, 0);
    f.fill(0, 4000, 4000);
    f.fill(1, 100, 50);
    f.fill(2, -100, -50);
    if (k.line)
      for (int dy = -2 - f.offsetA; dy <= 2 + f.offsetA; ++dy) f.A(dy, 0, 0) = 4400;
    else
      f.A(0, 0, 0) = 4400;
    for (int j = 0; j < kKnots; ++j) f.p.sNrMdlY[0][j] = 100;
    f.p.sNrLvlGainY[0] = 16;
    f.p.cCsFlgY[0] = 1;
    f.p.sCrThY[0] = static_cast<std::uint16_t>(k.crTh);
    f.p.sSmtSlopeY[0] = static_cast<std::uint16_t>(k.smtSlope);
    f.p.sOrGainY[0] = static_cast<std::uint16_t>(k.orGain);
    f.p.sNrGainY[0] = static_cast<std::uint16_t>(k.nrGain);
    f.p.sOrGainCb[0] = f.p.sOrGainCr[0] = 64;
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.result[0], k.expected) << (k.line ? "line " : "point ") << k.crTh << " " << k.smtSlope;
    EXPECT_EQ(f.result[1], 50) << "stage 0 chroma: the last-stage rule";
    EXPECT_EQ(f.result[2], -50);
  }
}

TEST_F(LorvanPyramid, FlatAreaKeepsItsDetail) {
  for (int csFlg : {0, 1}) {
    DetailFixture f(3, 1);
    f.fill(0, 5000, 4000);
    f.fill(1, 300, 100);
    f.fill(2, -300, -100);
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < kKnots; ++j) (c == 0 ? f.p.sNrMdlY : c == 1 ? f.p.sNrMdlCb : f.p.sNrMdlCr)[1][j] = 40;
    f.p.sNrLvlGainY[1] = f.p.sNrLvlGainCb[1] = f.p.sNrLvlGainCr[1] = 16;
    f.p.cCsFlgY[1] = f.p.cCsFlgCb[1] = f.p.cCsFlgCr[1] = static_cast<std::uint8_t>(csFlg);
    f.p.sCoefMaxY[1] = f.p.sCoefMaxCb[1] = f.p.sCoefMaxCr[1] = 200;
    f.p.sNrGainY[1] = f.p.sNrGainCb[1] = f.p.sNrGainCr[1] = 64;
    f.p.cAdpcMode = 2;
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.result[0], 1000);
    EXPECT_EQ(f.result[1], 200);
    EXPECT_EQ(f.result[2], -200);
  }
}

TEST_F(LorvanPyramid, BrightnessOutsideTheModelIsClamped) {
  // A luma far below zero (not produced by converted input) indexes past the
  // table without the clamp.
  DetailFixture f(1, 0);
  f.fill(0, -20000, 0);
  for (int j = 0; j < kKnots; ++j) f.p.sNrMdlY[0][j] = 100;
  f.p.sNrLvlGainY[0] = 16;
  f.p.sOrGainY[0] = 64;
  ASSERT_TRUE(f.run());
  EXPECT_EQ(f.result[0], -16384);
}

}  // namespace
