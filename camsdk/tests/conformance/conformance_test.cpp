// The contract every camera family shares, checked the same way against each
// row of the table: open and delete, live view, stills, setters, calls from
// inside callbacks, wrong states, two threads at once, delete and exit, bad
// arguments. Cameras are reached only through the exported CAM_* functions of
// libSencor64.so, which this program links as applications do.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conformance_camera.h"
#include "conformance_rows.h"
#include "conformance_runner.h"

namespace conformance {
namespace {

class CameraFamily : public ::testing::TestWithParam<Row> {
 protected:
  const Row& row() const { return GetParam(); }

  // The camera opened, with the row's live size and region set.
  void open(Camera& camera) {
    ASSERT_EQ(camera.open(), "");
    ASSERT_EQ(setLiveSetup(row(), camera.handle()), "");
  }

  // Live view delivers frames, and stops.
  void expectLiveWorks(Camera& camera, const char* when) {
    const auto since = Clock::now();
    const Timed start = camera.startLive();
    ASSERT_EQ(start.result, 1) << when << ": CAM_LV_StartMovieEx failed with " << describe(start.pair);
    EXPECT_TRUE(camera.waitFrames(3, 5s, since)) << when << ": fewer than three frames within 5 s";
    const Timed stop = camera.stopLive();
    EXPECT_EQ(stop.result, 1) << when << ": CAM_LV_StopMovieEx failed with " << describe(stop.pair);
  }

  // A refusal: result 0 and an error in the pair.
  static void expectRefused(const Timed& t, const std::string& what) {
    EXPECT_EQ(t.result, 0) << what << " was accepted";
    EXPECT_NE(t.pair.last, kCAM_NO_ERROR) << what << " failed without an error in the pair";
  }

