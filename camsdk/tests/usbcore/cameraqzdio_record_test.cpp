// Movie recording of the QZ660 through the exported functions: settings and
// their refusals, AVI files read back with FFmpeg, the hand-over of
// recording frames, the recorder's notices, time-out and receive error.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "memoryrecording.h"
#include "moviereader.h"
#include "qz660test.h"
#include "recording/keptfile.h"
#include "recording/smalldisk.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

constexpr int kChannelEvent = 8, kStopped = 9, kFileClosed = 10;

class Qz660RecordTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
    // The application hands the next frame from inside the callback unless told not to.
    callbacks_.onNotice = [this](CCameraCore* camera, const Notice& n) {
      if (n.id == kCAM_REC_1FRAMERECORDEX && n.wParam != 0) {
        const auto* record = reinterpret_cast<const DioRecBufferInfo*>(n.lParam);
        std::lock_guard lock(mutex_);
        if (firstFrame_.empty()) {
          recordWidth_ = record->width;
          recordHeight_ = record->height;
          firstFrame_.assign(record->buffer, record->buffer + size_t(record->width) * record->height * 4);
        }
        if (continueInCallback_) CAM_REC_ContinueRecordEx(camera, 0, nullptr);
      }
      if (n.id == kFileClosed) {
        std::lock_guard lock(mutex_);
        closedFile_ = n.lParam != 0 ? reinterpret_cast<const char*>(n.lParam) : "(null)";
      }
    };
  }

  std::string file(const char* name) const { return (dir_ / name).string(); }
  int start(const std::string& name, tagCAM_REC_FORMAT format = static_cast<tagCAM_REC_FORMAT>(0),
            uint32_t frameTime = 0, uint32_t recTime = 0, uint32_t channel = 1) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    return CAM_REC_StartRecordEx(camera_, 0, channel, recTime, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0),
                                 nullptr, 0, text.data(), format, nullptr);
  }
  std::vector<uint32_t> prop(uint32_t id) const { return device_->property(id); }
  std::vector<Notice> recorderNotices() {
    std::vector<Notice> out;
    for (int id : {kChannelEvent, kStopped, kFileClosed})
      for (const auto& n : callbacks_.of(id)) out.push_back(n);
    return out;
  }

  std::mutex mutex_;
  std::atomic<bool> continueInCallback_{true};
  std::vector<uint8_t> firstFrame_;
  int32_t recordWidth_ = 0, recordHeight_ = 0;
  std::string closedFile_;
};

