#include "recording/videorecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "recordtest.h"
#include "testnames.h"

namespace {

int64_t logEvent(int code, uint64_t channel, int64_t user) {
  reinterpret_cast<rectest::EventLog*>(user)->add(code, channel);
  return 0;
}

TEST(VideoRecoder, AFreshRecorderHasNoChannelsAndRefusesFrames) {
  CVideoRecoder recorder;
  EXPECT_EQ(recorder.AskRunning(0), 0);
  EXPECT_EQ(recorder.AskRunning(-1), 0);
  EXPECT_EQ(recorder.AllChannel(), 0);
  EXPECT_EQ(recorder.ForChannel(0), 0u);
  EXPECT_EQ(recorder.GetFailure(), 0u);
  std::vector<uint8_t> frame(16);
  EXPECT_EQ(recorder.ContinueRecord(frame.data()), 0);
  EXPECT_EQ(recorder.GetFailure(), 3u);
}

TEST(VideoRecoder, ChannelsAreMadeOnFirstMentionNewestFirst) {
  CVideoRecoder recorder;
  CVideoRecoder::tagRECORD* seven = recorder.FitChannel(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->channel, 7u);
  EXPECT_EQ(seven->format, 0u);
  EXPECT_EQ(seven->owner, &recorder);
  ASSERT_NE(recorder.FitChannel(3), nullptr);
  EXPECT_EQ(recorder.FitChannel(7), seven);
  EXPECT_EQ(recorder.AllChannel(), 2);
  EXPECT_EQ(recorder.ForChannel(0), 3u);
  EXPECT_EQ(recorder.ForChannel(1), 7u);
  EXPECT_EQ(recorder.ForChannel(2), 0u);
  EXPECT_EQ(recorder.AskRunning(1), 0);
}

TEST(VideoRecoder, ColourDepthTakesOnly8Or24) {
  CVideoRecoder recorder;
  EXPECT_EQ(recorder.SetColorDepth(16), 0);
  EXPECT_EQ(recorder.GetFailure(), 1u);
  EXPECT_EQ(recorder.SetColorDepth(8), 1);
  EXPECT_EQ(recorder.SetColorDepth(24), 1);
}

TEST(VideoRecoder, ImageSizeIsKeptAndANegativeSizeRefused) {
  CVideoRecoder recorder;
  int32_t w = -1, h = -1;
  EXPECT_EQ(recorder.GetImageSize(&w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(recorder.SetImageSize(640, 480), 1);
  recorder.GetImageSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(recorder.SetImageSize(-4, 4), 0);
  EXPECT_EQ(recorder.GetFailure(), 1u);
}

TEST(VideoRecoder, SitCallbackMapsServerAndRecorderCodesToEvents) {
  CVideoRecoder recorder;
  rectest::EventLog events;
  EXPECT_EQ(recorder.SetCallback(&logEvent, reinterpret_cast<int64_t>(&events)), 1);
  auto* record = recorder.FitChannel(42);
  const int64_t context = reinterpret_cast<int64_t>(record);
  for (int code : {0, 1, 2, 3, 4, -1, -2, -3}) CVideoRecoder::SitCallback(code, 0, context);
  const std::vector<std::pair<int, uint64_t>> expected{{0, 42}, {4, 42}, {5, 42}, {6, 42},
                                                       {7, 42}, {1, 42}, {2, 42}, {3, 42}};
  EXPECT_EQ(events.events(), expected);
  EXPECT_EQ(CVideoRecoder::SitCallback(1, 0, 0), 0);  // no record
}

TEST(VideoRecoder, MPG1HasNoCoderSoTheChannelStaysIdleWithFormat0) {
  CVideoRecoder recorder;
  recorder.SetImageSize(16, 16);
  EXPECT_EQ(recorder.StartRecord(1, 0, 0, 0, nullptr, 0, "x.mpg", static_cast<int32_t>(kFormatMPG1), nullptr, 0,
                                 60, 1),
            0);
  EXPECT_EQ(recorder.FitChannel(1)->format, 0u);
  EXPECT_EQ(recorder.AskRunning(-1), 0);
  EXPECT_EQ(recorder.GetFailure(), 0u);
}

TEST(VideoRecoder, StopRecordOnAnIdleChannelGives0WithoutFailure) {
  CVideoRecoder recorder;
  EXPECT_EQ(recorder.StopRecord(5, 1), 0);
  EXPECT_EQ(recorder.FitChannel(5)->discard, 1);
  EXPECT_EQ(recorder.GetFailure(), 0u);
}

TEST(VideoRecoder, ProgressRefusesAReservedPointerAndSkipsNullOutputs) {
  CVideoRecoder recorder;
  uint32_t reserved = 0, elapsed = 9, duration = 9, pending = 9, buffer = 9;
  EXPECT_EQ(recorder.GetRecordProgress(1, &reserved, &elapsed, &duration, &pending, &buffer), 0);
  EXPECT_EQ(recorder.GetFailure(), 1u);
  EXPECT_EQ(recorder.GetRecordProgress(1, nullptr, &elapsed, nullptr, &pending, nullptr), 1);
  EXPECT_EQ(elapsed, 0u);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(recorder.GetRecordState(1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(recorder.ResetRecordState(1), 1);
}

struct PartCase {
  const char* name;
  tagRECT rect;
  int result;
  tagRECT stored;  // right and bottom one past
};

class TrimmingPart : public ::testing::TestWithParam<PartCase> {};

TEST_P(TrimmingPart, IsCheckedAgainstTheFrameAndStoredOnePast) {
  const PartCase& c = GetParam();
  CVideoRecoder recorder;
  recorder.SetImageSize(20, 10);
  tagRECT rect = c.rect;
  EXPECT_EQ(recorder.SetTrimmingPart(0, &rect), c.result);
  EXPECT_EQ(recorder.GetFailure(), c.result ? 0u : 1u);
  const tagRECT& stored = recorder.FitChannel(0)->trimmingPart;
  EXPECT_EQ(stored.left, c.stored.left);
  EXPECT_EQ(stored.top, c.stored.top);
  EXPECT_EQ(stored.right, c.stored.right);
  EXPECT_EQ(stored.bottom, c.stored.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    VideoRecoder, TrimmingPart,
    ::testing::Values(PartCase{"square at origin", {0, 0, 9, 9}, 1, {0, 0, 10, 10}},
                      PartCase{"last pixel", {0, 0, 19, 9}, 1, {0, 0, 20, 10}},
                      PartCase{"one pixel wide", {3, 0, 3, 9}, 0, {}},
                      PartCase{"right reaches the width", {0, 0, 20, 9}, 0, {}},
                      PartCase{"bottom reaches the height", {0, 0, 9, 10}, 0, {}},
                      PartCase{"negative left", {-1, 0, 9, 9}, 0, {}},
                      PartCase{"negative top", {0, -1, 9, 9}, 0, {}},
                      PartCase{"upside down", {0, 9, 9, 0}, 0, {}}),
    [](const auto& info) { return caseName({info.param.name}); });

TEST(VideoRecoder, APartWithoutAFrameSizeSkipsTheBoundsAndANullPartClears) {
  CVideoRecoder recorder;
  tagRECT rect{100, 100, 199, 149};
  EXPECT_EQ(recorder.SetTrimmingPart(0, &rect), 1);
  EXPECT_EQ(recorder.FitChannel(0)->trimmingPart.right, 200);
  EXPECT_EQ(recorder.SetTrimmingPart(0, nullptr), 1);
  EXPECT_EQ(recorder.FitChannel(0)->trimmingPart.right, 0);
}

TEST(VideoRecoder, TrimmingRegionComesBackAsGiven) {
  CVideoRecoder recorder;
  tagRECT rect{2, 3, 9, 9};
  EXPECT_EQ(recorder.SetTrimmingRegion(4, &rect), 1);
  EXPECT_EQ(recorder.FitChannel(4)->trimmingRegion.right, 10);
  tagRECT out{};
  EXPECT_EQ(recorder.GetTrimmingRegion(4, &out), 1);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 3);
  EXPECT_EQ(out.right, 9);
  EXPECT_EQ(out.bottom, 9);
  EXPECT_EQ(recorder.SetTrimmingRegion(4, nullptr), 1);
  recorder.GetTrimmingRegion(4, &out);
  EXPECT_EQ(out.right, 9);  // a null region changes nothing
}

TEST(VideoRecoder, YuvConvertAveragesEach2x2BlockAndTheOddEdges) {
  CVideoRecoder recorder;
  // 3 x 3 pixels, rows of 12 bytes (9 used): blue, green, red per pixel.
  std::vector<uint8_t> src(12 * 3, 0);
  auto px = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &src[static_cast<size_t>(y) * 12 + 3 * static_cast<size_t>(x)];
    p[0] = b, p[1] = g, p[2] = r;
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) px(x, y, 200, 100, 50);
  px(2, 2, 0, 0, 255);
  tagRECT rect{0, 0, 3, 3};
  std::vector<uint8_t> dst(9 + 4 + 4, 0xAA);
  EXPECT_EQ(recorder.YuvConvert(&rect, src.data(), dst.data()), 1);
  EXPECT_EQ(dst[0], (77 * 50 + 150 * 100 + 29 * 200 + 128) >> 8);
  EXPECT_EQ(dst[8], (77 * 255 + 128) >> 8);
  // Full block: four equal pixels.
  EXPECT_EQ(dst[9], ((128 * 800 - 85 * 400 - 43 * 200 + 511) >> 10) + 128);
  EXPECT_EQ(dst[13], ((128 * 200 - 107 * 400 - 21 * 800 + 511) >> 10) + 128);
  // Corner block of one red pixel: its own values only.
  EXPECT_EQ(dst[12], static_cast<uint8_t>(((-43 * 255 + 511) >> 10) + 128));
  EXPECT_EQ(dst[16], static_cast<uint8_t>(((128 * 255 + 511) >> 10) + 128));
  EXPECT_EQ(recorder.YuvConvert(&rect, nullptr, dst.data()), 1);
}

}  // namespace