  // Live view started, or the pair it was refused with.
  static ::testing::AssertionResult started(const Timed& t) {
    if (t.result == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "CAM_LV_StartMovieEx failed with " << describe(t.pair);
  }

  static bool refusedAsUnsupported(const Timed& t) { return t.result == 0 && t.pair.last == kCAM_API_NOT_SUPPORTED; }

  // A setter given the value its getter read and refused with the setter's
  // own invalid-value error: the camera takes no such setting (the simulated
  // QZ660 takes no exposure mode at all). What the table says, or none.
  std::optional<std::string> refusedByDesign(const std::string& what, const Timed& t) const {
    static const std::map<std::string, int> kValueErrors = {
        {"CAM_EXP_SetModeEx", kCAM_EXP_INVALID_MODE},
        {"CAM_EXP_SetManualShutterSpeedEx", kCAM_EXP_INVALID_SHUTTER_SPEED},
        {"CAM_WB_SetModeEx", kCAM_WB_INVALID_MODE},
        {"CAM_WB_SetRGBGainEx", kCAM_WB_INVALID_GAIN}};
    const auto error = kValueErrors.find(what);
    if (t.result != 0 || error == kValueErrors.end() || t.pair.last != error->second) return std::nullopt;
    const auto reason = row().refusals.find(what);
    return what + " (" +
           (reason != row().refusals.end() ? reason->second
                                            : "the camera refuses the value it reports with " + describe(t.pair)) +
           ")";
  }
};

// 1. Open, initialise, run live view and delete 100 times: the process holds
// the threads and files it held after the first cycle, and every cycle after
// the tenth leaves its memory within 2 MB of where the tenth left it (the
// first cycles fill the libraries' and the C library's caches once). Live
// view in every cycle: what a camera starts for its frames goes with its delete too.
TEST_P(CameraFamily, OpenInitDeleteCycles) {
  runCheck(row(), Check::OpenInitDelete, [&] {
    // Under the sanitizers resident memory is mostly their own shadow and
    // quarantine, so there the check follows the heap in use instead.
    const bool sanitized = std::string(memoryKind()) != "resident memory";
    constexpr int kCycles = 100;
    constexpr int kSettled = 10;
    constexpr long kAllowedKb = 2048;
    ProcessUse first, settled, most;
    int mostAt = kSettled;
    int done = 1;  // the last cycle that left the process as it should
    // The application's live buffers, kept over the cycles: the memory measured is the SDK's.
    LiveBuffers kept;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      {
        Camera camera(row().cameraId, kept);
        ASSERT_EQ(camera.open(), "") << "cycle " << cycle;
        ASSERT_EQ(setLiveSetup(row(), camera.handle()), "") << "cycle " << cycle;
        expectLiveWorks(camera, ("cycle " + std::to_string(cycle)).c_str());
        if (HasFailure()) return;
        const Timed removed = camera.remove();
        ASSERT_EQ(removed.result, 1) << "cycle " << cycle << ": CAM_DeleteCameraEx failed with "
                                     << describe(removed.pair);
      }
      ProcessUse now = processUse();
      if (cycle == 1) {
        first = now;
        continue;
      }
      // Threads of the deleted camera may take a moment to be reaped; one the
      // first cycle left may end later still, and the process then holds less.
      const auto deadline = Clock::now() + 2s;
      while ((now.threads > first.threads || now.files > first.files) && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        now = processUse();
      }
      EXPECT_LE(now.threads, first.threads) << "threads after cycle " << cycle;
      EXPECT_LE(now.files, first.files) << "open files after cycle " << cycle;
      if (now.threads > first.threads || now.files > first.files) break;
      first.threads = now.threads;
      first.files = now.files;
      done = cycle;
      if (cycle == kSettled) settled = most = now;
      if (cycle <= kSettled) continue;
      if (now.memoryKb > most.memoryKb) {
        most = now;
        mostAt = cycle;
      }
      EXPECT_LE(now.memoryKb - settled.memoryKb, kAllowedKb)
          << memoryKind() << " after cycle " << cycle << ": " << now.memoryKb << " kB, against " << settled.memoryKb
          << " kB after cycle " << kSettled;
      if (now.memoryKb - settled.memoryKb > kAllowedKb) break;
    }
    if (done < kSettled) return;
    std::string note = std::to_string(done) + " cycles, " + memoryKind() + " " +
                       std::to_string(settled.memoryKb) + " kB after cycle " + std::to_string(kSettled) +
                       ", at most " + std::to_string(most.memoryKb) + " kB after it (cycle " +
                       std::to_string(mostAt) + ")";
    if (sanitized)
      note += "; measured as the heap in use, this build's resident memory being mostly the sanitizer's "
              "shadow and quarantine: the release build measures resident memory";
    if (::testing::Test::HasFailure())
      std::printf("%s\n", note.c_str());
    else
      noteWithPass(note);
  });
}

// 2. Live view started and stopped 20 times: frames come quickly after each
// start, each stop is prompt, and no frame comes after a stop has returned.
TEST_P(CameraFamily, LiveStartedAndStopped20Times) {
  runCheck(row(), Check::LiveStartStop, [&] {
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    for (int cycle = 1; cycle <= 20; ++cycle) {
      const auto since = Clock::now();
      const Timed start = camera.startLive();
      ASSERT_EQ(start.result, 1) << "cycle " << cycle << ": CAM_LV_StartMovieEx failed with " << describe(start.pair);
      EXPECT_TRUE(camera.waitFrames(3, 5s, since)) << "cycle " << cycle << ": fewer than three frames within 5 s";
      const Timed stop = camera.stopLive();
      EXPECT_EQ(stop.result, 1) << "cycle " << cycle << ": CAM_LV_StopMovieEx failed with " << describe(stop.pair);
      EXPECT_LT(stop.took, 2s) << "cycle " << cycle << ": the stop took " << millis(stop.took);
    }
    // Time for a late frame to show itself.
    std::this_thread::sleep_for(std::max<Clock::duration>(3 * camera.frameTime(), 300ms));
    EXPECT_EQ(camera.framesAfterStop(), 0) << "frame callbacks after CAM_LV_StopMovieEx had returned";
    EXPECT_EQ(camera.errorReports(), std::vector<std::string>{});
  });
}

// 3. A still during live view is taken, or refused at once while live view
// goes on; after a still, live view started again from the main thread or
// from inside the still callback delivers frames of the live size.
TEST_P(CameraFamily, StillDuringLiveViewAndLiveViewAfterIt) {
  runCheck(row(), Check::StillDuringLive, [&] {
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    auto since = Clock::now();
    ASSERT_TRUE(started(camera.startLive()));
    ASSERT_TRUE(camera.waitFrames(3, 5s, since)) << "no live frames";
    const Frame liveSize = camera.framesSince(since).back();

    const Timed still = camera.captureStill();
    if (still.result == 1) {
      EXPECT_EQ(camera.waitStill(30s), kCAM_NO_ERROR) << "the still during live view";
    } else {
      EXPECT_EQ(still.pair, (ErrorPair{kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE}))
          << "a still during live view was refused with " << describe(still.pair);
      EXPECT_LT(still.took, 1s) << "the refusal took " << millis(still.took);
      EXPECT_TRUE(camera.waitFrames(3, 5s)) << "live view did not go on after the refused still";
    }
    camera.stopLive();
    camera.clearErrorReports();

    // That frames come, not how fast: at least 5 s and four frame times as live view
    // ran before the still (the PCI row's first frames after a restart took over 2 s
    // under load, a full-size frame-grabber frame takes seconds under ThreadSanitizer).
    auto expectLiveSizeFrames = [&](Clock::time_point from, const char* how) {
      const Clock::duration limit = std::max<Clock::duration>(5s, 4 * camera.frameTime());
      EXPECT_TRUE(camera.waitFrames(2, limit, from)) << how << ": no two frames within " << millis(limit);
      for (const auto& f : camera.framesSince(from))
        EXPECT_TRUE(f.width == liveSize.width && f.height == liveSize.height)
            << how << ": a frame of " << f.width << " x " << f.height << ", live size " << liveSize.width << " x "
            << liveSize.height;
      EXPECT_EQ(camera.errorReports(), std::vector<std::string>{}) << how;
    };

    // Live view started again from the main thread once the still is in.
    ASSERT_EQ(camera.captureStill().result, 1) << describe(cameraPair(camera.handle()));
    ASSERT_EQ(camera.waitStill(30s), kCAM_NO_ERROR);
    since = Clock::now();
    ASSERT_EQ(camera.startLive().result, 1) << describe(cameraPair(camera.handle()));
    expectLiveSizeFrames(since, "started from the main thread after a still");
    camera.stopLive();

    // Started from inside the still callback, as the bridge does, while
    // another thread sets the region live view already has.
    tagCAM_RECTANGLE_EX region{};
    const bool regions = row().noRegion.empty() && CAM_LV_GetROI(camera.handle(), 1, &region) == 1;
    std::atomic<bool> done{false};
    std::atomic<int> restarted{-1};
    std::atomic<Clock::rep> stillAt{0};
    camera.onStill = [&](CAM_HANDLE, int) {
      stillAt = Clock::now().time_since_epoch().count();
      restarted = camera.startLive().result;
    };
    std::thread regionSetter([&] {
      while (regions && !done) {
        timed("CAM_LV_SetROI from another thread", camera.handle(),
              [&] { return CAM_LV_SetROI(camera.handle(), 1, &region); });
        std::this_thread::sleep_for(2ms);
      }
    });
    camera.clearErrorReports();
    const Timed second = camera.captureStill();
    EXPECT_EQ(second.result, 1) << describe(second.pair);
    EXPECT_EQ(camera.waitStill(30s), kCAM_NO_ERROR);
    camera.onStill = nullptr;
    EXPECT_EQ(restarted.load(), 1) << "CAM_LV_StartMovieEx from the still callback failed with "
                                   << describe(cameraPair(camera.handle()));
    if (restarted == 1)
      expectLiveSizeFrames(Clock::time_point(Clock::duration(stillAt.load())), "started from the still callback");
    done = true;
    regionSetter.join();
    camera.stopLive();
  });
}

// 4. Each setter returns within two frame times and 100 ms during live view;
// a new region or binning shows in the frames' size within five frames.
TEST_P(CameraFamily, SettersDuringLiveViewArePrompt) {
  runCheck(row(), Check::SettersDuringLive, [&] {
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    CAM_HANDLE h = camera.handle();
    ASSERT_TRUE(started(camera.startLive()));
    ASSERT_TRUE(camera.waitFrames(6, 10s)) << "no live frames";
    camera.clearErrorReports();

    std::vector<std::string> skipped;
    // restarts: a region or binning change, which some families make by restarting live view.
    auto expectPrompt = [&](const char* what, const std::function<int()>& call, bool restarts = false) {
      const Timed t = timed(what, h, call);
      // Not supported, or not in the mode the camera is in (gains under automatic balance).
      if (refusedAsUnsupported(t) || (t.result == 0 && t.pair.last == kCAM_WB_CANNOT_SET_GAIN_IN_CURRENT_MODE)) {
        skipped.push_back(what);
        return false;
      }
      if (const auto reason = refusedByDesign(what, t)) {
        skipped.push_back(*reason);
        return false;
      }
      // The frame time as the setter saw it: a loaded machine slows the frames too.
      const auto limit = 2 * camera.frameTime() + 100ms + (restarts ? row().liveRestart : 0ms);
      EXPECT_EQ(t.result, 1) << what << " failed with " << describe(t.pair);
      EXPECT_LT(t.took, limit) << what << " took " << millis(t.took) << ", frame time " << millis(camera.frameTime());
      return t.result == 1;
    };
    // Each setter is given the value its getter reads: it goes all the way
    // through the camera without changing what the frames show.
    tagCAM_EXP_MODE exposureMode{};
    if (CAM_EXP_GetModeEx(h, 1, &exposureMode) == 1)
      expectPrompt("CAM_EXP_SetModeEx", [&] { return CAM_EXP_SetModeEx(h, 1, exposureMode); });
    tagCAM_RATIONAL shutter{};
    if (CAM_EXP_GetManualShutterSpeedEx(h, 1, &shutter) == 1)
      expectPrompt("CAM_EXP_SetManualShutterSpeedEx", [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, &shutter); });
    tagCAM_WB_MODE balanceMode{};
    if (CAM_WB_GetModeEx(h, 1, &balanceMode) == 1)
      expectPrompt("CAM_WB_SetModeEx", [&] { return CAM_WB_SetModeEx(h, 1, balanceMode); });
    double red = 0, green = 0, blue = 0;
    if (CAM_WB_GetRGBGainEx(h, 1, &red, &green, &blue) == 1)
      expectPrompt("CAM_WB_SetRGBGainEx", [&] { return CAM_WB_SetRGBGainEx(h, 1, red, green, blue); });

    // The size the frames report within five frames of the setter's return.
    auto expectSize = [&](const char* what, int32_t width, int32_t height) {
      const auto since = Clock::now();
      EXPECT_TRUE(camera.waitFrames(5, 5s + 5 * camera.frameTime(), since)) << what << ": frames stopped";
      const auto frames = camera.framesSince(since);
      const bool shown = std::any_of(frames.begin(), frames.end(),
                                     [&](const Frame& f) { return f.width == width && f.height == height; });
      EXPECT_TRUE(shown && frames.back().width == width && frames.back().height == height)
          << what << ": frames do not show " << width << " x " << height << " within five frames (last "
          << (frames.empty() ? 0 : frames.back().width) << " x " << (frames.empty() ? 0 : frames.back().height) << ")";
    };
    const Frame before = camera.framesSince(Clock::time_point{}).back();
    if (!row().noRegion.empty()) {
      skipped.push_back("region (" + row().noRegion + ")");
    } else if (row().region) {
      tagCAM_RECTANGLE_EX original{};
      ASSERT_EQ(CAM_LV_GetROI(h, 1, &original), 1) << describe(cameraPair(h));
      const tagCAM_RECTANGLE_EX region = *row().region;
      if (expectPrompt("CAM_LV_SetROI", [&] { return CAM_LV_SetROI(h, 1, &region); }, true)) {
        expectSize("the new region", row().regionWidth, row().regionHeight);
        if (expectPrompt("CAM_LV_SetROI back", [&] { return CAM_LV_SetROI(h, 1, &original); }, true))
          expectSize("the region set back", before.width, before.height);
      }
    }
    if (!row().noBinning.empty()) {
      skipped.push_back("binning (" + row().noBinning + ")");
    } else if (row().binning) {
      const auto mode = static_cast<tagCAM_LV_BINNING_MODE>(*row().binning);
      if (expectPrompt("CAM_LV_SetBinningModeEx", [&] { return CAM_LV_SetBinningModeEx(h, 1, mode); }, true)) {
        expectSize("the binning", row().binnedWidth, row().binnedHeight);
        tagCAM_LV_BINNING_MODE now{};
        EXPECT_EQ(CAM_LV_GetBinningModeEx(h, 1, &now), 1) << describe(cameraPair(h));
        EXPECT_EQ(now, mode) << "the binning mode read back";
        if (expectPrompt("CAM_LV_SetBinningModeEx back",
                         [&] { return CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)); },
                         true))
          expectSize("the binning set back", before.width, before.height);
      }
    }
    EXPECT_EQ(camera.errorReports(), std::vector<std::string>{});
    EXPECT_EQ(camera.stopLive().result, 1);
    if (!skipped.empty()) {
      std::string text;
      for (const auto& s : skipped) text += (text.empty() ? "" : ", ") + s;
      noteWithPass("not applicable: " + text);
    }
  });
}