TEST_F(Qz660RecordTest, StartRefusalsAndTheSettingsTheyCheck) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  const std::vector<Case> cases = {
      {"frame time 1", [&] { return start(file("a.avi"), {}, 1); }, kCAM_REC_INVALID_FRAMETIME},
      {"frame time 14", [&] { return start(file("a.avi"), {}, 14); }, kCAM_REC_INVALID_FRAMETIME},
      {"frame time 1001", [&] { return start(file("a.avi"), {}, 1001); }, kCAM_REC_INVALID_FRAMETIME},
      {"other extension", [&] { return start(file("a.mp4")); }, kCAM_REC_INVALID_FILENAME},
      {"no extension", [&] { return start(file("movie")); }, kCAM_REC_INVALID_FILENAME},
      {"null name",
       [&] {
         return CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, nullptr,
                                      static_cast<tagCAM_REC_FORMAT>(0), nullptr);
       },
       kCAM_REC_INVALID_FILENAME},
      {"name of 260 characters", [&] { return start("/" + std::string(255, 'n') + ".avi"); },
       kCAM_REC_INVALID_FILENAME},
      {"format 2", [&] { return start(file("a.avi"), static_cast<tagCAM_REC_FORMAT>(2)); }, kCAM_REC_INVALID_FORMAT},
      {"format 7", [&] { return start(file("a.avi"), static_cast<tagCAM_REC_FORMAT>(7)); }, kCAM_REC_INVALID_FORMAT},
      {"synchronized start",
       [&] {
         char name[] = "/tmp/x.avi";
         return CAM_REC_StartRecordEx(camera_, 1, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name,
                                      static_cast<tagCAM_REC_FORMAT>(0), nullptr);
       },
       kCAM_WRONG_SYNCHRONIZED_MODE},
      {"binning 2", [&] { return CAM_REC_SetBinningModeEx(camera_, 1, kCAM_REC_BINNING_4x4); },
       kCAM_REC_INVALID_BINNING_MODE},
      {"size 1000x1000", [&] { return CAM_REC_SetImageSizeEx(camera_, 1, 1000, 1000); }, kCAM_REC_INVALID_IMAGE_SIZE},
      {"region of 7 rows",
       [&] {
         const tagCAM_RECTANGLE_EX r{0, 0, 99, 6};
         return CAM_REC_SetROI(camera_, 1, &r);
       },
       kCAM_ROI_INVALID_PARAMETER},
      {"continue while idle", [&] { return CAM_REC_ContinueRecordEx(camera_, 0, nullptr); },
       kCAM_API_CALLED_IN_INVALID_STATE},
      {"stop while idle", [&] { return CAM_REC_StopRecordEx(camera_, 0, 1, 0); }, kCAM_API_CALLED_IN_INVALID_STATE},
      {"trimming region", [&] { return CAM_REC_SetTrimmingRegionEx(camera_, 1, 1, nullptr); }, 10},
      {"progress with a first output",
       [&] {
         uint32_t v[5] = {};
         return CAM_REC_GetRecordProgressEx(camera_, 1, 1, &v[0], &v[1], &v[2], &v[3], &v[4]);
       },
       kCAM_API_INTERNAL_ERROR},
  };
  g_OutputLog = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
    EXPECT_EQ(state(), DIO_STATE_IDLE) << c.what;
  }
  // Binning 2 is refused before any size check: no line of the size check.
  const auto texts = traceTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("CheckLvSizeCondition") != std::string::npos; }),
            1);  // the 1000x1000 size only
  uint32_t queued = 9, dropped = 9;
  tagCAM_DISK_SIZE_EX bytes{};
  EXPECT_EQ(CAM_REC_GetRecordStateEx(camera_, 2, 1, &queued, &dropped, &bytes), 1);
  uint32_t v[4] = {};
  EXPECT_EQ(CAM_REC_GetRecordProgressEx(camera_, 1, 1, nullptr, &v[0], &v[1], &v[2], &v[3]), 1);
}

TEST_F(Qz660RecordTest, FrameTimesAndExtensionsThatStartARecording) {
  struct Case {
    uint32_t frameTime;
    const char* name;
  };
  int closed = 0;
  for (const Case& c : {Case{0, "zero.avi"}, Case{15, "fifteen.AVI"}, Case{1000, "thousand.Avi"}}) {
    ASSERT_EQ(start(file(c.name), {}, c.frameTime), 1) << c.name << " " << lastError();
    EXPECT_EQ(state(), DIO_STATE_RECORD);
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1);
    EXPECT_EQ(state(), DIO_STATE_IDLE);
    // The file closes on the writer's thread; the channel takes a new start only then.
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, ++closed)) << c.name;
  }
}

TEST_F(Qz660RecordTest, AFiveSecondRecordingIsAFileOfItsFramesWithTheRecordersNotices) {
  // At a camera's pace: unpaced, the simulated camera outruns the file writer of a loaded
  // machine and the recording ends on its full queue instead of its duration.
  device_->setFrameInterval(std::chrono::milliseconds(10));
  const tagCAM_RECTANGLE_EX region{100, 50, 739, 529};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &region), 1);
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &region, sizeof back), 0);
  const std::string path = file("five.avi");
  ASSERT_EQ(start(path, {}, 0, 5000), 1);
  // The recording size and region went to the camera at the start.
  EXPECT_EQ(prop(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE), std::vector<uint32_t>{1});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_LIVE_IMAGE_ROI_X), (std::vector<uint32_t>{100, 50, 640, 480}));
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  EXPECT_EQ(state(), DIO_STATE_IDLE);

  const std::size_t frames = callbacks_.count(kCAM_REC_1FRAMERECORDEX);
  EXPECT_GT(frames, 3u);
  for (const auto& n : callbacks_.of(kCAM_REC_1FRAMERECORDEX)) {
    ASSERT_EQ(n.error, 0);
    ASSERT_EQ(n.width, 640);
    ASSERT_EQ(n.height, 480);
  }
  // The duration passed (recorder event 3), nothing records any more, the file is closed.
  const auto notices = recorderNotices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].id, kChannelEvent);
  EXPECT_EQ(notices[0].lParam, 2);
  EXPECT_EQ(notices[1].id, kStopped);
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(closedFile_, path);
  }
  EXPECT_GE(device_->countCalls(core::CORE_CMD_ID_LIVE_STOP), 1u);

  const auto movie = moviereader::read(path);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.width, 640);
  EXPECT_EQ(movie.height, 480);
  ASSERT_EQ(movie.pictures.size(), frames);
  // The first picture is the first recording buffer (BGRx there, BGR in the file).
  std::lock_guard lock(mutex_);
  ASSERT_EQ(recordWidth_, 640);
  ASSERT_EQ(recordHeight_, 480);
  for (std::size_t i = 0; i < size_t{640} * 480; i += 997)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(movie.pictures[0][i * 3 + c], firstFrame_[i * 4 + c]) << i;
}

