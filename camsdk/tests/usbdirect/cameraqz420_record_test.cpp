// The QZ420's and QZ450's movie recording through the exported functions
// against the simulated QZ2USB driver: the start's refusals, frames to the
// application and the recorder, a stop from inside the frame callback, the
// recorder's notices, bad frames, read errors and the recording time-out, and
// the files read back with FFmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "memoryrecording.h"
#include "moviereader.h"
#include "qz420_fixture.h"
#include "recording/deletecheck.h"
#include "recording/keptfile.h"
#include "recording/nametaker.h"
#include "recording/smalldisk.h"

namespace {

using namespace qz420test;
using namespace std::chrono_literals;

constexpr int kChannelStopped = 8, kRecordingStopped = 9, kFileClosed = 10;

class Qz420RecordTest : public Qz420Test {
 protected:
  void SetUp() override {
    Qz420Test::SetUp();
    ASSERT_EQ(open(), 0);
  }
  void TearDown() override {
    callbacks_.onNotice = nullptr;
    qz2usb_stall(0, 0);
    Qz420Test::TearDown();
  }
  int start(std::string name, int format = 0, uint32_t frameTime = 0, uint32_t channel = 0, int sync = 0) {
    return CAM_REC_StartRecordEx(camera_, sync, channel, 0, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr,
                                 0, name.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  // Each good recording frame is kept as the BGR rows the movie should hold and handed back;
  // the one numbered stopAt is stopped from inside its callback instead.
  void handBack(int stopAt, uint32_t channel) {
    callbacks_.onNotice = [this, stopAt, channel](CAM_HANDLE handle, const Notice& n) {
      if (n.id != kCAM_REC_1FRAMERECORDEX) return;
      if (n.error == kCAM_NO_ERROR) keep(n);
      if (n.error == kCAM_NO_ERROR && static_cast<int>(reported_.size()) == stopAt)
        stoppedInside_ = CAM_REC_StopRecordEx(handle, 0, channel, 0);
      else
        CAM_REC_ContinueRecordEx(handle, 0, nullptr);
    };
  }
  void keep(const Notice& n) {
    const auto* frame = reinterpret_cast<const uint8_t*>(n.lParam);
    const uint8_t* pixels = nullptr;
    std::memcpy(&pixels, frame, sizeof pixels);
    std::vector<uint8_t> bgr(std::size_t(n.frame[0]) * n.frame[1] * 3);
    for (std::size_t i = 0; i < bgr.size() / 3; ++i) std::memcpy(&bgr[i * 3], pixels + i * 4, 3);
    reported_.push_back(std::move(bgr));
  }
  bool ended() { return callbacks_.waitFor(kRecordingStopped) && callbacks_.waitFor(kFileClosed); }

  std::vector<std::vector<uint8_t>> reported_;
  std::atomic<int> stoppedInside_{-1};
};

TEST_F(Qz420RecordTest, TheMovieHoldsExactlyTheFramesReportedAndAStopInsideTheCallbackKeepsTheLast) {
  const std::string avi = file("movie.avi");
  handBack(5, 0);
  ASSERT_EQ(start(avi), 1) << lastError();
  ASSERT_TRUE(ended());
  EXPECT_EQ(stoppedInside_, 1);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);

  const auto frames = callbacks_.of(kCAM_REC_1FRAMERECORDEX);
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Notice& f = frames[i];
    EXPECT_EQ(f.error, kCAM_NO_ERROR);
    EXPECT_EQ(std::vector<uint32_t>({f.width, f.height, f.colour, f.denominator}),
              std::vector<uint32_t>({1920, 1440, 6, 1000000}));
    EXPECT_GT(f.exposure, 0u);
    EXPECT_TRUE(f.framePixels);
    EXPECT_EQ(f.frame, (std::vector<uint32_t>{1920, 1440, 4, 1, 8}));
    if (i > 0) {
      EXPECT_GT(f.counter, frames[i - 1].counter);
    }
  }
  // The stop by StopRecord (8 with 0), the end of the recording (9), the file closed with its name (10).
  const auto stops = callbacks_.of(kChannelStopped);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].lParam, 0);
  EXPECT_EQ(callbacks_.of(kRecordingStopped).size(), 1u);
  EXPECT_EQ(std::filesystem::path(callbacks_.of(kFileClosed).front().text), std::filesystem::path(avi));
  uint32_t queued = 0, dropped = 9;
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 0, &queued, &dropped, nullptr), 1);
  EXPECT_EQ(queued, 5u);
  EXPECT_EQ(dropped, 0u);
  uint32_t elapsed = 9, duration = 9, pending = 9, memory = 9, reserved = 0;
  ASSERT_EQ(CAM_REC_GetRecordProgressEx(camera_, 1, 0, nullptr, &elapsed, &duration, &pending, &memory), 1);
  EXPECT_EQ(std::vector<uint32_t>({duration, pending, memory}), std::vector<uint32_t>({0, 0, 0}));
  // The recorder's own refusal (its first output is reserved) is the camera's 6.
  EXPECT_EQ(CAM_REC_GetRecordProgressEx(camera_, 1, 0, &reserved, &elapsed, &duration, &pending, &memory), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(CAM_REC_GetRecordStateEx(camera_, 0, 0, &queued, &dropped, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  ASSERT_EQ(CAM_REC_ResetRecordStateEx(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 0, &queued, &dropped, nullptr), 1);
  EXPECT_EQ(queued, 0u);

  const auto movie = moviereader::read(avi);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.width, 1920);
  EXPECT_EQ(movie.height, 1440);
  ASSERT_EQ(movie.videoPts.size(), reported_.size());
  ASSERT_EQ(movie.pictures.size(), reported_.size());
  for (std::size_t i = 0; i < reported_.size(); ++i) EXPECT_TRUE(movie.pictures[i] == reported_[i]) << "frame " << i;
  // The camera streams live again afterwards.
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
}

// Another program takes the recording's name the moment the recorder makes
// its file there (a link to a file outside the folder or to nothing, its own
// file renamed over it), uncompressed and in Motion JPEG: nothing is written
// through the link or into the other file, and the start is refused with the
// start error or goes on into its own file.
TEST_F(Qz420RecordTest, ANameTakenAsItIsMadeIsNeverWrittenThroughTheLinkOrIntoTheOtherFile) {
  // Every frame handed back, none kept.
  callbacks_.onNotice = [](CAM_HANDLE handle, const Notice& n) {
    if (n.id == kCAM_REC_1FRAMERECORDEX) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  for (const int format : {0, 6}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const rectest::RecordingStarts starts{
        [&](const std::string& path) { return start(path, format); }, [&] { return int(lastError()); },
        [&] {
          const std::size_t closes = callbacks_.of(kFileClosed).size();
          EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 1) << "error " << lastError();
          EXPECT_TRUE(callbacks_.waitFor(kFileClosed, closes + 1, 30s)) << "the file was not closed";
        }};
    rectest::expectEveryTakenNameLeftAlone(dir_, 8, starts);
  }
}

// A recording that fills a small disk ends by itself with the disk event
// (8 with 4): its file is whole and holds exactly the reported frames, and it
// never needed more than the disk has. A start on the full disk then fails
// and leaves no file.
TEST_F(Qz420RecordTest, ARecordingThatFillsTheDiskLeavesAWholeFileOfTheReportedFramesAndNoRoomForTheNext) {
  const std::string avi = file("full.avi");
  rectest::SmallDisk disk(dir_, rectest::SmallDisk::holding(3, rectest::bitmapBytes(1920, 1440)));
  handBack(100000, 0);
  ASSERT_EQ(start(avi), 1) << lastError();
  ASSERT_TRUE(ended());
  const auto stops = callbacks_.of(kChannelStopped);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].lParam, 4);
  ASSERT_GE(reported_.size(), 1u);
  uint32_t queued = 0, dropped = 9;
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 0, &queued, &dropped, nullptr), 1);
  EXPECT_EQ(queued, reported_.size());
  EXPECT_LE(std::filesystem::file_size(avi), disk.size());
  const auto movie = moviereader::read(avi);
  ASSERT_TRUE(movie.opened);
  ASSERT_EQ(movie.pictures.size(), reported_.size());
  for (std::size_t i = 0; i < reported_.size(); ++i) EXPECT_TRUE(movie.pictures[i] == reported_[i]) << "frame " << i;

  const std::string next = file("next.avi");
  const std::size_t before = callbacks_.of(kCAM_REC_1FRAMERECORDEX).size();
  EXPECT_EQ(start(next), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  EXPECT_FALSE(std::filesystem::exists(next));
  EXPECT_EQ(callbacks_.of(kCAM_REC_1FRAMERECORDEX).size(), before);
}

