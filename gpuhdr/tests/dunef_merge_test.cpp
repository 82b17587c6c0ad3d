// Exposure-bracket merge of the processor table, through the exports.
#include <cmath>
#include <limits>

#include "hdr_session.h"

using namespace hdrtest;

namespace {

const HDR_Range kFalling{1.0, 0.0};
const HDR_Range kDefaultRange{0.75, 0.95};

}  // namespace

TEST(HdrMergeParams, ChecksEveryArgument) {
  HdrSession session(8, 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { int32_t w, h, ch, bits, bytes, order, frac; double tw, thr; };
  const Case bad[] = {
      {2, 8, 1, 8, 1, 0, 7, 0, 0},   {8, 8193, 1, 8, 1, 0, 7, 0, 0}, {8, 8, 1, 8, 1, 1, 7, 0, 0},
      {8, 8, 3, 8, 1, 0, 7, 0, 0},   {8, 8, 2, 8, 1, 0, 7, 0, 0},    {8, 8, 3, 8, 1, 3, 7, 0, 0},
      {8, 8, 1, 7, 1, 0, 7, 0, 0},   {8, 8, 1, 17, 2, 0, 7, 0, 0},   {8, 8, 1, 9, 1, 0, 7, 0, 0},
      {8, 8, 1, 8, 3, 0, 7, 0, 0},   {8, 8, 1, 8, 1, 0, 17, 0, 0},   {8, 8, 1, 8, 1, 0, -1, 0, 0},
      {8, 8, 1, 8, 1, 0, 7, 1.5, 0}, {8, 8, 1, 8, 1, 0, 7, nan, 0},  {8, 8, 1, 8, 1, 0, 7, 0, -0.1},
      {9, 8, 1, 8, 1, 0, 7, 0, 0},  // larger than the work buffer
  };
  for (const Case& c : bad)
    EXPECT_EQ(HDR_setMergeParams(c.w, c.h, c.ch, c.bits, c.bytes, c.order, c.frac, 0, c.tw, c.thr),
              HDR_ERR_PARAM)
        << c.w << " " << c.ch << " " << c.bits << " " << c.frac;
  EXPECT_EQ(HdrSession::state().mWidth, 0);
  EXPECT_EQ(HDR_setMergeParams(8, 8, 3, 16, 2, 2, 16, 7, 1, 1), HDR_OK);
  EXPECT_EQ(HDR_setMergeParams(4, 16, 1, 8, 2, 0, 0, 0, 0.25, 0.5), HDR_OK);
  const auto s = HdrSession::state();
  EXPECT_EQ(s.mWidth, 4);
  EXPECT_EQ(s.mHeight, 16);
  EXPECT_EQ(s.mBytes, 2);
  EXPECT_EQ(s.mTW, 0.25);
  EXPECT_EQ(s.mThR, 0.5);
}

TEST(HdrMerge, OneFrameIsTheInputRescaledToTheOutputDepth) {
  HdrSession session(5, 4);
  std::vector<uint16_t> frame(20);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 3449);
  frame[19] = 65535;
  std::vector<uint16_t> out(20, 0xEEEE);
  ASSERT_EQ(HDR_setMergeParams(5, 4, 1, 16, 2, 0, 7, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 0), HDR_OK);
  ASSERT_EQ(HDR_setRealHDRImg(out.data()), HDR_OK);
  const double ratio = 1.0;
  ASSERT_EQ(HDR_merge(1, &ratio, &kDefaultRange, &kFalling, 10, 2), HDR_OK);
  for (size_t i = 0; i < frame.size(); ++i)
    EXPECT_EQ(out[i], uint16_t(std::floor(frame[i] * 1023.0 / 65535.0 + 0.5))) << i;
  EXPECT_EQ(HdrSession::state().mMax, 65535u);
}

TEST(HdrMerge, WithoutFractionBitsTheRatioRoundsToAnInteger) {
  HdrSession session(3, 3);
  std::vector<uint8_t> frame = {0, 1, 2, 3, 100, 101, 200, 254, 255};
  std::vector<uint32_t> acc(9);
  ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 0, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 0), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(acc.data(), HDR_OUTPUT_MERGESUM), HDR_OK);
  for (const auto& [ratio, gain] : {std::pair{2.4, 2u}, std::pair{2.5, 3u}, std::pair{0.49, 0u}}) {
    ASSERT_EQ(HDR_addFirst(0, ratio), HDR_OK);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(acc[i], frame[i] * gain) << ratio;
    EXPECT_EQ(HdrSession::state().mMax, 255u * gain);
  }
  // Fraction bits round the scaled sample to nearest.
  ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 2, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_addFirst(0, 1.5), HDR_OK);  // G = 6, R = 2: (6s + 2) >> 2
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(acc[i], (6u * frame[i] + 2u) / 4u) << i;
}

