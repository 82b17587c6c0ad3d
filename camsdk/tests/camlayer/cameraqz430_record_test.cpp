// The camera-layer camera's movie recording through the exported functions:
// the start's checks, the recording size, binning and ROI loaded into the
// wrapper's live settings, frames to the application and the recorder, the
// recorder's end reports and the AVI file.
#include <future>
#include <thread>
#include <gmock/gmock.h>

#include "memoryrecording.h"
#include "moviereader.h"
#include "qz430test.h"
#include "recording/keptfile.h"

namespace qz430test {
namespace {

using Qz430Record = Qz430Test;

TEST_F(Qz430Record, TheStartsChecks) {
  KesaFakeState& s = useFake();
  open();
  const std::string avi = (dir_ / "movie.avi").string();
  std::string mp4 = (dir_ / "movie.mp4").string();
  auto start = [&](int sync, uint32_t frameTime, const std::string& file, int format) {
    return CAM_REC_StartRecordEx(camera_, sync, 0, 0, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                 const_cast<char*>(file.c_str()), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  };
  EXPECT_EQ(start(1, 0, avi, 0), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));
  EXPECT_EQ(start(0, 14, avi, 0), 0);
  EXPECT_EQ(errorOf(), Pair(82, 1000));
  EXPECT_EQ(start(0, 1001, avi, 0), 0);
  EXPECT_EQ(errorOf(), Pair(82, 1000));
  EXPECT_EQ(start(0, 15, mp4, 0), 0);
  EXPECT_EQ(errorOf(), Pair(79, 1000));
  EXPECT_EQ(start(0, 15, mp4, 2), 0);
  EXPECT_EQ(errorOf(), Pair(81, 1000));
  EXPECT_EQ(CAM_REC_SetImageSizeEx(camera_, 0, 1544, 1038), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));
  // A failing ROI at the start: idle, no recorder, no file.
  s.results["LV_SetROI"] = 0;
  s.errors["LV_SetROI"] = 192;
  EXPECT_EQ(start(0, 0, avi, 0), 0);
  EXPECT_EQ(errorOf(), Pair(192, 1000));
  EXPECT_EQ(State(), 3);
  EXPECT_FALSE(std::filesystem::exists(avi));
  s.results.clear();
  // In live view: refused.
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  EXPECT_EQ(start(0, 0, avi, 0), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  EXPECT_EQ(CAM_REC_ContinueRecordEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
}

TEST_F(Qz430Record, SizeBinningAndRoi) {
  useFake();
  open();
  const tagCAM_RECTANGLE_EX part{100, 100, 499, 399};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1);
  EXPECT_EQ(CAM_REC_SetBinningModeEx(camera_, 2, static_cast<tagCAM_REC_BINNING_MODE>(1)), 0);  // full size
  EXPECT_EQ(errorOf(), Pair(84, 1000));
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 1544, 1038), 1);
  tagCAM_RECTANGLE_EX roi{};
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(roi, (tagCAM_RECTANGLE_EX{50, 50, 249, 199}));
  ASSERT_EQ(CAM_REC_SetBinningModeEx(camera_, 2, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1);
  EXPECT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 3088, 2076), 0);
  EXPECT_EQ(errorOf(), Pair(83, 1000));
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, nullptr), 1);
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(roi, (tagCAM_RECTANGLE_EX{0, 0, 1543, 1037}));
}