// Recordings that the recorder itself ends while the camera goes on handing
// frames over: a memory recording into a buffer of eight slots, each frame
// handed over from its callback, whose ninth frame finds the queue full and
// ends it unreported; and a file recording with a disk reserve that no disk
// keeps free, which the writer stops at its first frame while later frames
// are already reported. Either file holds exactly the frames reported
// recorded, and so does the channel's count.
struct RecorderEnd {
  const char* name;
  int mode;
  bool reserve;
  int64_t event;  // the recorder's event less one
};
void PrintTo(const RecorderEnd& c, std::ostream* os) { *os << c.name; }

class Qz660RecordEndTest : public Qz660RecordTest, public ::testing::WithParamInterface<RecorderEnd> {};

TEST_P(Qz660RecordEndTest, ReportsExactlyTheFramesTheFileHolds) {
  constexpr int kW = 640, kH = 480, kSlots = 8;
  const RecorderEnd& c = GetParam();
  const tagCAM_RECTANGLE_EX region{0, 0, kW - 1, kH - 1};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &region), 1);
  std::vector<unsigned char> memory;
  if (c.mode == 1) memory = memoryrecording::buffer(kW, kH, kSlots);
  // A reserve that the recording's first written frame reaches.
  std::optional<rectest::ReserveReachedByTheFirstFrame> disk;
  if (c.reserve) disk.emplace();
  std::string path = file("ended.avi");
  ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(c.mode),
                                  memory.empty() ? nullptr : memory.data(), static_cast<uint32_t>(memory.size()),
                                  path.data(), static_cast<tagCAM_REC_FORMAT>(0), disk ? disk->diskSize() : nullptr),
            1);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  ASSERT_TRUE(callbacks_.waitFor(kStopped, 1, 30s));
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  const auto notices = recorderNotices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].id, kChannelEvent);
  EXPECT_EQ(notices[0].lParam, c.event);
  const auto frames = callbacks_.of(kCAM_REC_1FRAMERECORDEX);
  ASSERT_FALSE(frames.empty());
  for (const auto& n : frames) EXPECT_EQ(n.error, 0);
  if (c.mode == 1) {
    memoryrecording::expectFileHoldsTheReportedFrames(camera_, 1, path, kW, kH, kSlots, frames.size());
    return;
  }
  uint32_t queued = 0, dropped = 9;
  tagCAM_DISK_SIZE_EX bytes{};
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 1, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, frames.size());
  EXPECT_EQ(dropped, 0u);
  const auto movie = moviereader::read(path, false);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoPts.size(), frames.size()) << "frames reported recorded are not the frames in the file";
}

INSTANTIATE_TEST_SUITE_P(ByTheRecorder, Qz660RecordEndTest,
                         ::testing::Values(RecorderEnd{"AMemoryRecordingOnItsFullQueue", 1, false, 1},
                                           RecorderEnd{"AFileRecordingAtTheDiskReserve", 0, true, 4}),
                         [](const ::testing::TestParamInfo<RecorderEnd>& info) { return info.param.name; });