// 5. From inside the callbacks: getters, a setter and the live stop answer;
// delete and initialisation are refused with (4, 1000); a stop from the
// frame callback racing one from another thread returns in both.
TEST_P(CameraFamily, CallsFromInsideCallbacks) {
  runCheck(row(), Check::CallsFromCallbacks, [&] {
    struct Call {
      std::string what;
      Timed t;
    };
    // Everything the callbacks touch outlives the camera: after a failed
    // assertion the camera is deleted, ending its callbacks, before these go.
    std::mutex mutex;
    std::vector<Call> calls;
    std::atomic<bool> first{true};
    std::atomic<bool> stoppedInside{false};
    std::atomic<int> framesAfterInsideStop{0};
    std::vector<unsigned char> info(64 * 1024);
    std::atomic<bool> racing{false};
    std::atomic<bool> insideReturned{false};
    std::atomic<int> frames{0};
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    const ErrorPair refused{kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE};
    auto call = [&](const char* what, CAM_HANDLE errorsOf, const std::function<int()>& body) {
      Timed t = timed(what, errorsOf, body);
      std::lock_guard lock(mutex);
      calls.push_back({what, t});
    };
    auto expectAnswered = [&](const Call& c) {
      EXPECT_LT(c.t.took, 1s) << c.what << " from the callback took " << millis(c.t.took);
    };
    auto expectCall = [&](const std::string& what, int result, const std::optional<ErrorPair>& pair = {}) {
      std::lock_guard lock(mutex);
      const auto it = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; });
      ASSERT_NE(it, calls.end()) << what << " was not called";
      expectAnswered(*it);
      EXPECT_EQ(it->t.result, result) << what << " from the callback: " << describe(it->t.pair);
      if (pair) {
        EXPECT_EQ(it->t.pair, *pair) << what << " from the callback: " << describe(it->t.pair);
      }
    };

    // From the frame callback, on the first frame.
    camera.onFrame = [&](CAM_HANDLE h, const Frame&) {
      if (stoppedInside) ++framesAfterInsideStop;
      if (!first.exchange(false)) return !stoppedInside;
      int32_t w = 0, ht = 0;
      tagCAM_EXP_MODE mode{};
      call("CAM_LV_GetImageSizeEx", h, [&] { return CAM_LV_GetImageSizeEx(h, 1, &w, &ht); });
      call("CAM_EXP_GetModeEx", h, [&] { return CAM_EXP_GetModeEx(h, 1, &mode); });
      call("CAM_EXP_SetModeEx", h, [&] { return CAM_EXP_SetModeEx(h, 1, mode); });
      call("CAM_DeleteCameraEx", nullptr, [&] { return CAM_DeleteCameraEx(h, 1); });
      call("CAM_InitCameraEx", h, [&] { return CAM_InitCameraEx(h, 0, nullptr); });
      call("CAM_LV_StopMovieEx", h, [&] { return CAM_LV_StopMovieEx(h, 1); });
      stoppedInside = true;
      return false;
    };
    // The only frame may come before the start returns: counted from before it.
    const auto beforeStart = Clock::now();
    ASSERT_TRUE(started(camera.startLive()));
    ASSERT_TRUE(camera.waitFrames(1, 5s, beforeStart)) << "no live frame";
    {
      Watchdog::Guard guard("the frame callback's calls", kHang);
      while (!stoppedInside) std::this_thread::sleep_for(1ms);
    }
    expectCall("CAM_LV_GetImageSizeEx", 1);
    expectCall("CAM_EXP_GetModeEx", 1);
    std::optional<std::string> modeRefused;
    {
      std::lock_guard lock(mutex);
      const auto it = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.what == "CAM_EXP_SetModeEx"; });
      if (it != calls.end() && (modeRefused = refusedByDesign(it->what, it->t))) expectAnswered(*it);
    }
    if (modeRefused)
      noteWithPass("not applicable: " + *modeRefused);
    else
      expectCall("CAM_EXP_SetModeEx", 1);
    expectCall("CAM_DeleteCameraEx", 0, refused);
    expectCall("CAM_InitCameraEx", 0, refused);
    expectCall("CAM_LV_StopMovieEx", 1);
    std::this_thread::sleep_for(std::max<Clock::duration>(3 * camera.frameTime(), 300ms));
    EXPECT_EQ(framesAfterInsideStop.load(), 0) << "frames after the stop from the frame callback";
    EXPECT_EQ(CAM_IsCameraObjectValidEx(camera.handle()), 1) << "the refused delete took the camera";
    camera.onFrame = nullptr;

    // From the still callback.
    calls.clear();
    camera.onStill = [&](CAM_HANDLE h, int) {
      call("CAM_SIA_GetImageInformation", h,
           [&] { return CAM_SIA_GetImageInformation(h, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(info.data())); });
      call("CAM_DeleteCameraEx", nullptr, [&] { return CAM_DeleteCameraEx(h, 1); });
      call("CAM_InitCameraEx", h, [&] { return CAM_InitCameraEx(h, 0, nullptr); });
    };
    ASSERT_EQ(camera.captureStill().result, 1) << describe(cameraPair(camera.handle()));
    EXPECT_EQ(camera.waitStill(30s), kCAM_NO_ERROR);
    camera.onStill = nullptr;
    {
      // Answered: with the record, or at once as not supported by the family.
      std::lock_guard lock(mutex);
      const auto it = std::find_if(calls.begin(), calls.end(),
                                   [](const Call& c) { return c.what == "CAM_SIA_GetImageInformation"; });
      ASSERT_NE(it, calls.end()) << "the still callback did not run";
      expectAnswered(*it);
      EXPECT_TRUE(it->t.result == 1 || refusedAsUnsupported(it->t))
          << "CAM_SIA_GetImageInformation from the still callback: " << describe(it->t.pair);
    }
    expectCall("CAM_DeleteCameraEx", 0, refused);
    expectCall("CAM_InitCameraEx", 0, refused);

    // A stop from the frame callback racing a stop from the main thread.
    camera.onFrame = [&](CAM_HANDLE h, const Frame&) {
      if (++frames != 3) return !racing.load();
      racing = true;
      timed("CAM_LV_StopMovieEx from the frame callback, racing", h, [&] { return CAM_LV_StopMovieEx(h, 1); });
      insideReturned = true;
      return false;
    };
    ASSERT_TRUE(started(camera.startLive()));
    {
      Watchdog::Guard guard("waiting for the third frame", kHang);
      while (!racing) std::this_thread::sleep_for(100us);
    }
    const Timed outside = camera.stopLive();
    {
      Watchdog::Guard guard("the frame callback's racing stop", kHang);
      while (!insideReturned) std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(outside.took, 2s) << "the stop racing the callback's stop took " << millis(outside.took);
    camera.onFrame = nullptr;
    camera.clearErrorReports();
    expectLiveWorks(camera, "after the racing stops");
  });
}