TEST_F(Qz430Record, ARecordingDeliversFramesStopsWithItsReportsAndLeavesAnAviFile) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  s.frame = std::vector<unsigned char>(16 * 8 * 3, 0x80);
  open();
  // Live view at two bytes a channel must not leak into the recording.
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 2), 1);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 1544, 1038), 1);
  const tagCAM_RECTANGLE_EX part{0, 0, 15, 7};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1);
  std::atomic<int> continued{0};
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_REC_1FRAMERECORDEX && c.error == kCAM_NO_ERROR && continued.fetch_add(1) < 4)
      CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  // The last frame's callback is still running when the stop below is made:
  // the frame it reported must still reach the file.
  app_.afterSeen = [&](const Call& c) {
    if (c.id == kCAM_REC_1FRAMERECORDEX && continued.load() == 5) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  std::string file = (dir_ / "movie.AVI").string();
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                  file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
            1)
      << errorOf();
  EXPECT_EQ(State(), 5);
  EXPECT_EQ(s.values["LV_SetBytesAChannelEx"], 1);  // what the recorder's copies take
  ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, 5));
  const Call frame = app_.last(kCAM_REC_1FRAMERECORDEX);
  EXPECT_EQ(frame.error, kCAM_NO_ERROR);
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 1);
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9)));
  const auto calls = app_.calls();
  std::vector<int> ends;
  for (const Call& c : calls)
    if (c.id >= 8 && c.id <= 10) ends.push_back(c.id);
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(ends[0], 8);
  EXPECT_EQ(app_.last(static_cast<tagCAM_CALLBACK_ID>(8)).lParam, 0);
  EXPECT_EQ(State(), 3);
  EXPECT_GE(s.Count("LV_StopMovieEx"), 1);
  app_.inside = nullptr;
  app_.afterSeen = nullptr;
  // The file closes when the recorder's server has written it.
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10)));
  const auto movie = moviereader::read(file);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.width, 16);
  EXPECT_EQ(movie.height, 8);
  EXPECT_EQ(movie.videoPts.size(), 5u);
  // Live view afterwards asks the wrapper for its own two bytes again.
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  EXPECT_EQ(s.values["LV_SetBytesAChannelEx"], 2);
}

// A memory recording into a buffer of twenty slots, each frame continued:
// the twenty-first finds the queue full and ends the recording, unreported.
// The file holds exactly the frames reported recorded, and so does the
// channel's count.
TEST_F(Qz430Record, AMemoryRecordingReportsExactlyTheFramesTheFileHolds) {
  constexpr int kW = 16, kH = 8, kSlots = 20;
  KesaFakeState& s = useFake();
  s.roi = {0, 0, kW, kH};
  s.frame = std::vector<unsigned char>(kW * kH * 3, 0x80);
  open();
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 1544, 1038), 1);
  const tagCAM_RECTANGLE_EX part{0, 0, kW - 1, kH - 1};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1);
  app_.inside = [](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_REC_1FRAMERECORDEX && c.error == kCAM_NO_ERROR) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  std::vector<unsigned char> memory = memoryrecording::buffer(kW, kH, kSlots);
  std::string file = (dir_ / "memory.avi").string();
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory.data(),
                                  static_cast<uint32_t>(memory.size()), file.data(), static_cast<tagCAM_REC_FORMAT>(0),
                                  nullptr),
            1)
      << errorOf();
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10)));
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9)));
  app_.inside = nullptr;
  EXPECT_EQ(app_.count(static_cast<tagCAM_CALLBACK_ID>(8)), 1u);  // the full queue ended it
  EXPECT_EQ(State(), 3);
  size_t reported = 0;
  for (const Call& c : app_.calls())
    if (c.id == kCAM_REC_1FRAMERECORDEX) {
      EXPECT_EQ(c.error, kCAM_NO_ERROR);
      ++reported;
    }
  memoryrecording::expectFileHoldsTheReportedFrames(camera_, 1, file, kW, kH, kSlots, reported);
}


// A start onto the name of an older file that the camera fails, refusing at
// once or after a while, before or after the recorder has opened its new
// file: the start returns 0 with the camera's error (the start error once the
// recorder has started), and once the recorder
// has closed (the file's notice) the older file is there byte for byte, alone.
struct StartFailure {
  const char* name;
  bool afterTheRecorder;
  const char* function;  // the wrapper's export that fails
  int delayMs;           // how long it takes first
  int error;
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class Qz430StartFailure : public Qz430Test, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(Qz430StartFailure, LeavesAFileOfItsNameAsItWas) {
  const StartFailure& c = GetParam();
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  open();
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 1544, 1038), 1);
  const tagCAM_RECTANGLE_EX part{0, 0, 15, 7};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1);
  std::string keep = rectest::keptAloneIn(dir_ / "movies");
  const auto fail = [&] {
    std::lock_guard guard(s.lock);
    s.results[c.function] = 0;
    s.errors[c.function] = 192;
    s.delays[c.function] = c.delayMs;
  };
  int started = -1;
  {
    rectest::AtTheNextStart atTheStart(fail);
    if (!c.afterTheRecorder) fail();
    started = CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    keep.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  }
  EXPECT_EQ(started, 0);
  EXPECT_EQ(errorOf(), Pair(c.error, 1000));
  EXPECT_EQ(State(), 3);
  if (c.afterTheRecorder) {
    ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10))) << "the recorder did not close its file";
  }
  EXPECT_TRUE(rectest::keptAlone(keep)) << "after the failed start";
}