// A delete while the camera records finishes the recording, whose file holds
// every reported frame, or is refused with a reason and leaves it running.
TEST_F(Qz420RecordTest, ADeleteDuringARecordingFinishesItsFileOrIsRefusedWithAReason) {
  const std::string avi = file("deleted.avi");
  handBack(100000, 0);
  ASSERT_EQ(start(avi), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 3));
  if (!rectest::DeleteWhileRecording(camera_)) {
    const std::size_t seen = callbacks_.of(kCAM_REC_1FRAMERECORDEX).size();
    EXPECT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, seen + 2)) << "the refused delete stopped the recording";
    callbacks_.onNotice = [this](CAM_HANDLE, const Notice& n) {
      if (n.id == kCAM_REC_1FRAMERECORDEX && n.error == kCAM_NO_ERROR) keep(n);
    };
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 1) << lastError();
    ASSERT_TRUE(ended());
  }
  const auto movie = moviereader::read(avi);
  ASSERT_TRUE(movie.opened);
  ASSERT_EQ(movie.pictures.size(), reported_.size());
  for (std::size_t i = 0; i < reported_.size(); ++i) EXPECT_TRUE(movie.pictures[i] == reported_[i]) << "frame " << i;
}

// A memory recording into a buffer of twenty slots, each frame continued:
// the twenty-first finds the queue full and ends the recording, unreported.
// The file holds exactly the frames reported recorded, and so does the
// channel's count.
TEST_F(Qz420RecordTest, AMemoryRecordingReportsExactlyTheFramesTheFileHolds) {
  constexpr int kW = 320, kH = 240, kSlots = 20;
  const tagCAM_RECTANGLE_EX region{0, 0, kW - 1, kH - 1};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &region), 1) << lastError();
  callbacks_.onNotice = [](CAM_HANDLE handle, const Notice& n) {
    if (n.id == kCAM_REC_1FRAMERECORDEX && n.error == kCAM_NO_ERROR) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  std::vector<unsigned char> memory = memoryrecording::buffer(kW, kH, kSlots);
  std::string avi = file("memory.avi");
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory.data(),
                                  static_cast<uint32_t>(memory.size()), avi.data(), static_cast<tagCAM_REC_FORMAT>(0),
                                  nullptr),
            1)
      << lastError();
  ASSERT_TRUE(ended());
  callbacks_.onNotice = nullptr;
  EXPECT_EQ(callbacks_.of(kChannelStopped).size(), 1u);  // the full queue ended it
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  const auto frames = callbacks_.of(kCAM_REC_1FRAMERECORDEX);
  for (const Notice& f : frames) EXPECT_EQ(f.error, kCAM_NO_ERROR);
  memoryrecording::expectFileHoldsTheReportedFrames(camera_, 0, avi, kW, kH, kSlots, frames.size());
}