// 6. Calls in the wrong state give the family's error and leave the camera usable.
TEST_P(CameraFamily, WrongStateCallsAreRefusedAndLeaveTheCameraUsable) {
  runCheck(row(), Check::WrongState, [&] {
    Camera camera(row().cameraId);
    ASSERT_EQ(camera.create(), "");
    const Timed early = camera.captureStill();
    EXPECT_EQ(early.result, 0) << "a still before initialisation was accepted";
    EXPECT_EQ(early.pair, (ErrorPair{kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE}))
        << "a still before initialisation: " << describe(early.pair);
    EXPECT_EQ(camera.waitStill(300ms), -1) << "a refused still reported through the callback";
    camera.clearErrorReports();

    open(camera);
    if (HasFatalFailure()) return;
    const Timed idleStop = camera.stopLive();
    if (row().idleStopRefusal) {
      EXPECT_EQ(idleStop.result, 0) << "a live stop while idle was accepted";
      EXPECT_EQ(idleStop.pair, (ErrorPair{row().idleStopRefusal->first, row().idleStopRefusal->second}))
          << "a live stop while idle: " << describe(idleStop.pair);
    } else {
      EXPECT_EQ(idleStop.result, 1) << "a live stop while idle failed with " << describe(idleStop.pair);
    }
    expectLiveWorks(camera, "after a stop while idle");

    // Live view asked for while a still is on its way: refused with the
    // family's error, or taken once the still is done; the still completes.
    const Timed still = camera.captureStill();
    ASSERT_EQ(still.result, 1) << "CAM_SIA_CaptureEx failed with " << describe(still.pair);
    const bool stillDone = camera.stillArrived();
    const Timed live = camera.startLive();
    if (live.result == 0) {
      EXPECT_NE(live.pair.last, kCAM_NO_ERROR) << "live view during a still failed without an error";
    } else if (!stillDone) {
      EXPECT_EQ(camera.waitStill(kHang), kCAM_NO_ERROR) << "the still did not complete after live view started";
      camera.stopLive();
    }
    EXPECT_EQ(camera.waitStill(20s), kCAM_NO_ERROR) << "the still did not complete";
    camera.stopLive();
    camera.clearErrorReports();
    expectLiveWorks(camera, "after live view was asked for during a still");
    EXPECT_EQ(camera.errorReports(), std::vector<std::string>{});
  });
}