TEST(HdrMerge, WeightFollowsTheRampOfTheAccumulatedBrightness) {
  // A uniform 4x4 first frame of value v: every interior brightness is v, M = 255.
  // Range {0.75, 0.95} of 255 gives vLo 191 and vHi 242; weights fall from 256 to 0.
  struct Case { uint8_t v; uint16_t w; };
  const Case cases[] = {{0, 256},   {191, 256}, {192, 251}, {217, 125}, {241, 5},
                        {242, 0},   {243, 0},   {255, 0}};
  for (const Case c : cases) {
    HdrSession session(4, 4);
    std::vector<uint8_t> first(16, c.v);
    std::vector<uint8_t> second(16, 10);
    std::vector<uint16_t> weights(16, 0xBEEF);
    ASSERT_EQ(HDR_setMergeParams(4, 4, 1, 8, 1, 0, 0, 0, 0, 0), HDR_OK);
    ASSERT_EQ(HDR_setMergeInputImg(first.data(), 0), HDR_OK);
    ASSERT_EQ(HDR_setMergeInputImg(second.data(), 1), HDR_OK);
    ASSERT_EQ(HDR_setOutputPort(weights.data(), HDR_OUTPUT_WEIGHT), HDR_OK);
    ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
    ASSERT_EQ(HDR_addNext(1, 1.0, &kDefaultRange, &kFalling, 0), HDR_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool interior = x > 0 && x < 3 && y > 0 && y < 3;
        EXPECT_EQ(weights[y * 4 + x], interior ? c.w : 0xBEEF) << int(c.v) << " at " << x << "," << y;
      }
  }
}

TEST(HdrMerge, CoincidingRangeEndsStepWithoutRamp) {
  HdrSession session(3, 3);
  // Full scale 255 of the new frame: 0.5 and 0.501 both give 128.
  const HDR_Range range{0.5, 0.501};
  const HDR_Range pair{0.25, 0.75};
  std::vector<uint16_t> weights(9);
  ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 0, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(weights.data(), HDR_OUTPUT_WEIGHT), HDR_OK);
  for (const auto& [v, w] : {std::pair{128, 64}, std::pair{129, 192}}) {
    std::vector<uint8_t> frame(9, uint8_t(v));
    ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 0), HDR_OK);
    ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
    ASSERT_EQ(HDR_addNext(0, 1.0, &range, &pair, 1), HDR_OK);
    EXPECT_EQ(weights[4], w) << v;
  }
}

TEST(HdrMerge, BlendModesOnOnePixel) {
  // 3x3: the new frame (uniform 100) sets the weight itself: range 50..150 of 255 with
  // weights falling 256 -> 0 gives W = 128. The accumulated centre is 200.
  struct Case { int32_t mode; uint32_t expected; };
  const Case cases[] = {
      {0, 150},  // (128*200 + 128*100 + 128) >> 8
      {1, 175},  // floor 0.75: f = 150; (150*128 + 128*200 + 128) >> 8
      {2, 163},  // damping 0.75: t = 128 -> 192; wn = 96, wo = 160
      {3, 200},  // no blending
  };
  const HDR_Range range{50.0 / 255, 150.0 / 255};
  for (const Case c : cases) {
    HdrSession session(3, 3);
    std::vector<uint8_t> first(9, 7);
    first[4] = 200;
    std::vector<uint8_t> second(9, 100);
    std::vector<uint32_t> acc(9);
    std::vector<uint16_t> weights(9);
    ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 0, c.mode, 0.75, 0.75), HDR_OK);
    ASSERT_EQ(HDR_setOutputPort(acc.data(), HDR_OUTPUT_MERGESUM), HDR_OK);
    ASSERT_EQ(HDR_setOutputPort(weights.data(), HDR_OUTPUT_WEIGHT), HDR_OK);
    ASSERT_EQ(HDR_setMergeInputImg(first.data(), 0), HDR_OK);
    ASSERT_EQ(HDR_setMergeInputImg(second.data(), 1), HDR_OK);
    ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
    ASSERT_EQ(HDR_addNext(1, 1.0, &range, &kFalling, 1), HDR_OK);
    EXPECT_EQ(weights[4], 128u);
    EXPECT_EQ(acc[4], c.expected) << "mode " << c.mode;
    // The border repeats the blended centre, except where nothing was blended.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(acc[i], c.mode == 3 ? first[i] : c.expected) << i;
  }
}