// A start onto the name of an older file while the camera refuses, fails or
// is unplugged, before or after the recorder has opened its new file: the
// start fails, or (the camera's live start being the request thread's alone)
// the recording ends by itself before its first frame and says why; once the
// recorder has closed (the file's notice) the older file is there byte for
// byte, alone.
struct StartFailure {
  const char* name;
  bool afterTheRecorder;
  void (*fail)();
  int started;   // what the start returns
  int error;     // its error when it fails
  int reported;  // the error the recording's end reports when it started (callback 7)
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class Qz420StartFailure : public Qz420RecordTest, public ::testing::WithParamInterface<StartFailure> {
 protected:
  void TearDown() override {
    qz2usb_fail_requests(0, 0);
    qz2usb_fail_reads(0, 0);
    Qz420RecordTest::TearDown();
  }
};

TEST_P(Qz420StartFailure, LeavesAFileOfItsNameAsItWas) {
  const StartFailure& c = GetParam();
  const std::string keep = rectest::keptAloneIn(dir_ / "movies");
  int started = -1;
  {
    rectest::AtTheNextStart fail(c.fail);
    if (!c.afterTheRecorder) c.fail();
    started = start(keep);
  }
  EXPECT_EQ(started, c.started);
  if (started == 0) {
    EXPECT_EQ(lastError(), c.error);
  }
  if (c.reported != 0) {
    // The camera's read fails at once: the end is reported now, not after the read's 30 s.
    ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 1, 10s)) << "the recording's end was not reported";
    EXPECT_EQ(callbacks_.of(kCAM_REC_1FRAMERECORDEX).front().error, c.reported);
  }
  if (c.afterTheRecorder) {
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 60s)) << "the recorder did not close its file";
  }
  for (const Notice& n : callbacks_.of(kCAM_REC_1FRAMERECORDEX)) EXPECT_NE(n.error, kCAM_NO_ERROR) << "a frame was recorded";
  EXPECT_TRUE(rectest::keptAlone(keep)) << "after the failed start";
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Qz420StartFailure,
    ::testing::Values(StartFailure{"RefusingTheStreamSettings", false, [] { qz2usb_fail_requests(0, 1); }, 0,
                                   kCAM_WINAPI_ERROR, 0},
                      StartFailure{"FailingEveryReadFromTheLiveStart", true, [] { qz2usb_fail_reads(0, 1); }, 1, 0,
                                   kCAM_LV_MOVIE_ERROR},
                      StartFailure{"UnpluggedBeforeTheStart", false, [] { qz2usb_unplug_all(); }, 0, kCAM_WINAPI_ERROR,
                                   0},
                      StartFailure{"UnpluggedAtTheStart", true, [] { qz2usb_unplug_all(); }, 1, 0,
                                   kCAM_LV_MOVIE_ERROR}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(Qz420RecordTest, FrameTimesFormatsAndFileNamesAreCheckedInTheirOrder) {
  const std::string longName = file(std::string(300, 'm') + ".avi");
  const struct {
    uint32_t frameTime;
    std::string name;
    int format, sync;
    tagCAM_ERROR error;  // kCAM_NO_ERROR: the recording starts
  } cases[] = {
      {0, "a.avi", 0, 0, kCAM_NO_ERROR},
      {15, "b.avi", 0, 0, kCAM_NO_ERROR},
      {1000, "c.avi", 4, 0, kCAM_NO_ERROR},
      {1, "d.avi", 0, 0, kCAM_REC_INVALID_FRAMETIME},
      {14, "d.avi", 0, 0, kCAM_REC_INVALID_FRAMETIME},
      {1001, "d.avi", 7, 0, kCAM_REC_INVALID_FRAMETIME},
      {0, "d.avi", 2, 0, kCAM_REC_INVALID_FILENAME},
      {0, "d.mpg", 5, 0, kCAM_REC_INVALID_FILENAME},
      {0, "d.mpeg", 7, 0, kCAM_REC_INVALID_FORMAT},
      {0, "d.avi", 0, 1, kCAM_WRONG_SYNCHRONIZED_MODE},
      // MPEG-1 has no coder: the recorder refuses, the camera stays idle.
      {0, "d.mpg", 1, 0, kCAM_REC_START_ERROR},
  };
  int starts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " format " + std::to_string(c.format) + " frame time " + std::to_string(c.frameTime));
    if (c.error != kCAM_NO_ERROR) {
      EXPECT_EQ(start(file(c.name), c.format, c.frameTime, 0, c.sync), 0);
      EXPECT_EQ(lastError(), c.error);
      EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
      continue;
    }
    ASSERT_EQ(start(file(c.name), c.format, c.frameTime), 1) << lastError();
    EXPECT_EQ(camera()->State(), QZ420_STATE_RECORD);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, static_cast<std::size_t>(starts) + 1));
    // Thrown away: no file is left.
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 1), 1);
    ++starts;
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, static_cast<std::size_t>(starts)));
    EXPECT_EQ(callbacks_.of(kFileClosed).back().lParam, 0);
    EXPECT_FALSE(std::filesystem::exists(file(c.name)));
    EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  }
  EXPECT_EQ(start(longName), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);

  // Hand-over and stop only while recording; no recording during live view.
  EXPECT_EQ(CAM_REC_ContinueRecordEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, 0, 0), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  EXPECT_EQ(start(file("e.avi")), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
}