// 7. Two threads call getters and setters on one camera during live view.
TEST_P(CameraFamily, TwoThreadsCallDuringLiveView) {
  runCheck(row(), Check::ConcurrentCalls, [&] {
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    CAM_HANDLE h = camera.handle();
    ASSERT_TRUE(started(camera.startLive()));
    ASSERT_TRUE(camera.waitFrames(3, 5s)) << "no live frames";
    tagCAM_EXP_MODE exposureMode{};
    tagCAM_WB_MODE balanceMode{};
    tagCAM_RATIONAL shutter{};
    double gains[3] = {};
    const bool hasExposure = CAM_EXP_GetModeEx(h, 1, &exposureMode) == 1;
    const bool hasBalance = CAM_WB_GetModeEx(h, 1, &balanceMode) == 1;
    const bool hasShutter = CAM_EXP_GetManualShutterSpeedEx(h, 1, &shutter) == 1;
    const bool hasGains = CAM_WB_GetRGBGainEx(h, 1, &gains[0], &gains[1], &gains[2]) == 1;
    const auto end = Clock::now() + 3s;
    // Rounds of five calls each thread got through: a setting may wait for the
    // frame request in progress, so on a loaded machine a round can take frames.
    std::atomic<int> exposureRounds{0}, balanceRounds{0};
    auto exposureCalls = [&] {
      while (Clock::now() < end) {
        int32_t w = 0, ht = 0;
        tagCAM_EXP_MODE mode{};
        tagCAM_RATIONAL speed{};
        timed("CAM_LV_GetImageSizeEx", h, [&] { return CAM_LV_GetImageSizeEx(h, 1, &w, &ht); });
        timed("CAM_EXP_GetModeEx", h, [&] { return CAM_EXP_GetModeEx(h, 1, &mode); });
        if (hasExposure) timed("CAM_EXP_SetModeEx", h, [&] { return CAM_EXP_SetModeEx(h, 1, exposureMode); });
        timed("CAM_EXP_GetManualShutterSpeedEx", h, [&] { return CAM_EXP_GetManualShutterSpeedEx(h, 1, &speed); });
        if (hasShutter)
          timed("CAM_EXP_SetManualShutterSpeedEx", h, [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, &shutter); });
        ++exposureRounds;
      }
    };
    auto balanceCalls = [&] {
      while (Clock::now() < end) {
        double r = 0, g = 0, b = 0;
        tagCAM_WB_MODE mode{};
        tagCAM_LV_MOVIE_STATE state{};
        timed("CAM_WB_GetModeEx", h, [&] { return CAM_WB_GetModeEx(h, 1, &mode); });
        if (hasBalance) timed("CAM_WB_SetModeEx", h, [&] { return CAM_WB_SetModeEx(h, 1, balanceMode); });
        timed("CAM_WB_GetRGBGainEx", h, [&] { return CAM_WB_GetRGBGainEx(h, 1, &r, &g, &b); });
        if (hasGains)
          timed("CAM_WB_SetRGBGainEx", h, [&] { return CAM_WB_SetRGBGainEx(h, 1, gains[0], gains[1], gains[2]); });
        timed("CAM_LV_GetMovieStateEx", h, [&] { return CAM_LV_GetMovieStateEx(h, 1, &state); });
        ++balanceRounds;
      }
    };
    std::thread first(exposureCalls), second(balanceCalls);
    first.join();
    second.join();
    EXPECT_GE(exposureRounds.load(), 2) << "the exposure thread hardly got through";
    EXPECT_GE(balanceRounds.load(), 2) << "the balance thread hardly got through";
    EXPECT_TRUE(camera.waitFrames(3, 5s)) << "live view did not go on after the two threads";
    const Timed stop = camera.stopLive();
    EXPECT_EQ(stop.result, 1) << describe(stop.pair);
    EXPECT_LT(stop.took, 2s) << "the stop took " << millis(stop.took);
  });
}

