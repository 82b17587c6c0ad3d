// The exported floating-point shading functions, the tuning context and its
// rules: buffers, corrections, offset correction, standard processing, the
// sub/mul images, the mean, the linear fit, the worker count and the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/library.h"
#include "floatshading/context.h"
#include "floatshading/exports_internal.h"
#include "pixkern/floatshading.h"
#include "pixkern/pixkern.h"
#include "platform/debug_output.h"
#include "platform/text_sink.h"
#include "platform/processor.h"

namespace {

using pixkern::floatshading::ShadingRequest;
using std::uint16_t;

TEST(FloatBuffers, RowsStartOnThirtyTwoBytes) {
  struct Case {
    int width, height, stride;
  };
  for (const Case c : {Case{5, 3, 8}, Case{8, 1, 8}, Case{9, 2, 16}}) {
    int stride = -1;
    float* buffer = AllocBufferFloat32f(c.width, c.height, &stride, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(stride, c.stride);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 32, 0u);
    buffer[stride * c.height - 1] = 1.0f;  // the whole block is ours
    FreeBufferFloat32f(buffer);
  }
  int stride = -1;
  EXPECT_EQ(AllocBufferFloat32f(5, 3, nullptr, 0), nullptr);
  for (auto [w, h] : {std::pair{0, 3}, {5, 0}, {-4, 3}, {0x40000000, 1}, {1 << 20, 1 << 12}})
    EXPECT_EQ(AllocBufferFloat32f(w, h, &stride, 0), nullptr) << w << " x " << h;
  EXPECT_EQ(stride, -1);
  FreeBufferFloat32f(nullptr);
}

TEST(FitLinearModel, OrdinaryLeastSquaresOfTimeOnPixels) {
  const std::vector<int> sizes = {2048, 1800, 1600, 1400};
  std::vector<double> times;
  for (int s : sizes) times.push_back(1e-6 * 2048.0 * s + 3);
  double slope = 0, intercept = 0;
  ASSERT_TRUE(FitLinearModel(sizes, 2048, times, &slope, &intercept));
  EXPECT_NEAR(slope, 1e-6, 1e-15);
  EXPECT_NEAR(intercept, 3, 1e-8);
  // One size: D = 0, true, and the line is not finite.
  ASSERT_TRUE(FitLinearModel({1000}, 2048, {5.0}, &slope, &intercept));
  EXPECT_FALSE(std::isfinite(slope) && std::isfinite(intercept));
  EXPECT_EQ(pixkern::floatshading::WorkerCount({slope, intercept}, {slope, intercept}, 2048, 2048, 8), 1);
  ASSERT_TRUE(FitLinearModel({}, 2048, {}, &slope, &intercept));
  EXPECT_EQ(slope, 0.0);
  EXPECT_EQ(intercept, 0.0);
}

TEST(CFloatingShadingCorrectionUtil, WorkerCountFromTheTwoLines) {
  using pixkern::floatshading::WorkerCount;
  const std::vector<double> single = {2e-6, 0.5}, all = {5e-7, 1.0};
  EXPECT_EQ(WorkerCount(single, all, 2048, 2048, 8), 3);
  EXPECT_EQ(WorkerCount(single, all, 640, 480, 8), 1);
  EXPECT_EQ(WorkerCount({0.0, 0.52}, {0.0, 0.3}, 100, 100, 8), 1);  // tN below 1 counts as 1
  EXPECT_EQ(WorkerCount(single, all, 2048, 2048, 1), 1);
  EXPECT_EQ(WorkerCount({0.0, 90.0}, {0.0, 10.0}, 4, 4, 6), 6);
  EXPECT_EQ(WorkerCount({}, {}, 2048, 2048, 8), 1);
}

TEST(CFloatingShadingCorrectionUtil, KeysFollowTheCappedFlags) {
  using pixkern::floatshading::PreferredKey;
  tCpuFeatures f;
  EXPECT_EQ(PreferredKey(f), 0);
  f.hasSSE = f.hasSSE2 = true;
  EXPECT_EQ(PreferredKey(f), 2);
  f.hasSSE42 = true;
  EXPECT_EQ(PreferredKey(f), 3);
  f.hasAVX = true;
  EXPECT_EQ(PreferredKey(f), 4);
  // The library's own flags: an AMD processor never gets key 3.
  const platform::cpu::Features probe{};
  EXPECT_EQ(pixkern::CpuFeaturesFrom(probe, pixkern::IsaLevel::Avx2).hasSSE42, false);
}

TEST(CFloatingShadingCorrectionUtil, InitLogLineAndOneContextPerProcess) {
  EXPECT_EQ(pixkern::floatshading::InitTookText(1234.567), " Init took 1234.57ms\n");
  EXPECT_EQ(pixkern::floatshading::InitTookText(512), " Init took 512ms\n");

  platform::CollectingTextSink lines;
  platform::TextSink* previous = platform::setDebugOutputSink(&lines);
  ASSERT_TRUE(fltInitializeFloat());
  const CFloatingShadingCorrectionUtil& context = EnsureFloatingShadingCorrectionUtil();
  ASSERT_TRUE(fltInitializeFloat());
  platform::setDebugOutputSink(previous);
  EXPECT_EQ(&EnsureFloatingShadingCorrectionUtil(), &context);
  // At most the first call measured (an earlier test may have made it).
  const auto texts = lines.texts();
  EXPECT_LE(texts.size(), 1u);
  for (const auto& t : texts) EXPECT_EQ(t.rfind(" Init took ", 0), 0u) << t;
  EXPECT_EQ(context.scKey, pixkern::floatshading::PreferredKey(gCpuFeatures));
  EXPECT_EQ(context.spKey, context.scKey);
  EXPECT_EQ(context.scSingleLine.size(), 2u);
  EXPECT_EQ(context.scAllLine.size(), 2u);
  EXPECT_EQ(context.spSingleLine.size(), 2u);
  EXPECT_GE(context.processorCount, 1);
}

struct Frames {
  Frames(int w, int h, unsigned rawValue, float darkValue, float gainValue)
      : width(w), height(h), raw(w * h, rawValue), dark(w * h, darkValue), gain(w * h, gainValue), out(w * h, 0xBEEF) {}
  int width, height;
  std::vector<unsigned> raw;
  std::vector<float> dark, gain;
  std::vector<uint16_t> out;
};

TEST(ApplyFloatingPointShadingCorrection, DarkImageRequiredGainImageOptional) {
  Frames f(12, 3, 500, 100.0f, 2.0f);
  EXPECT_FALSE(ApplyFloatingPointShadingCorrection(f.raw.data(), 12, 3, 12, nullptr, 0, 0, 12, f.gain.data(),
                                                   f.out.data(), 12, 1.0f, 1.0f, 4095.0f));
  EXPECT_EQ(f.out, std::vector<uint16_t>(36, 0xBEEF));
  EXPECT_FALSE(ApplyFloatingPointShadingCorrectionWithOffsetCorrection(
      f.raw.data(), 12, 3, 12, nullptr, 0, 0, 12, f.gain.data(), f.out.data(), 12, 0.0f, 1.0f, 1.0f, 4095.0f));
  EXPECT_EQ(f.out, std::vector<uint16_t>(36, 0xBEEF));
  // Without a gain image the gain factor does nothing.
  for (float gainFactor : {1.0f, 7.0f}) {
    ASSERT_TRUE(ApplyFloatingPointShadingCorrection(f.raw.data(), 12, 3, 12, f.dark.data(), 0, 0, 12, nullptr,
                                                    f.out.data(), 12, 2.0f, gainFactor, 4095.0f));
    EXPECT_EQ(f.out, std::vector<uint16_t>(36, 300));
  }
  // Below the subtracted term: 0; above the maximum: the maximum.
  f.raw[0] = 150;
  f.raw[35] = 9000;
  ASSERT_TRUE(ApplyFloatingPointShadingCorrection(f.raw.data(), 12, 3, 12, f.dark.data(), 0, 0, 12, f.gain.data(),
                                                  f.out.data(), 12, 2.0f, 1.0f, 4095.0f));
  EXPECT_EQ(f.out[0], 0);
  EXPECT_EQ(f.out[1], 600);
  EXPECT_EQ(f.out[35], 4095);
}

TEST(ApplyFloatingPointStandardProcessingHV640, BlackLevelGainAndClip) {
  std::vector<unsigned> raw = {100, 1100, 5000, 0, 7, 5, 100, 100, 1100, 5000, 100};
  std::vector<uint16_t> out(11);
  ASSERT_TRUE(ApplyFloatingPointStandardProcessingHV640(raw.data(), 11, 1, 11, 100.0f, 2.0f, 4095.0f, out.data(), 11));
  EXPECT_EQ(out, (std::vector<uint16_t>{0, 2000, 4095, 0, 0, 0, 0, 0, 2000, 4095, 0}));
  // 2.5 and 3.5: rounded in vector columns, truncated in the rest.
  for (int key : {4, 2, 0}) {
    if (key == 4 && !platform::cpu::features().avx) continue;
    std::vector<unsigned> r(13, 5);
    r[1] = r[9] = 7;
    std::vector<uint16_t> o(13);
    ASSERT_TRUE(pixkern::floatshading::StandardProcessing(key, 1, r.data(), 13, 1, 13, 0.0f, 0.5f, 65535.0f, o.data(), 13));
    const bool vector = key != 0;
    EXPECT_EQ(o[0], 2) << key;
    EXPECT_EQ(o[1], vector ? 4 : 3) << key;
    EXPECT_EQ(o[8], 2) << key;
    EXPECT_EQ(o[9], 3) << key;
  }
}

TEST(OffsetCorrectionWithGain, RegionsStridesAndKeys) {
  // Float images 4096 wide, region (16, 8); raw and output of their own strides.
  const int floatStride = 4096, width = 21, height = 3, rawStride = 25, outStride = 30;
  std::vector<float> dark(floatStride * 12, 0.0f), gain(floatStride * 12, 1.0f);
  std::vector<unsigned> raw(rawStride * height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      dark[(8 + r) * floatStride + 16 + c] = static_cast<float>(r * 100 + c);
      raw[r * rawStride + c] = static_cast<unsigned>(1000 + 7 * c);
    }
  std::vector<std::vector<uint16_t>> results;
  for (int key : {4, 3, 2, 0}) {
    if (key == 4 && !platform::cpu::features().avx) continue;
    if (key == 3 && !platform::cpu::features().sse41) continue;
    std::vector<uint16_t> out(outStride * height, 0xBEEF);
    const ShadingRequest q{raw.data(), width, height, rawStride, dark.data(), 16, 8, floatStride, gain.data(),
                           out.data(), outStride, 0.0f, 1.0f, 1.0f, 65535.0f};
    ASSERT_TRUE(pixkern::floatshading::OffsetCorrectionWithGain(key, 2, q));
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) ASSERT_EQ(out[r * outStride + c], 1000 + 7 * c - (r * 100 + c)) << key;
      ASSERT_EQ(out[r * outStride + width], 0xBEEF);
    }
    results.push_back(out);
  }
  // An infinite gain factor with raw equal to the subtracted term: NaN, which
  // AVX vector columns and tails write as 0.
  if (platform::cpu::features().avx) {
    std::vector<unsigned> level(10, 50);
    std::vector<float> d(10, 50.0f), g(10, 1.0f);
    std::vector<uint16_t> out(10, 7);
    const ShadingRequest q{level.data(), 10, 1, 10, d.data(), 0, 0, 10, g.data(), out.data(), 10,
                           0.0f, 1.0f, std::numeric_limits<float>::infinity(), 4000.0f};
    ASSERT_TRUE(pixkern::floatshading::OffsetCorrectionWithGain(4, 1, q));
    EXPECT_EQ(out, std::vector<uint16_t>(10, 0));
  }
  // Through the export, with a gain image of ones: max(raw - dark, 0).
  std::vector<uint16_t> out(outStride * height);
  ASSERT_TRUE(ApplyFloatingPointShadingCorrectionWithOffsetCorrection(raw.data(), width, height, rawStride, dark.data(),
                                                                      16, 8, floatStride, gain.data(), out.data(),
                                                                      outStride, 0.0f, 1.0f, 1.0f, 65535.0f));
  EXPECT_EQ(out[2 * outStride + 20], 1000 + 140 - 220);
}