TEST(HdrMerge, DampedModeLeavesAZeroAccumulationUndamped) {
  HdrSession session(3, 3);
  std::vector<uint8_t> first(9, 0);
  std::vector<uint8_t> second(9, 100);
  std::vector<uint32_t> acc(9);
  const HDR_Range range{50.0 / 255, 150.0 / 255};
  ASSERT_EQ(HDR_setMergeParams(3, 3, 1, 8, 1, 0, 0, 2, 0.1, 0), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(acc.data(), HDR_OUTPUT_MERGESUM), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(first.data(), 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(second.data(), 1), HDR_OK);
  ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
  ASSERT_EQ(HDR_addNext(1, 1.0, &range, &kFalling, 1), HDR_OK);
  EXPECT_EQ(acc[4], (100u * 128u + 128u) >> 8);
}

TEST(HdrMerge, BlendModeOutsideTheListKeepsTheFirstFrameWhileTheMaximumGrows) {
  HdrSession session(4, 3);
  std::vector<uint8_t> first(12), second(12, 255);
  for (size_t i = 0; i < 12; ++i) first[i] = uint8_t(i * 20);
  std::vector<uint32_t> acc(12);
  ASSERT_EQ(HDR_setMergeParams(4, 3, 1, 8, 1, 0, 0, 3, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(acc.data(), HDR_OUTPUT_MERGESUM), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(first.data(), 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(second.data(), 1), HDR_OK);
  ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
  ASSERT_EQ(HDR_addNext(1, 4.0, &kDefaultRange, &kFalling, 0), HDR_OK);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(acc[i], first[i]);
  EXPECT_EQ(HdrSession::state().mMax, 255u * 4);
}

TEST(HdrMerge, ThreeChannelBrightnessTakesTheLargestChannelSum) {
  HdrSession session(3, 3);
  // Channel 1 is bright around the centre, the others dark: B = 240 > vHi of 255.
  std::vector<uint8_t> first(27, 0), second(27, 50);
  for (int p = 0; p < 9; ++p) first[p * 3 + 1] = 240;
  std::vector<uint16_t> weights(9);
  std::vector<uint32_t> acc(27);
  ASSERT_EQ(HDR_setMergeParams(3, 3, 3, 8, 1, 1, 0, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(weights.data(), HDR_OUTPUT_WEIGHT), HDR_OK);
  ASSERT_EQ(HDR_setOutputPort(acc.data(), HDR_OUTPUT_MERGESUM), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(first.data(), 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(second.data(), 1), HDR_OK);
  ASSERT_EQ(HDR_addFirst(0, 1.0), HDR_OK);
  const HDR_Range range{0.5, 0.9};  // 128 .. 230
  ASSERT_EQ(HDR_addNext(1, 1.0, &range, &kFalling, 0), HDR_OK);
  EXPECT_EQ(weights[4], 0u);
  for (int p = 0; p < 9; ++p)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(acc[p * 3 + ch], 50u) << p << "/" << ch;
}

TEST(HdrMerge, MergeChecksEveryPairButUsesOneFewer) {
  HdrSession session(4, 4, 3);
  std::vector<uint8_t> frames[3];
  for (int k = 0; k < 3; ++k) {
    frames[k].resize(16);
    for (int i = 0; i < 16; ++i) frames[k][i] = uint8_t((i * 37 + k * 91) % 256);
    ASSERT_EQ(HDR_setMergeInputImg(frames[k].data(), k), HDR_OK);
  }
  ASSERT_EQ(HDR_setMergeParams(4, 4, 1, 8, 1, 0, 4, 0, 0, 0), HDR_OK);
  const double ratios[3] = {1, 2, 4};
  HDR_Range ranges[3] = {{0.3, 0.6}, {0.4, 0.8}, {0.5, 0.4}};
  HDR_Range pairs[3] = {{1, 0}, {0.9, 0.1}, {1, 0}};
  std::vector<uint16_t> outA(16), outB(16), outC(16);
  ASSERT_EQ(HDR_setRealHDRImg(outA.data()), HDR_OK);
  EXPECT_EQ(HDR_merge(3, ratios, ranges, pairs, 12, 2), HDR_ERR_PARAM);  // third pair lo > hi
  ranges[2] = {0.1, 0.2};
  ASSERT_EQ(HDR_merge(3, ratios, ranges, pairs, 12, 2), HDR_OK);
  ranges[2] = {0.7, 0.9};
  pairs[2] = {0, 1};
  ASSERT_EQ(HDR_setRealHDRImg(outB.data()), HDR_OK);
  ASSERT_EQ(HDR_merge(3, ratios, ranges, pairs, 12, 2), HDR_OK);
  EXPECT_EQ(outA, outB);
  // The same as the step-by-step sequence.
  ASSERT_EQ(HDR_setRealHDRImg(outC.data()), HDR_OK);
  ASSERT_EQ(HDR_addFirst(0, 1), HDR_OK);
  ASSERT_EQ(HDR_addNext(1, 2, &ranges[0], &pairs[0], 0), HDR_OK);
  ASSERT_EQ(HDR_addNext(2, 4, &ranges[1], &pairs[1], 0), HDR_OK);
  ASSERT_EQ(HDR_postScaling(12, 2), HDR_OK);
  EXPECT_EQ(outA, outC);
  EXPECT_EQ(HdrSession::state().mMax, (255u * 64u + 8u) >> 4);
}

TEST(HdrMerge, BadArgumentsAndUnsetFramesAreRefused) {
  HdrSession session(4, 4, 2);
  std::vector<uint8_t> frame(16, 1);
  std::vector<uint16_t> out(16, 77);
  const double ratios[2] = {1, 2};
  const HDR_Range ranges[2] = {{0.3, 0.6}, {0.3, 0.6}};
  const HDR_Range pairs[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(HDR_setRealHDRImg(out.data()), HDR_OK);
  // Before the parameters there is nothing to merge.
  ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 0), HDR_OK);
  EXPECT_EQ(HDR_addFirst(0, 1), HDR_ERR_PARAM);
  ASSERT_EQ(HDR_setMergeParams(4, 4, 1, 8, 1, 0, 0, 0, 0, 0), HDR_OK);
  // Slot 1 was never set.
  EXPECT_EQ(HDR_merge(2, ratios, ranges, pairs, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_addNext(1, 1, &ranges[0], &pairs[0], 0), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_addFirst(10, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_addFirst(-1, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_addFirst(3, 1), HDR_ERR_PARAM);
  EXPECT_EQ(out, std::vector<uint16_t>(16, 77));
  ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 1), HDR_OK);
  EXPECT_EQ(HDR_merge(0, ratios, ranges, pairs, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_merge(11, ratios, ranges, pairs, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_merge(2, nullptr, ranges, pairs, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_merge(2, ratios, nullptr, pairs, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_merge(2, ratios, ranges, nullptr, 8, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_merge(2, ratios, ranges, pairs, 9, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_postScaling(17, 2), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_postScaling(8, 0), HDR_ERR_PARAM);
  for (const HDR_Range bad : {HDR_Range{0.6, 0.6}, HDR_Range{-0.1, 0.5}, HDR_Range{0.5, 1.1},
                              HDR_Range{std::nan(""), 0.5}})
    EXPECT_EQ(HDR_addNext(1, 1, &bad, &pairs[0], 0), HDR_ERR_PARAM);
  const HDR_Range badPair{1.2, 0};
  EXPECT_EQ(HDR_addNext(1, 1, &ranges[0], &badPair, 0), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_addNext(1, 1, nullptr, &pairs[0], 0), HDR_ERR_PARAM);
  EXPECT_EQ(out, std::vector<uint16_t>(16, 77));
  EXPECT_EQ(HDR_merge(2, ratios, ranges, pairs, 8, 1), HDR_OK);
}

TEST(HdrMerge, ParametersBeyondAShrunkWorkBufferAreRefused) {
  HdrSession session(8, 8);
  std::vector<uint8_t> frame(64, 9);
  ASSERT_EQ(HDR_setMergeParams(8, 8, 1, 8, 1, 0, 0, 0, 0, 0), HDR_OK);
  ASSERT_EQ(HDR_setMergeInputImg(frame.data(), 0), HDR_OK);
  uint32_t size = 0;
  ASSERT_EQ(HDR_getWorkBuffSize(4, 4, 1, &size), HDR_OK);
  std::vector<uint64_t> small(size / 8 + 1);
  ASSERT_EQ(HDR_setWorkBuff(small.data(), 4, 4, 1, size), HDR_OK);
  EXPECT_EQ(HDR_addFirst(0, 1), HDR_ERR_PARAM);
  EXPECT_EQ(HDR_postScaling(8, 1), HDR_ERR_PARAM);
}
