// Frames pulled with KESA_CaptureEx into buffers sized from the size queries,
// on every live mode of both models, and shading stills that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kesa_fixture.h"
#include "kvi/cam/camera.h"

namespace {

using namespace kesatest;
using namespace std::chrono_literals;

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::size_t kGuard = 4096;

// A buffer of exactly the bytes the caller was told, with a guard behind it
// that a write past them changes.
struct SizedBuffer {
  explicit SizedBuffer(std::size_t bytes) : size(bytes), room(bytes + kGuard, kCanary) {}
  bool GuardIntact() const {
    return std::all_of(room.begin() + static_cast<std::ptrdiff_t>(size), room.end(),
                       [](std::uint8_t b) { return b == kCanary; });
  }
  std::size_t size;
  std::vector<std::uint8_t> room;
};

struct ModeChoice {
  int width, height, binningMode;
  bool operator<(const ModeChoice& o) const {
    return std::tie(width, height, binningMode) < std::tie(o.width, o.height, o.binningMode);
  }
};

// The sizes and binnings a caller can select for live view (usage 1) or
// still capture (usage 2): the camera's modes of colour space 1.
std::set<ModeChoice> ModesOf(KesaCameraHandle h, std::uint32_t usage) {
  auto* camera = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h));
  std::set<ModeChoice> modes;
  for (std::uint32_t i = 0; const auto mode = camera->GetMode(i); ++i) {
    std::int32_t space = 0;
    mode->GetColorSpace(&space);
    if (!(mode->GetUsageFlags() & usage) || space != 1) continue;
    const auto size = mode->GetImageSize();
    modes.insert({size.width, size.height, mode->GetBinning().factor == 2 ? 1 : 0});
  }
  return modes;
}

// The exports of one way of taking pictures.
struct Path {
  bool live;
  int (*setBinning)(KesaCameraHandle, int, int);
  int (*getBinning)(KesaCameraHandle, int, int*);
  int (*setSize)(KesaCameraHandle, int, int, int);
  int (*setType)(KesaCameraHandle, int, int);
  int (*getBytes)(KesaCameraHandle, int, int*);
  // The size a capture writes, as the caller is told it.
  int (*getFrameSize)(KesaCameraHandle, int, int*, int*);
};
constexpr Path kLive{true,
                     KESA_LV_SetBinningModeEx,
                     KESA_LV_GetBinningModeEx,
                     KESA_LV_SetImageSizeEx,
                     KESA_LV_SetCCDImageTypeEx,
                     KESA_LV_GetBytesAChannelEx,
                     KESA_LV_GetImageSizeEx};
constexpr Path kStill{false,
                      KESA_SIA_SetBinningModeEx,
                      KESA_SIA_GetBinningModeEx,
                      KESA_SIA_SetImageSizeEx,
                      KESA_SIA_SetCCDImageTypeEx,
                      KESA_SIA_GetBytesAChannelEx,
                      KESA_SIA_GetCaptureImageSizeEx};

bool Select(KesaCameraHandle h, const Path& path, const ModeChoice& m) {
  path.setBinning(h, 1, 0);  // refused where the current size has no unbinned mode
  if (path.setSize(h, 1, m.width, m.height) != 1) return false;
  if (m.binningMode != 0 && path.setBinning(h, 1, m.binningMode) != 1) return false;
  int binning = -1;
  return path.getBinning(h, 1, &binning) == 1 && binning == m.binningMode;
}

// Every live and still mode of a model, processed and raw: the capture fills
// a buffer sized from the queries (raw frames are two bytes a pixel), and not
// a byte past it.
class KesaModes : public Kesa {
 protected:
  void EveryModeFits(const char* model, const Path& path) {
    KesaCameraHandle h = Ready(model);
    ASSERT_NE(h, nullptr) << model;
    ASSERT_EQ(KESA_SetTimeoutEx(h, 1, 20000), 1);
    const auto modes = ModesOf(h, path.live ? 1 : 2);
    ASSERT_GE(modes.size(), 5u) << model;
    for (const ModeChoice& m : modes) {
      for (const int type : {0, 1}) {
        const std::string what = std::string(model) + (path.live ? " live " : " still ") + std::to_string(m.width) +
                                 "x" + std::to_string(m.height) + " binning " + std::to_string(m.binningMode) +
                                 " type " + std::to_string(type);
        ASSERT_TRUE(Select(h, path, m)) << what << " " << LastError(h);
        ASSERT_EQ(path.setType(h, 1, type), 1) << what;
        int width = 0, height = 0, bytes = 0;
        ASSERT_EQ(path.getFrameSize(h, 1, &width, &height), 1) << what;
        ASSERT_EQ(path.getBytes(h, 1, &bytes), 1) << what;
        if (type == 0) {
          EXPECT_EQ(width, m.width) << what;
          EXPECT_EQ(height, m.height) << what;
        }
        SizedBuffer frame(std::size_t(width) * std::size_t(height) * (type == 1 ? 2u : 3u * std::size_t(bytes)));
        if (path.live) {
          ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1) << what;
          int liveWidth = 0, liveHeight = 0;
          ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &liveWidth, &liveHeight), 1) << what;
          EXPECT_EQ(liveWidth, width) << what;
        }
        EXPECT_EQ(KESA_CaptureEx(h, frame.room.data()), 1) << what << " " << LastError(h);
        EXPECT_TRUE(frame.GuardIntact()) << what;
        if (path.live) {
          ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1) << what;
        }
      }
    }
  }
};