TEST(ComputeSubMul32f, PercentileLevelAndGainImage) {
  using pixkern::floatshading::PercentileLevel;
  std::vector<unsigned> bright = {10, 20, 20, 30, 0, 40, 40, 40};
  EXPECT_EQ(PercentileLevel(bright.data(), 4, 2, 4, 64, 100.0f), 40.0f);  // T = 0: highest non-empty bin
  EXPECT_EQ(PercentileLevel(bright.data(), 4, 2, 4, 64, 0.0f), 0.0f);     // T = all pixels
  std::vector<unsigned> flat(6, 33);
  EXPECT_EQ(PercentileLevel(flat.data(), 3, 2, 3, 64, 50.0f), 33.0f);
  // Values at or above the bin count fall in the top bin, never past it.
  std::vector<unsigned> over = {500, 0xFFFFFFFFu, 3, 3};
  EXPECT_EQ(PercentileLevel(over.data(), 4, 1, 4, 64, 75.0f), 63.0f);

  const int w = 11, h = 2;
  std::vector<unsigned> darkFrame(w * h, 3), br(w * h, 40);
  br[5] = 19;  // 19 - 2 x (2 x 3) = 7 and 40 - 12 = 28, against P = 40
  br[7] = 12;  // 12 - 12 = 0: gain P
  std::vector<float> darkImage(w * h, -1.0f), gainImage(w * h, -1.0f);
  ASSERT_TRUE(ComputeSubMul32f(nullptr, w, h, w, darkFrame.data(), gainImage.data(), w, darkImage.data(), 2.0f, 64, 50.0f));
  EXPECT_EQ(darkImage, std::vector<float>(w * h, 6.0f));
  EXPECT_EQ(gainImage, std::vector<float>(w * h, -1.0f));
  ASSERT_TRUE(ComputeSubMul32f(br.data(), w, h, w, darkFrame.data(), gainImage.data(), w, darkImage.data(), 2.0f, 64, 50.0f));
  EXPECT_EQ(gainImage[0], 40.0f / 28.0f);
  EXPECT_EQ(gainImage[5], 40.0f / 7.0f);
  EXPECT_EQ(gainImage[7], 40.0f);
  EXPECT_EQ(gainImage[w + 10], 40.0f / 28.0f);
  // No dark frame: nothing at all; a bin count below 1: no gain image.
  std::vector<float> untouched(w * h, -1.0f), gainAgain(w * h, -1.0f);
  ASSERT_TRUE(ComputeSubMul32f(br.data(), w, h, w, nullptr, untouched.data(), w, untouched.data(), 2.0f, 64, 50.0f));
  EXPECT_EQ(untouched, std::vector<float>(w * h, -1.0f));
  ASSERT_TRUE(ComputeSubMul32f(br.data(), w, h, w, darkFrame.data(), gainAgain.data(), w, darkImage.data(), 2.0f, 0, 50.0f));
  EXPECT_EQ(gainAgain, std::vector<float>(w * h, -1.0f));
}

TEST(ComputeFastMeanValueForIntImg, MeanOfTheWholeImage) {
  std::vector<unsigned> raw(37 * 5);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned>(i % 37 < 33 ? i % 7 : 1000);
  float mean = -1;
  ASSERT_TRUE(ComputeFastMeanValueForIntImg(raw.data(), 33, 5, 37, mean));
  double sum = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 33; ++c) sum += raw[r * 37 + c];
  EXPECT_FLOAT_EQ(mean, static_cast<float>(sum / (33 * 5)));
}

}  // namespace