TEST_F(Qz420RecordTest, TenBadFramesReportSeventyThreeAndTheMovieKeepsOnlyTheGoodOnes) {
  const std::string avi = file("bad.avi");
  qz2usb_short_frames(0, 9);
  const int64_t before = qz2usb_frames_sent(0);
  std::atomic<int64_t> sentForFirst{0}, sentAtBad{0};
  std::atomic<bool> badSeen{false};
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_REC_1FRAMERECORDEX) return;
    if (n.error == kCAM_NO_ERROR) keep(n);
    if (reported_.size() == 1 && !badSeen && n.error == kCAM_NO_ERROR) {
      // Not handed back here: bad frames from now on, and the test thread hands over once they flow.
      sentForFirst = qz2usb_frames_sent(0) - before;
      qz2usb_short_frames(0, 1000);
      sentAtBad = qz2usb_frames_sent(0);
      return;
    }
    if (n.error != kCAM_NO_ERROR) {
      badSeen = true;
      qz2usb_short_frames(0, 0);
    }
    if (badSeen && n.error == kCAM_NO_ERROR)
      stoppedInside_ = CAM_REC_StopRecordEx(handle, 0, 0, 0);
    else
      CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  ASSERT_EQ(start(avi), 1) << lastError();
  // Once the frames read before the change have gone by unasked.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while ((sentAtBad == 0 || qz2usb_frames_sent(0) < sentAtBad + 3) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(CAM_REC_ContinueRecordEx(camera_, 0, nullptr), 1) << lastError();
  ASSERT_TRUE(ended());
  EXPECT_EQ(stoppedInside_, 1);
  // Nine dropped silently, the tenth frame delivered; ten bad ones then: 73 with both records zeroed.
  EXPECT_GE(sentForFirst, 10);
  const auto frames = callbacks_.of(kCAM_REC_1FRAMERECORDEX);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front().error, kCAM_NO_ERROR);
  EXPECT_EQ(frames[1].error, kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(frames[1].width, 0u);
  EXPECT_FALSE(frames[1].framePixels);
  EXPECT_EQ(frames[1].frame, std::vector<uint32_t>(5, 0));
  EXPECT_EQ(frames.back().error, kCAM_NO_ERROR);
  ASSERT_EQ(reported_.size(), 2u);
  const auto movie = moviereader::read(avi);
  ASSERT_TRUE(movie.opened);
  ASSERT_EQ(movie.pictures.size(), 2u);
  EXPECT_TRUE(movie.pictures[0] == reported_[0]);
  EXPECT_TRUE(movie.pictures[1] == reported_[1]);
}