// 8. Delete during live view is taken or refused at once; after a stop it is
// prompt; a process that ends with its camera open exits cleanly.
TEST_P(CameraFamily, DeleteDuringLiveViewAndExitWithTheCameraOpen) {
  runCheck(row(), Check::DeleteAndExit, [&] {
    {
      Camera camera(row().cameraId);
      open(camera);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(started(camera.startLive()));
      ASSERT_TRUE(camera.waitFrames(3, 5s)) << "no live frames";
      const Timed removed = camera.remove();
      if (removed.result == 1) {
        EXPECT_LT(removed.took, 2s) << "the delete during live view took " << millis(removed.took);
        const auto frames = camera.frameCount();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(camera.frameCount(), frames) << "frames after the camera was deleted";
      } else {
        EXPECT_EQ(removed.pair, (ErrorPair{kCAM_API_CALLED_IN_INVALID_STATE, kCAM_DETAIL_NONE}))
            << "the delete during live view was refused with " << describe(removed.pair);
        EXPECT_LT(removed.took, 1s) << "the refusal took " << millis(removed.took);
        EXPECT_EQ(camera.stopLive().result, 1);
        const Timed after = camera.remove();
        EXPECT_EQ(after.result, 1) << "the delete after the stop failed with " << describe(after.pair);
        EXPECT_LT(after.took, 2s) << "the delete after the stop took " << millis(after.took);
      }
    }
    for (const char* mode : {"live", "still"}) {
      std::string output;
      const auto code = runExitProbe(row(), mode, &output);
      EXPECT_EQ(code, std::optional<int>(0)) << "a process ending with its camera open after " << mode
                                             << (code ? " exited with " + std::to_string(*code) : " hung") << ":\n"
                                             << output;
    }
  });
}