// A start onto the name of an older file that the camera fails, refusing,
// frozen or gone, before or after the recorder has opened its new file: the
// start returns 0 with the start error (a frozen camera is lost: it answers
// no error query, and only the delete is left), and once the recorder has
// closed (the file's notice) the older file is there byte for byte, alone.
struct StartFailure {
  const char* name;
  bool afterTheRecorder;  // the camera fails once the recorder has opened its file
  bool overPipes;         // the camera behind the simulator's pipes, which can go
  std::function<void(Qz660Test&)> fail;
  int error;  // -1: none to read (a camera that is gone answers no error query)
  int32_t endState = DIO_STATE_IDLE;
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class Qz660StartFailureTest : public Qz660Test, public ::testing::WithParamInterface<StartFailure> {
 public:
  using Qz660Test::controls_;
  using Qz660Test::device_;
  using Qz660Test::server_;

 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    if (GetParam().overPipes) {
      settings("[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n");
      serve();
    } else {
      attach();
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(open(), 0);
  }
};

TEST_P(Qz660StartFailureTest, LeavesAFileOfItsNameAsItWas) {
  const StartFailure& c = GetParam();
  const std::string keep = rectest::keptAloneIn(dir_ / "movies");
  std::vector<char> name(keep.begin(), keep.end());
  name.push_back('\0');
  int started = -1;
  {
    rectest::AtTheNextStart fail([&] { c.fail(*this); });
    if (!c.afterTheRecorder) c.fail(*this);
    started = CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    name.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  }
  EXPECT_EQ(started, 0);
  if (c.error >= 0) {
    EXPECT_EQ(lastError(), c.error);
  }
  EXPECT_EQ(state(), c.endState);
  if (c.afterTheRecorder) {
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 60s)) << "the recorder did not close its file";
  }
  EXPECT_TRUE(rectest::keptAlone(keep)) << "after the failed start";
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Qz660StartFailureTest,
    ::testing::Values(
        StartFailure{"RefusingTheRecordingsSize", false, false,
                     [](Qz660Test& t) {
                       static_cast<Qz660StartFailureTest&>(t).controls_->failProperty(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE);
                     },
                     kCAM_API_INTERNAL_ERROR},
        StartFailure{"RefusingTheLiveStart", true, false,
                     [](Qz660Test& t) {
                       static_cast<Qz660StartFailureTest&>(t).controls_->failCommand(core::CORE_CMD_ID_LIVE_START);
                     },
                     kCAM_REC_START_ERROR},
        StartFailure{"FrozenAtTheLiveStart", true, false,
                     [](Qz660Test& t) {
                       static_cast<Qz660StartFailureTest&>(t).device_->injectFault(coresim::Fault::Stall);
                     },
                     -1, DIO_STATE_ERROR},
        StartFailure{"GoneBeforeTheStart", false, true,
                     [](Qz660Test& t) { static_cast<Qz660StartFailureTest&>(t).server_.reset(); }, -1},
        StartFailure{"GoneAtTheLiveStart", true, true,
                     [](Qz660Test& t) { static_cast<Qz660StartFailureTest&>(t).server_.reset(); }, -1}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(Qz660RecordTest, FormatsChooseTheirCoders) {
  struct Case {
    int format;
    const char* name;
    int codec;
  };
  for (const Case& c : {Case{4, "avic.avi", AV_CODEC_ID_RAWVIDEO}, Case{5, "av2a.avi", AV_CODEC_ID_NONE},
                        Case{6, "av2n.avi", AV_CODEC_ID_NONE}}) {
    const std::size_t before = callbacks_.count(kCAM_REC_1FRAMERECORDEX);
    ASSERT_EQ(start(file(c.name), static_cast<tagCAM_REC_FORMAT>(c.format)), 1) << c.name;
    ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, before + 3)) << c.name;
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex_);
      return closedFile_ == file(c.name);
    })) << c.name;
    const auto movie = moviereader::read(file(c.name));
    ASSERT_TRUE(movie.opened) << c.name;
    EXPECT_EQ(movie.width, 2048) << c.name;
    EXPECT_FALSE(movie.pictures.empty()) << c.name;
    if (c.codec != AV_CODEC_ID_NONE) {
      EXPECT_EQ(movie.videoCodec, c.codec) << c.name;
    }
  }
}

TEST_F(Qz660RecordTest, AFrameBeforeTheNextHandOverIsDropped) {
  continueInCallback_ = false;
  ASSERT_EQ(start(file("held.avi")), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX));
  const uint64_t sent = controls_->framesSent();
  ASSERT_TRUE(eventually([&] { return controls_->framesSent() >= sent + 3; }));
  EXPECT_EQ(callbacks_.count(kCAM_REC_1FRAMERECORDEX), 1u);
  uint32_t queued = 0, dropped = 0;
  tagCAM_DISK_SIZE_EX bytes{};
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 1, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, 1u);
  EXPECT_GE(bytes.QuadPart, uint64_t{2048} * 1500 * 3);
  EXPECT_LT(bytes.QuadPart, uint64_t{2048} * 1500 * 4);
  ASSERT_EQ(CAM_REC_ContinueRecordEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  // The frame reaches the recorder after its callback.
  ASSERT_TRUE(eventually([&] {
    return CAM_REC_GetRecordStateEx(camera_, 1, 1, &queued, &dropped, &bytes) == 1 && queued == 2;
  }));
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed));
  EXPECT_EQ(moviereader::read(file("held.avi")).pictures.size(), 2u);
  EXPECT_EQ(CAM_REC_ResetRecordStateEx(camera_, 1, 1), 1);
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 1, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, 0u);
}