TEST_F(Qz420RecordTest, AReadErrorEndsTheRecordingAndClosesItsFile) {
  qz2usb_fail_reads(0, 1);
  ASSERT_EQ(start(file("lost.avi"), 0, 0, 2), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX));
  EXPECT_EQ(callbacks_.of(kCAM_REC_1FRAMERECORDEX).front().error, kCAM_LV_MOVIE_ERROR);
  // The channel is closed too (no stop is allowed now): its file is kept, the channel free again.
  ASSERT_TRUE(ended());
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_EQ(std::filesystem::path(callbacks_.of(kFileClosed).front().text), std::filesystem::path(file("lost.avi")));
  qz2usb_fail_reads(0, 0);
  handBack(1, 2);
  ASSERT_EQ(start(file("again.avi"), 0, 0, 2), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 2));
  EXPECT_EQ(moviereader::read(file("again.avi")).videoPts.size(), 1u);
}

TEST_F(Qz420RecordTest, ASilentCameraTimesOutEveryChannelWith74AndKeepsWhatWasRecorded) {
  const std::string avi = file("stalled.avi");
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  std::atomic<int> seen{0};
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_REC_1FRAMERECORDEX || n.error != kCAM_NO_ERROR) return;
    if (++seen == 2) qz2usb_stall(0, 1);
    CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  // A channel numbered beyond the recorder's channel count.
  ASSERT_EQ(start(avi, 0, 0, 3), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).front().error, kCAM_LV_MOVIE_TIMEOUT);
  ASSERT_TRUE(ended());
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_EQ(lastError(), kCAM_LV_MOVIE_TIMEOUT);
  EXPECT_EQ(callbacks_.of(kChannelStopped).size(), 1u);
  // The frame read before the stall may still come: every frame reported is in the file.
  EXPECT_GE(seen, 2);
  EXPECT_EQ(moviereader::read(avi, false).videoPts.size(), static_cast<std::size_t>(seen));
}