// 9. Null pointers and out-of-range values give the error pair, never a crash.
TEST_P(CameraFamily, BadArgumentsGiveTheErrorPair) {
  runCheck(row(), Check::BadArguments, [&] {
    Camera camera(row().cameraId);
    open(camera);
    if (HasFatalFailure()) return;
    CAM_HANDLE h = camera.handle();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const tagCAM_RECTANGLE_EX inverted{500, 500, 100, 100};
    const tagCAM_RECTANGLE_EX outside{0, 0, 1 << 30, 1 << 30};
    const tagCAM_RECTANGLE_EX negative{-100, -100, 100, 100};
    tagCAM_RATIONAL zero{0, 0}, noDenominator{1, 0}, negativeTime{-1, 1000};
    int32_t w = 0, ht = 0;
    struct Case {
      const char* what;
      std::function<int()> call;
    };
    // Getters given nowhere to write.
    const std::vector<Case> nullOutputs = {
        {"CAM_LV_GetImageSizeEx(null, null)", [&] { return CAM_LV_GetImageSizeEx(h, 1, nullptr, nullptr); }},
        {"CAM_SIA_GetImageSizeEx(null, null)", [&] { return CAM_SIA_GetImageSizeEx(h, 1, nullptr, nullptr); }},
        {"CAM_SIA_GetCaptureImageSizeEx(nulls)",
         [&] { return CAM_SIA_GetCaptureImageSizeEx(h, 1, nullptr, nullptr, nullptr, nullptr); }},
        {"CAM_LV_GetBinningModeEx(null)", [&] { return CAM_LV_GetBinningModeEx(h, 1, nullptr); }},
        {"CAM_EXP_GetModeEx(null)", [&] { return CAM_EXP_GetModeEx(h, 1, nullptr); }},
        {"CAM_EXP_SetManualShutterSpeedEx(null)", [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, nullptr); }},
        {"CAM_EXP_GetManualShutterSpeedEx(null)", [&] { return CAM_EXP_GetManualShutterSpeedEx(h, 1, nullptr); }},
        {"CAM_EXP_GetIsoEx(null)", [&] { return CAM_EXP_GetIsoEx(h, 1, nullptr); }},
        {"CAM_WB_GetModeEx(null)", [&] { return CAM_WB_GetModeEx(h, 1, nullptr); }},
        {"CAM_WB_GetRGBGainEx(nulls)", [&] { return CAM_WB_GetRGBGainEx(h, 1, nullptr, nullptr, nullptr); }},
        {"CAM_AE_AvePixelsEx(null)", [&] { return CAM_AE_AvePixelsEx(h, 1, nullptr); }},
        {"CAM_WB_AvePixelsEx(null)", [&] { return CAM_WB_AvePixelsEx(h, 1, nullptr); }},
        {"CAM_BB_AvePixelsEx(null)", [&] { return CAM_BB_AvePixelsEx(h, 1, nullptr); }},
        {"CAM_FCS_AvePixelsEx(null)", [&] { return CAM_FCS_AvePixelsEx(h, 1, nullptr); }},
        {"CAM_LV_GetMovieStateEx(null)", [&] { return CAM_LV_GetMovieStateEx(h, 1, nullptr); }},
        {"CAM_SIA_GetImageInformation(null)", [&] { return CAM_SIA_GetImageInformation(h, 1, nullptr); }},
        {"CAM_GetImageInformation(null)", [&] { return CAM_GetImageInformation(h, 1, nullptr); }},
        {"CAM_GetRegisteredCallbackEx(nulls)", [&] { return CAM_GetRegisteredCallbackEx(h, nullptr, nullptr); }},
        {"CAM_GetVersionEx(null)", [&] { return CAM_GetVersionEx(h, 1, kCAM_DLL_SENCOR, nullptr); }},
    };
    // The version and serial number of every device, given nowhere to write.
    std::vector<std::pair<std::string, std::function<int()>>> textOutputs;
    for (int d = kCAM_CAMERA_HEAD; d <= kCAM_SYS_MALAD; ++d) {
      const auto device = static_cast<tagCAM_DEVICE_ID>(d);
      textOutputs.emplace_back("CAM_GetVersionEx(device " + std::to_string(d) + ", null)",
                               [&h, device] { return CAM_GetVersionEx(h, 1, device, nullptr); });
      textOutputs.emplace_back("CAM_GetSerialNumberEx(device " + std::to_string(d) + ", null)",
                               [&h, device] { return CAM_GetSerialNumberEx(h, 1, device, nullptr); });
    }
    const auto nullOutputsRefused = [&](const std::string& when) {
      for (const auto& c : nullOutputs) expectRefused(timed(c.what, h, c.call), when + c.what);
      for (const auto& [what, call] : textOutputs) expectRefused(timed(what.c_str(), h, call), when + what);
    };
    nullOutputsRefused("idle: ");
    // In manual exposure too, where an exposure controller answers what an automatic mode refuses.
    tagCAM_EXP_MODE mode{};
    if (CAM_EXP_GetModeEx(h, 1, &mode) == 1 && CAM_EXP_SetModeEx(h, 1, static_cast<tagCAM_EXP_MODE>(0)) == 1) {
      nullOutputsRefused("idle, manual exposure: ");
      EXPECT_EQ(CAM_EXP_SetModeEx(h, 1, mode), 1) << "the exposure mode could not be set back";
    }
    const auto since = Clock::now();
    const Timed start = camera.startLive();
    ASSERT_TRUE(started(start));
    EXPECT_TRUE(camera.waitFrames(1, 5s, since)) << "no live frame within 5 s";
    nullOutputsRefused("live: ");
    EXPECT_EQ(camera.stopLive().result, 1);
    const std::vector<Case> cases = {
        {"CAM_LV_StartMovieEx(null buffer)", [&] { return CAM_LV_StartMovieEx(h, 0, nullptr); }},
        {"CAM_LV_ContinueMovieEx(null buffer)", [&] { return CAM_LV_ContinueMovieEx(h, 0, nullptr); }},
        {"CAM_LV_SetImageSizeEx(-1, -1)", [&] { return CAM_LV_SetImageSizeEx(h, 1, -1, -1); }},
        {"CAM_LV_SetImageSizeEx(0, 0)", [&] { return CAM_LV_SetImageSizeEx(h, 1, 0, 0); }},
        {"CAM_LV_SetImageSizeEx(2^30, 2^30)", [&] { return CAM_LV_SetImageSizeEx(h, 1, 1 << 30, 1 << 30); }},
        {"CAM_SIA_SetImageSizeEx(-1, -1)", [&] { return CAM_SIA_SetImageSizeEx(h, 1, -1, -1); }},
        {"CAM_LV_SetBinningModeEx(99)",
         [&] { return CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(99)); }},
        {"CAM_LV_SetBinningModeEx(-1)",
         [&] { return CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(-1)); }},
        {"CAM_LV_SetROI(inverted)", [&] { return CAM_LV_SetROI(h, 1, &inverted); }},
        {"CAM_LV_SetROI(beyond the sensor)", [&] { return CAM_LV_SetROI(h, 1, &outside); }},
        {"CAM_LV_SetROI(negative)", [&] { return CAM_LV_SetROI(h, 1, &negative); }},
        {"CAM_EXP_SetModeEx(99)", [&] { return CAM_EXP_SetModeEx(h, 1, static_cast<tagCAM_EXP_MODE>(99)); }},
        {"CAM_EXP_SetManualShutterSpeedEx(0/0)", [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, &zero); }},
        {"CAM_EXP_SetManualShutterSpeedEx(1/0)",
         [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, &noDenominator); }},
        {"CAM_EXP_SetManualShutterSpeedEx(-1/1000)",
         [&] { return CAM_EXP_SetManualShutterSpeedEx(h, 1, &negativeTime); }},
        {"CAM_EXP_SetIsoEx(-1)", [&] { return CAM_EXP_SetIsoEx(h, 1, -1); }},
        {"CAM_WB_SetModeEx(99)", [&] { return CAM_WB_SetModeEx(h, 1, static_cast<tagCAM_WB_MODE>(99)); }},
        {"CAM_WB_SetRGBGainEx(-1, -1, -1)", [&] { return CAM_WB_SetRGBGainEx(h, 1, -1.0, -1.0, -1.0); }},
        {"CAM_WB_SetRGBGainEx(NaN)", [&] { return CAM_WB_SetRGBGainEx(h, 1, nan, nan, nan); }},
        {"CAM_LV_SetBytesAChannelEx(99)", [&] { return CAM_LV_SetBytesAChannelEx(h, 1, 99); }},
        {"CAM_SIA_SetBinningModeEx(99)",
         [&] { return CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(99)); }},
    };
    for (const auto& c : cases) expectRefused(timed(c.what, h, c.call), c.what);

    // Nowhere to write: the invalid-argument pair (or the family's own
    // refusal of a region it does not have), and no still is started.
    const ErrorPair invalidArgument{kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE};
    const Timed noRegion = timed("CAM_LV_GetROI(null)", h, [&] { return CAM_LV_GetROI(h, 1, nullptr); });
    if (!refusedAsUnsupported(noRegion)) {
      EXPECT_EQ(noRegion.result, 0) << "CAM_LV_GetROI(null) was accepted";
      EXPECT_EQ(noRegion.pair, invalidArgument) << "CAM_LV_GetROI(null): " << describe(noRegion.pair);
    }
    const Timed noBuffer =
        timed("CAM_SIA_CaptureEx(null buffer)", h, [&] { return CAM_SIA_CaptureEx(h, 0, nullptr); });
    EXPECT_EQ(noBuffer.result, 0) << "CAM_SIA_CaptureEx(null buffer) was accepted";
    EXPECT_EQ(noBuffer.pair, invalidArgument) << "CAM_SIA_CaptureEx(null buffer): " << describe(noBuffer.pair);
    EXPECT_EQ(camera.waitStill(300ms), -1) << "CAM_SIA_CaptureEx(null buffer) started a capture";

    // Handles that are not the current camera: the SDK's pair says so.
    auto expectInvalidObject = [&](const Timed& t, const std::string& what) {
      EXPECT_EQ(t.result, 0) << what;
      EXPECT_EQ(t.pair, (ErrorPair{kCAM_API_INVALID_OBJECT, kCAM_DETAIL_NONE})) << what << ": " << describe(t.pair);
    };
    expectInvalidObject(timed("CAM_LV_GetImageSizeEx of a null handle", nullptr,
                              [&] { return CAM_LV_GetImageSizeEx(nullptr, 1, &w, &ht); }),
                        "CAM_LV_GetImageSizeEx of a null handle");
    tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    EXPECT_EQ(CAM_GetLastErrorEx(h, 1, nullptr), 0);
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(h, 1, nullptr, &detail), 0);
    EXPECT_EQ(CAM_EST_GetDetailErrorEx(h, 1, &last, nullptr), 0);
    EXPECT_EQ(CAM_CreateCameraEx(nullptr, 1), nullptr);
    EXPECT_EQ(CAM_EnumCameraEx(1, nullptr, 2, 33), 0);

    // A recording whose disk reserve is more than its disk has free cannot
    // keep it: refused as a start that disk cannot take, with no file made
    // and a file of the name left byte for byte.
    const auto folder = std::filesystem::current_path() / "reserve-refused";
    std::filesystem::create_directories(folder);
    const std::string keep = (folder / "keep.avi").string(), fresh = (folder / "new.avi").string();
    const std::string kept = "RIFF\x14\0\0\0AVI a kept file";
    { std::ofstream(keep, std::ios::binary) << kept; }
    std::error_code spaceError;
    const auto space = std::filesystem::space(folder, spaceError);
    ASSERT_FALSE(spaceError) << spaceError.message();
    tagCAM_DISK_SIZE_EX reserve{};
    reserve.QuadPart = space.available + (uint64_t{1} << 30);
    for (const std::string& path : {keep, fresh}) {
      std::vector<char> name(path.begin(), path.end());
      name.push_back('\0');
      const std::string what = "CAM_REC_StartRecordEx(" + path + ", a reserve above the free space)";
      const Timed t = timed(what.c_str(), h, [&] {
        return CAM_REC_StartRecordEx(h, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), &reserve);
      });
      if (t.result == 1) CAM_REC_StopRecordEx(h, 0, 1, 1);
      if (refusedAsUnsupported(t)) continue;  // the simulated cameras record nothing
      EXPECT_EQ(t.result, 0) << what << " was accepted";
      EXPECT_EQ(t.pair, (ErrorPair{kCAM_REC_START_ERROR, kCAM_DETAIL_NONE})) << what << ": " << describe(t.pair);
    }
    std::ifstream in(keep, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kept) << "the refused start changed " << keep;
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the refused start made " << fresh;

    // A name shorter than 260 characters whose full path is 300 long is
    // refused as a bad file name by the start and the flush, and nothing is
    // written under the name cut to fit.
    const auto home = std::filesystem::current_path();
    const auto deep = home / "long-name" / std::string(150, 'd');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    const std::string relative = "m" + std::string(300 - deep.string().size() - 1 - 5, 'n') + ".avi";
    std::vector<char> longText(relative.begin(), relative.end());
    longText.push_back('\0');
    const Timed longStart = timed("CAM_REC_StartRecordEx(a full path of 300 characters)", h, [&] {
      return CAM_REC_StartRecordEx(h, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                   longText.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
    });
    if (longStart.result == 1) CAM_REC_StopRecordEx(h, 0, 1, 1);
    const Timed longFlush = timed("CAM_REC_FlushBufferEx(a full path of 300 characters)", h,
                                  [&] { return CAM_REC_FlushBufferEx(h, 0, 1, longText.data()); });
    std::filesystem::current_path(home);
    ASSERT_LT(relative.size(), 260u);
    ASSERT_EQ((deep / relative).string().size(), 300u);
    for (const Timed* t : {&longStart, &longFlush}) {
      if (refusedAsUnsupported(*t)) continue;
      EXPECT_EQ(t->result, 0) << "a full path of 300 characters was accepted";
      EXPECT_EQ(t->pair, (ErrorPair{kCAM_REC_INVALID_FILENAME, kCAM_DETAIL_NONE}))
          << "a full path of 300 characters: " << describe(t->pair);
    }
    EXPECT_TRUE(std::filesystem::is_empty(deep)) << "a file was written for a full path of 300 characters";

    expectLiveWorks(camera, "after the bad arguments");

    // A handle that was deleted is no longer a camera.
    const CAM_HANDLE stale = camera.handle();
    ASSERT_EQ(camera.remove().result, 1);
    expectInvalidObject(timed("CAM_LV_StartMovieEx of a deleted camera", nullptr,
                              [&] { return CAM_LV_StartMovieEx(stale, 0, nullptr); }),
                        "CAM_LV_StartMovieEx of a deleted camera");
    expectInvalidObject(timed("CAM_DeleteCameraEx of a deleted camera", nullptr,
                              [&] { return CAM_DeleteCameraEx(stale, 1); }),
                        "CAM_DeleteCameraEx of a deleted camera");
  });
}