INSTANTIATE_TEST_SUITE_P(Camera, Qz430StartFailure,
                         ::testing::Values(StartFailure{"RefusingTheRegion", false, "LV_SetROI", 0, 192},
                                           StartFailure{"RefusingTheLiveStart", true, "LV_StartMovieEx", 0, 76},
                                           StartFailure{"SlowToRefuseTheLiveStart", true, "LV_StartMovieEx", 1500, 76}),
                         [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

using Qz430ChainRecord = Qz430ChainTest;

// An application that continues every recorded frame from its callback, and
// works on each for a while, keeps a frame in delivery nearly all the time:
// the stop still ends the recording at once with 1, and the file holds
// exactly the frames reported before it.
TEST_P(Qz430ChainRecord, AStopBesideFramesContinuedFromTheirCallbackEndsTheRecordingAtOnce) {
  useChain(GetParam().sensor);
  open(GetParam().name);
  if (HasFatalFailure()) return;
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 10000), 1);
  const tagCAM_RECTANGLE_EX part{400, 300, 911, 683};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1) << errorOf();
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id != kCAM_REC_1FRAMERECORDEX) return;
    if (stopped) ++afterStop;
    CAM_REC_ContinueRecordEx(handle, 0, nullptr);
    // The application's own work on each frame, longer than a frame time: the next frame is waiting when it ends.
    std::this_thread::sleep_for(40ms);
  };
  constexpr int kStops = 3;
  for (int stop = 1; stop <= kStops; ++stop) {
    const std::size_t ended = app_.count(static_cast<tagCAM_CALLBACK_ID>(10));
    const std::size_t before = app_.count(kCAM_REC_1FRAMERECORDEX);
    std::string file = (dir_ / ("movie" + std::to_string(stop) + ".avi")).string();
    stopped = false;
    afterStop = 0;
    ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << errorOf();
    ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, before + 5, 30s)) << "stop " << stop;
    const auto since = std::chrono::steady_clock::now();
    const int result = CAM_REC_StopRecordEx(camera_, 0, 0, 0);
    const auto took = std::chrono::steady_clock::now() - since;
    stopped = true;
    EXPECT_EQ(result, 1) << "stop " << stop << ": " << errorOf();
    // Well above the few milliseconds it takes, far below the seconds it took while waiting for a pause in the frames.
    EXPECT_LT(took, 1s) << "stop " << stop << " took "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10), ended + 1, 30s)) << "stop " << stop;
    ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9), static_cast<std::size_t>(stop), 30s));
    EXPECT_EQ(State(), 3);
    std::size_t reported = 0;
    const auto calls = app_.calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].id == kCAM_REC_1FRAMERECORDEX && calls[i].error == kCAM_NO_ERROR) ++reported;
    reported -= before;
    const auto movie = moviereader::read(file);
    ASSERT_TRUE(movie.opened) << file;
    EXPECT_EQ(movie.videoPts.size(), reported) << "stop " << stop << ": the file against the frames reported";
    // The frame in delivery when the stop came may report itself as it ends; no later one.
    EXPECT_LE(afterStop.load(), 1) << "stop " << stop << ": frames recorded after the stop had returned";
  }
  app_.inside = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Models, Qz430ChainRecord, kChainModels, chainModelName);

// A recording start beside another start, both from idle: the other start
// comes while the recording's own settings are on their way to the wrapper
// (slow here), after the recording found the camera idle.
struct BesideStart {
  const char* name;
  int32_t state;  // of the other start once it runs
};
void PrintTo(const BesideStart& c, std::ostream* os) { *os << c.name; }

class Qz430RecordBeside : public Qz430Test, public ::testing::WithParamInterface<BesideStart> {
 protected:
  int startOther() {
    return GetParam().state == 4 ? CAM_LV_StartMovieEx(camera_, 0, other_.data())
                                 : CAM_SIA_CaptureEx(camera_, 0, other_.data());
  }
  void stopOther() {
    ASSERT_EQ(GetParam().state == 4 ? CAM_LV_StopMovieEx(camera_, 1) : CAM_SIA_StopEx(camera_, 1), 1) << errorOf();
  }
  std::vector<uint8_t> other_ = std::vector<uint8_t>(3088 * 2076 * 4);
};