TEST_F(Qz660RecordTest, AStopWithTheDeleteFlagLeavesNoFileAndReportsNoPath) {
  const std::string path = file("gone.avi");
  ASSERT_EQ(start(path), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 1), 1);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(closedFile_, "(null)");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Qz660RecordTest, ATimeOutEndsTheRecordingLikeAStopAndIsReportedOnce) {
  controls_->stallFrames(true);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  const std::string path = file("stalled.avi");
  ASSERT_EQ(start(path), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX));
  const Notice timeout = callbacks_.of(kCAM_REC_1FRAMERECORDEX)[0];
  EXPECT_EQ(timeout.wParam, 0u);
  EXPECT_EQ(timeout.error, kCAM_LV_MOVIE_TIMEOUT);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_EQ(lastError(), kCAM_LV_MOVIE_TIMEOUT);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed));
  EXPECT_EQ(callbacks_.count(kStopped), 1u);
  controls_->stallFrames(false);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(callbacks_.count(kCAM_REC_1FRAMERECORDEX), 1u);
  EXPECT_GE(device_->countCalls(core::CORE_CMD_ID_LIVE_STOP), 1u);
  // The recorder is free again: a new recording starts (no time-out while the camera recovers).
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  ASSERT_EQ(start(file("again.avi")), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1) << lastError();
}

TEST_F(Qz660RecordTest, AReceiveErrorEndsTheRecordingAndKeepsItsFile) {
  const std::string path = file("broken.avi");
  ASSERT_EQ(start(path), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  device_->injectFault(coresim::Fault::BadContainer);
  ASSERT_TRUE(eventually([&] { return state() == DIO_STATE_IDLE; }));
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed));
  std::size_t errors = 0;
  for (const auto& n : callbacks_.of(kCAM_REC_1FRAMERECORDEX)) errors += n.error == kCAM_LV_MOVIE_ERROR;
  EXPECT_EQ(errors, 1u);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(closedFile_, path);
  EXPECT_FALSE(moviereader::read(path).pictures.empty());
}

TEST_F(Qz660RecordTest, FlushRefusals) {
  char text[] = "/tmp/flush.txt";
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  // A channel that never recorded has no coder.
  std::string avi = file("flush.avi");
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, avi.data()), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  ASSERT_EQ(start(file("done.avi"), {}, 0, 0, 3), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX));
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 3, 0), 1);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed));
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, text), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  // Nothing left in memory: the recorder refuses.
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, avi.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 1, 3, avi.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
}

TEST_F(Qz660RecordTest, RecordingSizeAndBinningSettings) {
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 4096, 3000), 1);
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_REC_GetImageSizeEx(camera_, 1, &w, &h), 1);
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 3000);
  // Regions of a 4096x3000 recording need 16 pixels a side.
  const tagCAM_RECTANGLE_EX small{0, 0, 14, 14}, fits{0, 0, 31, 31};
  EXPECT_EQ(CAM_REC_SetROI(camera_, 1, &small), 0);
  EXPECT_EQ(lastError(), kCAM_ROI_INVALID_PARAMETER);
  EXPECT_EQ(CAM_REC_SetROI(camera_, 1, &fits), 1);
  // Binning 1 fits 2048x1500 only.
  EXPECT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, kCAM_REC_BINNING_2x2), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_BINNING_MODE);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 2048, 1500), 1);
  EXPECT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, kCAM_REC_BINNING_2x2), 1);
  tagCAM_REC_BINNING_MODE mode{};
  ASSERT_EQ(CAM_REC_GetBinningModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, kCAM_REC_BINNING_2x2);
  // The same shape keeps the region, scaled.
  tagCAM_RECTANGLE_EX region{};
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &region), 1);
  EXPECT_EQ(region.right, 15);
  EXPECT_EQ(region.bottom, 15);
  EXPECT_EQ(CAM_REC_GetImageSizeEx(camera_, 1, nullptr, &h), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

}  // namespace
}  // namespace qz660test