TEST_F(Qz420RecordTest, CallsFromInsideTheRecordersNoticesNeitherHangNorDeleteTheCamera) {
  std::atomic<int> secondStop{-1}, secondStopError{-1}, deleteInside{-1}, stateInside{-1};
  handBack(2, 0);
  auto frames = callbacks_.onNotice;
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id == kChannelStopped) {
      secondStop = CAM_REC_StopRecordEx(handle, 0, 0, 0);  // already stopping
      tagCAM_ERROR error{}, detail{};
      CAM_EST_GetDetailErrorEx(handle, 1, &error, &detail);
      secondStopError = error;
    }
    if (n.id == kFileClosed) {
      // On the recorder's own thread: the delete would wait for it.
      deleteInside = CAM_DeleteCameraEx(handle, 1);
      uint32_t queued = 0, dropped = 0;
      stateInside = CAM_REC_GetRecordStateEx(handle, 1, 0, &queued, &dropped, nullptr);
    }
    frames(handle, n);
  };
  ASSERT_EQ(start(file("inside.avi")), 1) << lastError();
  ASSERT_TRUE(ended());
  EXPECT_EQ(stoppedInside_, 1);
  EXPECT_EQ(secondStop, 0);
  EXPECT_EQ(secondStopError, kCAM_REC_STOP_ERROR);
  EXPECT_EQ(deleteInside, 0);
  EXPECT_EQ(stateInside, 1);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_EQ(moviereader::read(file("inside.avi"), false).videoPts.size(), 2u);
}

TEST_F(Qz420RecordTest, TheRecordersOwnStopEndsTheStreamFromItsThread) {
  const std::string avi = file("full.avi");
  callbacks_.onNotice = [](CAM_HANDLE handle, const Notice& n) {
    if (n.id == kCAM_REC_1FRAMERECORDEX) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  // A disk reserve that the first written frame reaches: the recorder stops the channel there.
  rectest::ReserveReachedByTheFirstFrame disk;
  std::string name = avi;
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                  name.data(), static_cast<tagCAM_REC_FORMAT>(0), disk.diskSize()),
            1)
      << lastError();
  ASSERT_TRUE(ended());
  const auto stops = callbacks_.of(kChannelStopped);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].lParam, 4);  // the recorder's event 5, free disk space at the reserve
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_GE(moviereader::read(avi, false).videoPts.size(), 1u);
  // The stream has ended: live view starts.
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
}

class Qz450RecordTest : public Qz420Test {
 protected:
  void SetUp() override {
    Qz420Test::SetUp();
    Install("[Camera0]\nModel=QZ450-CU\n");
    qz2usb_set_frame_interval(0, 10000);
    camera_ = CAM_CreateCameraEx("QZ450:1", 1);
    ASSERT_NE(camera_, nullptr);
    CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX));
    ASSERT_EQ(callbacks_.of(kCAM_INITCAMERAEX).front().error, 0);
  }
  void TearDown() override {
    callbacks_.onNotice = nullptr;
    Qz420Test::TearDown();
  }
  // One frame recorded into a writer movie (its rate divided by 100); the movie's time base.
  AVRational recordOne(const std::string& name, std::size_t round) {
    callbacks_.onNotice = [](CAM_HANDLE handle, const Notice& n) {
      if (n.id == kCAM_REC_1FRAMERECORDEX) CAM_REC_StopRecordEx(handle, 0, 0, 0);
    };
    std::string path = (dir_ / name).string();
    EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    path.data(), static_cast<tagCAM_REC_FORMAT>(6), nullptr),
              1)
        << lastError();
    EXPECT_TRUE(callbacks_.waitFor(10, round));
    const auto frames = callbacks_.of(kCAM_REC_1FRAMERECORDEX);
    EXPECT_EQ(frames.size(), round);
    if (!frames.empty()) {
      EXPECT_EQ(frames.back().frame, (std::vector<uint32_t>{2448, 1920, 4, 1, 8}));
    }
    const auto movie = moviereader::read(path, false);
    EXPECT_EQ(movie.width, 2448);
    EXPECT_EQ(movie.videoPts.size(), 1u);
    return movie.videoTimeBase;
  }
};

TEST_F(Qz450RecordTest, RecordsAtItsOwnSizeAndRateWithAndWithoutBinning) {
  EXPECT_EQ(av_cmp_q(recordOne("full.avi", 1), AVRational{100, 1500}), 0);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1);
  EXPECT_EQ(av_cmp_q(recordOne("binned.avi", 2), AVRational{100, 3143}), 0);
}

}  // namespace