// Exactly one of the two starts answers 1 and its run is the camera's; the
// refused one answers 4 and has not begun a run of its own.
TEST_P(Qz430RecordBeside, OfTwoStartsAtOnceExactlyOneRuns) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  s.frame = std::vector<unsigned char>(16 * 8 * 3, 0x80);
  s.captureWaitsForStop = true;  // a still runs until it is stopped
  open();
  s.delays["LV_SetROI"] = 100;
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    std::string file = (dir_ / ("beside" + std::to_string(round) + ".avi")).string();
    const int sizes = s.Count("LV_SetImageSizeEx"), liveStarts = s.Count("LV_StartMovieEx");
    int recorded = -1, other = -1;
    std::thread recorder([&] {
      recorded = CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                       file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
    });
    // The recording has found the camera idle and sends its sizes.
    while (s.Count("LV_SetImageSizeEx") == sizes) std::this_thread::sleep_for(1ms);
    other = startOther();
    recorder.join();
    ASSERT_EQ((recorded == 1) + (other == 1), 1) << "round " << round << ": recording " << recorded << ", other "
                                                 << other << ", state " << State();
    EXPECT_EQ(errorOf(), Pair(4, 1000)) << "round " << round;
    if (recorded == 1) {
      EXPECT_EQ(State(), 5) << "round " << round;
      EXPECT_EQ(s.Count("LV_StartMovieEx"), liveStarts + 1) << "round " << round << ": one stream, the recording's";
      const std::size_t ends = app_.count(static_cast<tagCAM_CALLBACK_ID>(9));
      ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 1) << errorOf();
      ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9), ends + 1, 10s)) << "round " << round;
    } else {
      EXPECT_EQ(State(), GetParam().state) << "round " << round;
      ASSERT_NO_FATAL_FAILURE(stopOther());
    }
    EXPECT_EQ(State(), 3) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, Qz430RecordBeside,
                         ::testing::Values(BesideStart{"Still", 6}, BesideStart{"LiveView", 4}),
                         [](const ::testing::TestParamInfo<BesideStart>& info) { return info.param.name; });

// A recording start whose live stream the wrapper refuses reports the
// recording's end while it unwinds: the application may begin live view from
// that report, on any thread, and its start runs at once.
TEST_F(Qz430Record, ALiveViewBegunFromTheEndOfAFailedRecordingStartRuns) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  open();
  std::string file = (dir_ / "refused.avi").string();
  {
    std::lock_guard guard(s.lock);
    s.results["LV_StartMovieEx"] = 0;
    s.errors["LV_StartMovieEx"] = 192;
  }
  std::future<int> live;
  bool liveReturned = false;
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id != static_cast<tagCAM_CALLBACK_ID>(9) || live.valid()) return;
    {
      std::lock_guard guard(s.lock);
      s.results.erase("LV_StartMovieEx");
    }
    live = std::async(std::launch::async, [this, handle] { return CAM_LV_StartMovieEx(handle, 0, app_.buffer.data()); });
    liveReturned = live.wait_for(5s) == std::future_status::ready;
  };
  const int started = CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                            file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  app_.inside = nullptr;
  EXPECT_EQ(started, 0);
  EXPECT_EQ(errorOf(), Pair(76, 1000));
  ASSERT_TRUE(live.valid()) << "the recording's end was not reported";
  EXPECT_TRUE(liveReturned) << "the live start waited for the failed recording start";
  EXPECT_EQ(live.get(), 1) << errorOf();
  EXPECT_EQ(State(), 4) << "the failed start put its idle state back over live view";
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(State(), 3);
}

// Two start-ups at once: at most one takes the camera's recorder and threads
// down at a time, and each one answered 1 is reported once.
TEST_F(Qz430Record, TwoStartUpsAtOnceAreEachReportedOnce) {
  KesaFakeState& s = useFake();
  open();
  s.delays["GetVersionEx"] = 300;
  int first = -1, second = -1;
  std::thread other([&] { first = CAM_InitCameraEx(camera_, 0, nullptr); });
  second = CAM_InitCameraEx(camera_, 0, nullptr);
  other.join();
  const std::size_t answered = (first == 1) + (second == 1);
  ASSERT_GE(answered, 1u);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, 1 + answered, 10s));
  EXPECT_EQ(app_.count(kCAM_INITCAMERAEX), 1 + answered);
  EXPECT_EQ(State(), 3);
}