TEST_F(KesaModes, EveryQz430LiveFrameFitsTheBufferItsSizeQueryGives) { EveryModeFits("QZ430:1", kLive); }
TEST_F(KesaModes, EveryQz460LiveFrameFitsTheBufferItsSizeQueryGives) { EveryModeFits("QZ460:1", kLive); }
TEST_F(KesaModes, EveryQz430StillFitsTheBufferItsSizeQueryGives) { EveryModeFits("QZ430:1", kStill); }
TEST_F(KesaModes, EveryQz460StillFitsTheBufferItsSizeQueryGives) { EveryModeFits("QZ460:1", kStill); }

// The QZ430's 1920 x 1080 is scaled from a 2880 x 1620 area: its raw frame is
// that area, and the live size query says so for raw frames only. A region
// inside the mode gives no larger raw frame.
TEST_F(Kesa, TheRawLiveSizeOfAScaledModeIsItsSensorArea) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_SetTimeoutEx(h, 1, 20000), 1);
  ASSERT_EQ(KESA_LV_SetImageSizeEx(h, 1, 1920, 1080), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  ASSERT_EQ(KESA_LV_SetCCDImageTypeEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 2880);
  EXPECT_EQ(height, 1620);
  const KesaRect region{100, 60, 1060, 600};
  ASSERT_EQ(KESA_LV_SetROI(h, 1, &region), 1);
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 2880);
  SizedBuffer frame(std::size_t(width) * std::size_t(height) * 2);
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  EXPECT_EQ(KESA_CaptureEx(h, frame.room.data()), 1) << LastError(h);
  EXPECT_TRUE(frame.GuardIntact());
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

// A shading still with all its groups taken: the last group's frame, at the
// end of the still, holds the picture as the first does.
TEST_F(Kesa, AShadingStillHoldsEveryGroupsFrames) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_SetTimeoutEx(h, 1, 20000), 1);
  ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  long bytes = 0;
  ASSERT_EQ(KESA_IP_GetShadingDataSize(h, 1, &bytes), 1);
  std::vector<std::uint16_t> still(static_cast<std::size_t>(bytes) / 2, 0);
  ASSERT_EQ(KESA_CaptureEx(h, still.data()), 1) << LastError(h);
  const std::size_t part = 1'000'000;
  const auto mean = [&](std::vector<std::uint16_t>::const_iterator from) {
    return std::accumulate(from, from + static_cast<std::ptrdiff_t>(part), 0.0) / part;
  };
  EXPECT_GT(mean(still.cbegin()), 1.0);
  EXPECT_GT(mean(still.cend() - static_cast<std::ptrdiff_t>(part)), 1.0);
}

// A still that is stopped from another thread, or whose frames do not come in
// time, fails with the stop's result (0, no code) or the time-out's (102), for
// every image type; the caller's buffer stays as it was.
class KesaFailedStills : public Kesa {
 protected:
  enum class End { StoppedWhileFramesFlow, StoppedWithoutFrames, TimedOut };

  void EveryTypeFailsWithItsReason(const char* model) {
    struct Case {
      int type;
      End end;
    } const cases[] = {// frames flow until the first lost transfers, which last
                       {9, End::StoppedWhileFramesFlow}, {0, End::StoppedWithoutFrames},
                       {1, End::StoppedWithoutFrames},   {9, End::StoppedWithoutFrames},
                       {0, End::TimedOut},               {1, End::TimedOut},
                       {9, End::TimedOut}};
    KesaCameraHandle h = Ready(model);
    ASSERT_NE(h, nullptr) << model;
    for (const Case& c : cases) {
      const std::string what =
          std::string(model) + " type " + std::to_string(c.type) + " end " + std::to_string(static_cast<int>(c.end));
      ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, c.type), 1) << what;
      int width = 0, height = 0, bytes = 0;
      ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1) << what;
      ASSERT_EQ(KESA_SIA_GetBytesAChannelEx(h, 1, &bytes), 1) << what;
      const std::size_t pixel = c.type == 0 ? 3u * std::size_t(bytes) : 2u;
      std::vector<std::uint16_t> still((std::size_t(width) * std::size_t(height) * pixel + 1) / 2, 0xEEEE);
      ASSERT_EQ(KESA_SetTimeoutEx(h, 1, c.end == End::TimedOut ? 300 : 20000), 1) << what;
      ASSERT_EQ(KESA_SetLastErrorEx(h, 1, 0), 1);
      if (c.end == End::StoppedWithoutFrames) Quvi()->FailTransfers(1'000'000);
      auto capture = std::async(std::launch::async, [&] { return KESA_CaptureEx(h, still.data()); });
      if (c.end != End::TimedOut) {
        // The stop is taken once the still runs (state 3); the refusals before
        // record 4, and the still records nothing until it ends.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (KESA_SIA_StopEx(h, 1) != 1 && std::chrono::steady_clock::now() < deadline &&
               capture.wait_for(0s) != std::future_status::ready) {
          KESA_SetLastErrorEx(h, 1, 0);
          std::this_thread::yield();
        }
      }
      ASSERT_EQ(capture.wait_for(30s), std::future_status::ready) << what;
      EXPECT_EQ(capture.get(), 0) << what;
      EXPECT_EQ(LastError(h), c.end == End::TimedOut ? 102 : 0) << what;
      EXPECT_EQ(std::count(still.begin(), still.end(), 0xEEEE), std::ptrdiff_t(still.size())) << what;
      EXPECT_EQ(KESA_SetTimeoutEx(h, 1, 1000), 1) << what;  // state 1 again
    }
  }
};

TEST_F(KesaFailedStills, AFailedQz430StillOfEveryTypeFailsWithItsReason) { EveryTypeFailsWithItsReason("QZ430:1"); }
TEST_F(KesaFailedStills, AFailedQz460StillOfEveryTypeFailsWithItsReason) { EveryTypeFailsWithItsReason("QZ460:1"); }

}  // namespace