// The suite run against the simulated QZ660 as an attached camera, the way a
// user points it at a camera: the exposure modes that camera refuses by
// design are "not applicable" with the reason, and the checks pass.
TEST(AttachedCamera, TheSimulatedQz660sRefusedExposureModesAreNotApplicable) {
  const Row* simulated = findRow("SimQZ660");
  if (simulated == nullptr || inChild()) GTEST_SKIP() << "run only with the table of simulated rows";
  std::string output;
  const auto code = runAttached(*simulated, "QZ660:1",
                                "conformance/CameraFamily.SettersDuringLiveViewArePrompt/*:"
                                "conformance/CameraFamily.CallsFromInsideCallbacks/*",
                                &output);
  EXPECT_EQ(code, std::optional<int>(0)) << output;
  for (const char* check : {"4 setters in live", "5 calls in callbacks"}) {
    const std::string note = std::string("AttachedQZ6601, ") + check + ": not applicable: CAM_EXP_SetModeEx (";
    EXPECT_NE(output.find(note), std::string::npos) << "no note \"" << note << "\" in:\n" << output;
  }
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}

// Started from another folder and without QZ_OUTPUT_DIR, the suite finds the
// USB-core simulator where it finds the SDK's libraries, and a USB-core check passes.
TEST(ConformanceProgram, RunsFromAnyWorkingFolder) {
  if (findRow("CoreSimQZ660") == nullptr || inChild()) GTEST_SKIP() << "run only with the table of simulated rows";
  std::string output;
  const auto code =
      runFromElsewhere("conformance/CameraFamily.WrongStateCallsAreRefusedAndLeaveTheCameraUsable/CoreSimQZ660", &output);
  EXPECT_EQ(code, std::optional<int>(0)) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(conformance, CameraFamily, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace conformance