// The last stream command the wrapper was given, or "" when none.
std::string lastStreamCommand(KesaFakeState& s) {
  std::lock_guard guard(s.lock);
  for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it)
    if (*it == "LV_StartMovieEx" || *it == "LV_StopMovieEx") return *it;
  return {};
}

// A stop of a recording whose start is on its way: once the recorder runs
// and before the live stream is started, or once the start has returned.
// Either way the start answers 1 (the recording began), the stop answers 1,
// the end is reported, the camera is idle and its stream stopped.
struct StopAt {
  const char* name;
  bool atTheRecordersStart;
};
void PrintTo(const StopAt& c, std::ostream* os) { *os << c.name; }

class Qz430StopBesideStart : public Qz430Test, public ::testing::WithParamInterface<StopAt> {};

TEST_P(Qz430StopBesideStart, LeavesTheStreamStopped) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  open();
  std::string file = (dir_ / "stopped.avi").string();
  int stopped = -1;
  const auto stop = [&] {
    // From another thread, as the application's would be; the start waits for it.
    stopped = std::async(std::launch::async, [this] { return CAM_REC_StopRecordEx(camera_, 0, 0, 0); }).get();
  };
  int started = -1;
  {
    rectest::AtTheNextStart atTheStart(GetParam().atTheRecordersStart ? std::function<void()>(stop) : nullptr);
    started = CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  }
  EXPECT_EQ(started, 1) << errorOf();
  if (!GetParam().atTheRecordersStart) stop();
  EXPECT_EQ(stopped, 1) << errorOf();
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9), 1, 10s));
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10), 1, 10s));
  EXPECT_EQ(app_.count(static_cast<tagCAM_CALLBACK_ID>(8)), 1u);
  EXPECT_EQ(app_.count(static_cast<tagCAM_CALLBACK_ID>(9)), 1u);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(lastStreamCommand(s), "LV_StopMovieEx") << "the stream runs on with no recording to stop it";
}

INSTANTIATE_TEST_SUITE_P(Camera, Qz430StopBesideStart,
                         ::testing::Values(StopAt{"AtTheRecordersStart", true}, StopAt{"AfterTheStart", false}),
                         [](const ::testing::TestParamInfo<StopAt>& info) { return info.param.name; });

// A start-up or a delete asked for while a start is on its way (its settings
// slow to reach the wrapper) is refused once the start has run, since it
// would take apart what the run uses; the run goes on to its stop, and the
// delete afterwards succeeds.
struct BesideARun {
  const char* name;
  int32_t state;  // of the start once it runs
  bool deleting;  // else a start-up
};
void PrintTo(const BesideARun& c, std::ostream* os) { *os << c.name; }

class Qz430BesideARun : public Qz430Test, public ::testing::WithParamInterface<BesideARun> {};

TEST_P(Qz430BesideARun, ATakeDownIsRefusedAndTheRunGoesOn) {
  const BesideARun& c = GetParam();
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  s.frame = std::vector<unsigned char>(16 * 8 * 3, 0x80);
  open();
  s.delays["LV_SetBytesAChannelEx"] = 300;
  std::string file = (dir_ / "beside.avi").string();
  const int sizes = s.Count("LV_SetImageSizeEx");
  int started = -1;
  std::thread starter([&] {
    started = c.state == 5 ? CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0),
                                                   nullptr, 0, file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr)
                           : CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data());
  });
  // The start has found the camera idle and sends its sizes.
  while (s.Count("LV_SetImageSizeEx") == sizes) std::this_thread::sleep_for(1ms);
  const int takenDown = c.deleting ? CAM_DeleteCameraEx(camera_, 1) : CAM_InitCameraEx(camera_, 0, nullptr);
  if (c.deleting && takenDown == 1) camera_ = nullptr;
  starter.join();
  ASSERT_EQ(takenDown, 0) << "the camera was taken down under its start";
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  EXPECT_EQ(started, 1) << errorOf();
  ASSERT_EQ(State(), c.state);
  EXPECT_EQ(s.Count("DeleteCameraEx"), 0);
  EXPECT_EQ(app_.count(kCAM_INITCAMERAEX), 1u);
  if (c.state == 5) {
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 1) << errorOf();
    ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9)));
    ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(10)));
  } else {
    ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1) << errorOf();
  }
  EXPECT_EQ(State(), 3);
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1) << errorOf();
  camera_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Camera, Qz430BesideARun,
                         ::testing::Values(BesideARun{"StartUpBesideARecording", 5, false},
                                           BesideARun{"DeleteBesideARecording", 5, true},
                                           BesideARun{"DeleteBesideLiveView", 4, true}),
                         [](const ::testing::TestParamInfo<BesideARun>& info) { return info.param.name; });

// A recording whose live request fails: the failure's report (id 7) has set
// idle and stopped the stream. What the application begins from that report,
// before the recorder's end comes, stays as it began it: the end takes the
// camera back to idle and stops the stream only while the recording is the
// camera's.
struct AfterAFailedFrame {
  const char* name;
  bool deleting;  // else live view
};
void PrintTo(const AfterAFailedFrame& c, std::ostream* os) { *os << c.name; }

class Qz430AfterAFailedFrame : public Qz430Test, public ::testing::WithParamInterface<AfterAFailedFrame> {};

TEST_P(Qz430AfterAFailedFrame, TheRecordersEndLeavesWhatBeganSince) {
  const AfterAFailedFrame& c = GetParam();
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  s.frame = std::vector<unsigned char>(16 * 8 * 3, 0x80);
  open();
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 2, 1544, 1038), 1);
  const tagCAM_RECTANGLE_EX part{0, 0, 15, 7};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1);
  std::future<int> deleted;
  int begun = -1, startDuringDelete = -1;
  app_.inside = [&](CAM_HANDLE handle, const Call& call) {
    if (call.id == kCAM_REC_1FRAMERECORDEX && call.error != kCAM_NO_ERROR && begun < 0) {
      {
        std::lock_guard guard(s.lock);
        s.capturesBeforeFailure = -1;
      }
      if (!c.deleting) {
        begun = CAM_LV_StartMovieEx(handle, 0, app_.buffer.data());
        return;
      }
      // The delete claims the camera, then waits for this thread to end.
      deleted = std::async(std::launch::async, [handle] { return CAM_DeleteCameraEx(handle, 1); });
      while (State() != ID_QZ430_STATE_CONSTRUCTED && deleted.wait_for(1ms) != std::future_status::ready) {
      }
      begun = State() == ID_QZ430_STATE_CONSTRUCTED ? 1 : 0;
    }
    if (call.id == static_cast<tagCAM_CALLBACK_ID>(9) && c.deleting && startDuringDelete < 0)
      startDuringDelete = CAM_LV_StartMovieEx(handle, 0, app_.buffer.data());
  };
  {
    std::lock_guard guard(s.lock);
    s.capturesBeforeFailure = 2;
  }
  std::string file = (dir_ / "failed.avi").string();
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                  file.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
            1)
      << errorOf();
  ASSERT_TRUE(app_.waitFor(static_cast<tagCAM_CALLBACK_ID>(9), 1, 10s));
  EXPECT_EQ(begun, 1) << errorOf();
  if (c.deleting) {
    ASSERT_EQ(deleted.get(), 1);
    app_.inside = nullptr;
    camera_ = nullptr;
    EXPECT_EQ(startDuringDelete, 0) << "a live start ran on a camera being deleted";
    return;
  }
  app_.inside = nullptr;
  EXPECT_EQ(State(), ID_QZ430_STATE_LIVE) << "the recorder's end put idle over live view";
  const std::size_t frames = app_.count(kCAM_1FRAMETRANSFEREX);
  ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, app_.buffer.data()), 1);
  EXPECT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, frames + 1, 10s)) << "the recorder's end stopped live view's stream";
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1) << errorOf();
}

INSTANTIATE_TEST_SUITE_P(Camera, Qz430AfterAFailedFrame,
                         ::testing::Values(AfterAFailedFrame{"LiveViewBegunFromTheFailuresReport", false},
                                           AfterAFailedFrame{"DeleteBegunFromTheFailuresReport", true}),
                         [](const ::testing::TestParamInfo<AfterAFailedFrame>& info) { return info.param.name; });

}  // namespace
}  // namespace qz430test
