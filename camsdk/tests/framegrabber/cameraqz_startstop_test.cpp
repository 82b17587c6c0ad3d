// Every start and stop pair of the frame-grabber cameras, as an application
// reaches them through the exported functions, over the simulated heads: a
// start refused because one of its kind already runs leaves the camera as it
// was, the stop then stops what runs, and the camera works afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "cif3still.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz610.h"
#include "framegrabber/cameraqz620.h"
#include "moviereader.h"
#include "platform/named_event.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::StillApp;
using cif3test::StillReport;

namespace {

enum class Family { QZ610, QZ620, QZ630, QZ640, QZ810 };

// The pairs of the export list: CAM_LV_StartMovieEx / CAM_LV_StopMovieEx,
// CAM_SIA_CaptureEx / CAM_SIA_StopEx, CAM_SIA_StartRandomTriggerCapture /
// CAM_SIA_StopRandomTriggerCapture, CAM_SIA_StartSWTrigger /
// CAM_SIA_StopSWTrigger, CAM_REC_StartRecordEx / CAM_REC_StopRecordEx, the
// sensor change CAM_IP_SetColorEx (monochrome, then colour again) and
// CAM_FCS_StartEx / CAM_FCS_StopEx, CAM_LNK_Open / CAM_LNK_Close; a recording
// also with a trimming part of its channel; a random-trigger capture also
// taken up by CAM_SIA_ContinueRandomTriggerCapture, which an idle camera allows.
enum class Pair {
  LiveView,
  Still,
  RandomTrigger,
  ContinuedRandomTrigger,
  SoftwareTrigger,
  Recording,
  TrimmedRecording,
  SensorChange,
  Focus,
  Link
};

const char* familyName(Family family) {
  switch (family) {
    case Family::QZ610: return "QZ610";
    case Family::QZ620: return "QZ620";
    case Family::QZ630: return "QZ630";
    case Family::QZ640: return "QZ640";
    case Family::QZ810: return "QZ810";
  }
  return "";
}

const char* pairName(Pair pair) {
  switch (pair) {
    case Pair::LiveView: return "LiveView";
    case Pair::Still: return "Still";
    case Pair::RandomTrigger: return "RandomTrigger";
    case Pair::ContinuedRandomTrigger: return "ContinuedRandomTrigger";
    case Pair::SoftwareTrigger: return "SoftwareTrigger";
    case Pair::Recording: return "Recording";
    case Pair::TrimmedRecording: return "TrimmedRecording";
    case Pair::SensorChange: return "SensorChange";
    case Pair::Focus: return "Focus";
    case Pair::Link: return "Link";
  }
  return "";
}

// The error of a second start beside the first, or 0 where the second
// start has nothing to do: the focus indicator started keeps its values, the
// sensor chosen stays.
int refusalOf(Pair pair) {
  switch (pair) {
    case Pair::Recording:
    case Pair::TrimmedRecording: return kCAM_REC_START_ERROR;  // the channel records already
    case Pair::SensorChange:
    case Pair::Focus: return 0;
    default: return kCAM_API_CALLED_IN_INVALID_STATE;
  }
}

bool recording(Pair pair) { return pair == Pair::Recording || pair == Pair::TrimmedRecording; }

// The report of a recording's end, once the camera is back where it was.
constexpr int kRecordingEnded = 9;

struct Row {
  Family family;
  Pair pair;
  // Rows of two callers at once: the second caller's start, and the rounds.
  Pair other = Pair::LiveView;
  int rounds = 0;
};

// Large enough for a live frame or a still of every head in its default formats.
constexpr size_t kBufferBytes = size_t{1600} * 1200 * 8;

class StartStop : public SdkTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
  }

  void TearDown() override {
    closeCamera();
    trigger_.reset();
    if (!triggerName_.empty()) platform::NamedEvent::remove(triggerName_);
    CCameraBoardQZSimulator::SetRandomTriggerEventName({});
    setCameraConstructor(CameraClass::QZ630, {});
    SdkTest::TearDown();
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  // The camera of the row's family, initialised and idle. A still is held in
  // its exposure by the emulated head, so that it still runs when the second
  // start comes.
  void open(const Row& row) {
    row_ = row;
    const std::string model = familyName(row.family);
    // Rounds of two callers take each still as it comes.
    const bool held = row.pair == Pair::Still && row.rounds == 0;
    const std::string board = held ? "CCameraBoardQZEmulator" : "CCameraBoardQZSimulator";
    settings("[VirtualCamera]\nEnumMode=2\nName0=" + board + ":" + model + "\n[Simulator]\nNoise=0\nBoard=" + model +
             "\n[DEBUG]\nWaitTimeForCCDChange=200\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    triggerName_ = "QZRandomTriggerInputEvent-startstop-" + std::to_string(::getpid());
    CCameraBoardQZSimulator::SetRandomTriggerEventName(triggerName_);
    trigger_ = platform::NamedEvent::create(triggerName_);
    ASSERT_NE(trigger_, nullptr);
    // The QZ6X models other than the QZ630 have no name of their own in the
    // factory: they come in the QZ630's place.
    if (row.family == Family::QZ610)
      setCameraConstructor(CameraClass::QZ630, [](uint32_t) { return std::make_unique<CCameraQZ610>(); });
    if (row.family == Family::QZ620)
      setCameraConstructor(CameraClass::QZ630, [](uint32_t) { return std::make_unique<CCameraQZ620>(); });
    ASSERT_NO_FATAL_FAILURE(create());
    if (held) {
      // Two seconds in the emulated head's exposure, ended by the stop.
      ASSERT_EQ(CAM_EXP_SetModeEx(h_, 1, kCAM_EXP_MANUAL), 1) << error();
      tagCAM_RATIONAL speed{2, 1};
      ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h_, 1, &speed), 1) << error();
    }
    if (row.pair == Pair::TrimmedRecording) {
      const tagCAM_RECTANGLE_EX part{8, 8, 263, 199};
      ASSERT_EQ(CAM_REC_SetTrimmingRegionEx(h_, 1, 1, &part), 1) << error();
    }
    if (row.pair == Pair::SoftwareTrigger) {
      // The software trigger runs on the monochrome sensor.
      ASSERT_EQ(CAM_EXP_SetModeEx(h_, 1, kCAM_EXP_MANUAL), 1) << error();
      tagCAM_RATIONAL speed{1, 100};
      ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h_, 1, &speed), 1) << error();
      ASSERT_EQ(CAM_IP_SetColorEx(h_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error();
    }
  }

  // The row's camera created and initialised.
  void create() {
    const bool sixX = row_.family != Family::QZ640 && row_.family != Family::QZ810;
    h_ = CAM_CreateCameraEx(sixX ? "QZ630:1" : (std::string(familyName(row_.family)) + ":1").c_str(), 1);
    ASSERT_NE(h_, nullptr) << pair();
    const size_t inits = app_.count(kCAM_INITCAMERAEX);
    ASSERT_EQ(CAM_RegisterCallbackEx(h_, &StillApp::Callback, &app_), 1);
    ASSERT_EQ(CAM_InitCameraEx(h_, 0, reinterpret_cast<void*>(1)), 1) << error();
    ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, inits + 1));
  }

  // The camera deleted, a new one opens and shows live frames.
  void reopens() {
    closeCamera();
    ASSERT_NO_FATAL_FAILURE(create());
    const size_t frames = app_.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_EQ(CAM_LV_StartMovieEx(h_, 0, live_.data()), 1) << error();
    EXPECT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, frames + 1, 10s)) << "no live frame of the new camera";
    ASSERT_EQ(CAM_LV_StopMovieEx(h_, 1), 1) << error();
    closeCamera();
  }

  void closeCamera() {
    if (!h_) return;
    // Whatever a failed step left running ends first: a running camera is not deleted.
    const size_t ends = app_.count(kRecordingEnded);
    if (CAM_REC_StopRecordEx(h_, 0, 1, 0) == 1) app_.waitFor(kRecordingEnded, ends + 1, 10s);
    CAM_LV_StopMovieEx(h_, 1);
    CAM_SIA_StopRandomTriggerCapture(h_, 1);
    CAM_SIA_StopEx(h_, 1);
    CAM_SIA_StopSWTrigger(h_, 1);
    CAM_LNK_Close(h_, 1);
    EXPECT_EQ(CAM_DeleteCameraEx(h_, 1), 1) << error();
    h_ = nullptr;
  }

  std::string error() const {
    tagCAM_ERROR last{}, detail{};
    CAM_EST_GetDetailErrorEx(h_, 1, &last, &detail);
    return std::to_string(last) + "/" + std::to_string(detail);
  }
  int lastError() const {
    tagCAM_ERROR last{};
    CAM_GetLastErrorEx(h_, 1, &last);
    return last;
  }

  std::string movie() const { return (dir_ / "startstop.avi").string(); }

  int start(Pair pair) {
    switch (pair) {
      case Pair::LiveView: return CAM_LV_StartMovieEx(h_, 0, live_.data());
      case Pair::Still: return CAM_SIA_CaptureEx(h_, 0, still_.data());
      case Pair::RandomTrigger: return CAM_SIA_StartRandomTriggerCapture(h_, 0, still_.data());
      case Pair::ContinuedRandomTrigger: return CAM_SIA_ContinueRandomTriggerCapture(h_, 0, still_.data());
      case Pair::SoftwareTrigger: return CAM_SIA_StartSWTrigger(h_, 1);
      case Pair::Recording:
      case Pair::TrimmedRecording: {
        std::string name = movie();
        // The application hands each recorded frame back.
        app_.onReport([](CAM_HANDLE h, const cif3test::StillReport& report) {
          if (report.id == kCAM_REC_1FRAMERECORDEX) CAM_REC_ContinueRecordEx(h, 0, nullptr);
        });
        return CAM_REC_StartRecordEx(h_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), nullptr);
      }
      case Pair::SensorChange: return CAM_IP_SetColorEx(h_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1));
      case Pair::Focus: return CAM_FCS_StartEx(h_, 1);
      case Pair::Link: return CAM_LNK_Open(h_, 1, 19200);
    }
    return 0;
  }

  int stop(Pair pair) {
    switch (pair) {
      case Pair::LiveView: return CAM_LV_StopMovieEx(h_, 1);
      case Pair::Still: return CAM_SIA_StopEx(h_, 1);
      case Pair::RandomTrigger:
      case Pair::ContinuedRandomTrigger: return CAM_SIA_StopRandomTriggerCapture(h_, 1);
      case Pair::SoftwareTrigger: return CAM_SIA_StopSWTrigger(h_, 1);
      case Pair::Recording:
      case Pair::TrimmedRecording: return CAM_REC_StopRecordEx(h_, 0, 1, 0);
      case Pair::SensorChange: return CAM_IP_SetColorEx(h_, 1, static_cast<tagCAM_IP_COLOR_MODE>(0));
      case Pair::Focus: return CAM_FCS_StopEx(h_, 1);
      case Pair::Link: return CAM_LNK_Close(h_, 1);
    }
    return 0;
  }

  // What runs after the refused start still does its work.
  void stillRuns(Pair pair) {
    switch (pair) {
      case Pair::LiveView: {
        // The first frame, then the next one for its continue.
        ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 10s)) << "no live frame";
        ASSERT_EQ(CAM_LV_ContinueMovieEx(h_, 0, live_.data()), 1) << error();
        ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 2, 10s)) << "no live frame after the continue";
        break;
      }
      case Pair::RandomTrigger:
      case Pair::ContinuedRandomTrigger: {
        const size_t stills = app_.count(kCAM_SIA_CAPTUREEX);
        ASSERT_TRUE(trigger_->set());
        ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, stills + 1, 10s)) << "the trigger made no frame";
        EXPECT_EQ(app_.stills().back().kind, uint64_t{kCAM_SIA_RANDOM_TRIGGER});
        break;
      }
      case Pair::SoftwareTrigger: {
        // The trigger's still is taken, and its stop returns to the trigger.
        const size_t stills = app_.count(kCAM_SIA_CAPTUREEX);
        ASSERT_EQ(CAM_SIA_CaptureEx(h_, 0, still_.data()), 1) << error();
        ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, stills + 1, 10s)) << "the software trigger's still";
        CAM_SIA_StopEx(h_, 1);
        break;
      }
      case Pair::Recording:
      case Pair::TrimmedRecording:
        // The recording goes on into the same file.
        ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, app_.count(kCAM_REC_1FRAMERECORDEX) + 2, 10s))
            << "no frame recorded";
        break;
      case Pair::SensorChange: {
        tagCAM_IP_COLOR_MODE mode{};
        ASSERT_EQ(CAM_IP_GetColorEx(h_, 1, &mode), 1) << error();
        EXPECT_EQ(mode, 1) << "the monochrome sensor";
        break;
      }
      case Pair::Link: {
        // Open both ways, its threads running: the close ends them.
        tagCAM_LNK_STATUS send{}, receive{};
        ASSERT_EQ(CAM_LNK_GetSendStatus(h_, 1, &send), 1) << error();
        ASSERT_EQ(CAM_LNK_GetReceiveStatus(h_, 1, &receive), 1) << error();
        EXPECT_EQ(std::make_pair(send, receive), std::make_pair(kCAM_LNK_READY, kCAM_LNK_READY));
        break;
      }
      case Pair::Still:
      case Pair::Focus: break;
    }
  }

  // The stop, and its end: a recording's end is reported by the recorder
  // (report 9), and every frame reported before the stop is in a whole file.
  void stopAndEnd(Pair pair) {
    if (!recording(pair)) {
      ASSERT_EQ(stop(pair), 1) << error();
      return;
    }
    app_.onReport({});
    const size_t ends = app_.count(kRecordingEnded);
    const size_t reported = app_.count(kCAM_REC_1FRAMERECORDEX) - recordedBefore_;
    ASSERT_EQ(stop(pair), 1) << error();
    ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 1, 10s)) << "the recording's end";
    const auto file = moviereader::read(movie());
    ASSERT_TRUE(file.opened) << movie();
    EXPECT_GE(file.videoPts.size(), reported);
    EXPECT_LE(file.videoPts.size(), app_.count(kCAM_REC_1FRAMERECORDEX) - recordedBefore_);
    if (pair == Pair::TrimmedRecording) {
      EXPECT_EQ(std::make_pair(file.width, file.height), std::make_pair(256, 192));
    }
    std::filesystem::remove(movie());
    recordedBefore_ = app_.count(kCAM_REC_1FRAMERECORDEX);
  }

  // After the stop: nothing more of what ran comes, and the camera works.
  void worksAfterwards(Pair pair) {
    if (pair == Pair::Still) {
      // A capture stopped reports nothing.
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
    }
    // Live view, and the same pair again.
    const size_t frames = app_.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_EQ(CAM_LV_StartMovieEx(h_, 0, live_.data()), 1) << error();
    EXPECT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, frames + 1, 10s)) << "no live frame";
    ASSERT_EQ(CAM_LV_StopMovieEx(h_, 1), 1) << error();
    if (pair == Pair::SoftwareTrigger) {
      // Out of the trigger's state, a random-trigger capture starts and takes its trigger.
      ASSERT_EQ(start(Pair::RandomTrigger), 1) << error();
      ASSERT_NO_FATAL_FAILURE(stillRuns(Pair::RandomTrigger));
      ASSERT_EQ(stop(Pair::RandomTrigger), 1) << error();
    }
    ASSERT_EQ(start(pair), 1) << "the same start again: " << error();
    if (recording(pair)) {
      ASSERT_NO_FATAL_FAILURE(stillRuns(pair));
    }
    ASSERT_NO_FATAL_FAILURE(stopAndEnd(pair)) << "the same stop again";
  }

  Row row_{};
  StillApp app_;
  size_t recordedBefore_ = 0;  // recorded frames of the recordings before this one
  CAM_HANDLE h_ = nullptr;
  std::string triggerName_;
  std::unique_ptr<platform::NamedEvent> trigger_;
  std::vector<uint8_t> live_ = std::vector<uint8_t>(kBufferBytes, 0);
  std::vector<uint8_t> still_ = std::vector<uint8_t>(kBufferBytes, 0);
};

TEST_P(StartStop, ARefusedSecondStartLeavesWhatRunsAndTheStopStopsIt) {
  const Row row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row));
  ASSERT_EQ(start(row.pair), 1) << error();
  const int second = start(row.pair);
  if (const int refusal = refusalOf(row.pair)) {
    EXPECT_EQ(second, 0) << "a second start beside the first";
    EXPECT_EQ(lastError(), refusal) << error();
  } else {
    // Already chosen or started: nothing to do, and nothing done.
    EXPECT_EQ(second, 1) << error();
  }
  ASSERT_NO_FATAL_FAILURE(stillRuns(row.pair));
  ASSERT_NO_FATAL_FAILURE(stopAndEnd(row.pair));
  ASSERT_NO_FATAL_FAILURE(worksAfterwards(row.pair));
  ASSERT_NO_FATAL_FAILURE(reopens());
}

// Two callers start at once: one start runs, the other is refused (where a
// second start has nothing to do, it answers 1), and the stop stops it.
TEST_P(StartStop, OfTwoStartsAtOnceOneRunsAndTheStopStopsIt) {
  const Row row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row));
  std::atomic<bool> go{false};
  int results[2] = {-1, -1};
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    results[1] = start(row.pair);
  });
  go = true;
  results[0] = start(row.pair);
  other.join();
  const int started = (results[0] == 1) + (results[1] == 1);
  // A sensor change refuses calls while the head switches; one that comes
  // after it finds the sensor chosen.
  const int most = refusalOf(row.pair) ? 1 : 2, least = row.pair == Pair::SensorChange ? 1 : most;
  EXPECT_GE(started, least) << results[0] << ", " << results[1] << ": " << error();
  EXPECT_LE(started, most) << results[0] << ", " << results[1] << ": " << error();
  ASSERT_GE(started, 1);
  ASSERT_NO_FATAL_FAILURE(stillRuns(row.pair));
  ASSERT_NO_FATAL_FAILURE(stopAndEnd(row.pair));
  ASSERT_NO_FATAL_FAILURE(worksAfterwards(row.pair));
  ASSERT_NO_FATAL_FAILURE(reopens());
}

// ---- two callers, each with a buffer of its own ---------------------------------------------------------

// A caller of a start: the buffer it hands over is its own, and a caller
// whose start is refused frees it at once, so that a frame written into it
// afterwards is a write into freed memory.
struct Caller {
  Pair kind;
  std::unique_ptr<uint8_t[]> buffer;
  int answer = -1;
};

constexpr uint8_t kUntouched = 0xA5;

class TwoCallers : public StartStop {
 protected:
  int startInto(Caller& caller) {
    void* buffer = caller.buffer.get();
    switch (caller.kind) {
      case Pair::Still: return CAM_SIA_CaptureEx(h_, 0, buffer);
      case Pair::RandomTrigger: return CAM_SIA_StartRandomTriggerCapture(h_, 0, buffer);
      case Pair::ContinuedRandomTrigger: return CAM_SIA_ContinueRandomTriggerCapture(h_, 0, buffer);
      case Pair::LiveView: return CAM_LV_StartMovieEx(h_, 0, static_cast<unsigned char*>(buffer));
      default: return start(caller.kind);  // a recording fills the camera's own buffers
    }
  }

  static bool written(const Caller& caller) {
    const uint8_t* data = caller.buffer.get();
    return std::any_of(data, data + 64 * 1024, [](uint8_t b) { return b != kUntouched; });
  }

  // What the start that answered 1 promised comes, into the caller's buffer; then it is stopped.
  void madeWhatItStarted(Caller& caller, int round) {
    const std::string where = std::string(pairName(caller.kind)) + ", round " + std::to_string(round);
    switch (caller.kind) {
      case Pair::ContinuedRandomTrigger:
        // Taken up on an idle camera, the continue arms no transfer: there is
        // no frame to wait for, only the capture to stop.
        EXPECT_EQ(stop(Pair::RandomTrigger), 1) << where << ": " << error();
        break;
      case Pair::Still:
      case Pair::RandomTrigger: {
        const bool triggered = caller.kind == Pair::RandomTrigger;
        if (triggered) {
          ASSERT_TRUE(trigger_->set());
        }
        ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, stills_ + 1, 10s)) << "no still: " << where;
        const StillReport report = app_.stills().back();
        EXPECT_EQ(report.kind, static_cast<uint64_t>(triggered ? kCAM_SIA_RANDOM_TRIGGER : kCAM_SIA_NORMALCAPTURE)) << where;
        EXPECT_EQ(report.error, 0) << where;
        EXPECT_TRUE(written(caller)) << "the frame is not in its caller's buffer: " << where;
        if (triggered) {
          EXPECT_EQ(stop(Pair::RandomTrigger), 1) << where << ": " << error();
        } else {
          // Waits for the still's own end under the still lock.
          CAM_SIA_StopEx(h_, 1);
        }
        break;
      }
      case Pair::LiveView:
        ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, frames_ + 1, 10s)) << "no live frame: " << where;
        EXPECT_TRUE(written(caller)) << "the frame is not in its caller's buffer: " << where;
        EXPECT_EQ(stop(Pair::LiveView), 1) << where << ": " << error();
        break;
      default:
        ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, app_.count(kCAM_REC_1FRAMERECORDEX) + 1, 10s))
            << "no frame recorded: " << where;
        ASSERT_NO_FATAL_FAILURE(stopAndEnd(caller.kind)) << where;
        break;
    }
  }

  // Both callers start at once, each into a fresh buffer of its own; a
  // refused caller frees its buffer at once. Answers how many answered 1.
  int startTogether(Caller (&callers)[2]) {
    for (Caller& caller : callers) {
      caller.buffer = std::make_unique<uint8_t[]>(kBufferBytes);
      std::fill_n(caller.buffer.get(), kBufferBytes, kUntouched);
    }
    stills_ = app_.count(kCAM_SIA_CAPTUREEX);
    frames_ = app_.count(kCAM_1FRAMETRANSFEREX);
    std::atomic<int> ready{0};
    auto call = [&](Caller& caller) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      caller.answer = startInto(caller);
      if (caller.answer != 1) caller.buffer.reset();
    };
    std::thread other(call, std::ref(callers[1]));
    call(callers[0]);
    other.join();
    return (callers[0].answer == 1) + (callers[1].answer == 1);
  }

  size_t stills_ = 0, frames_ = 0;
};

// Two callers start at once, each into a buffer of its own: of starts that
// exclude each other exactly one answers 1 and makes what it promised into
// its own buffer; the refused one changes nothing, and its buffer, freed at
// once, is never written.
TEST_P(TwoCallers, OfTwoStartsAtOnceOneAnswersAndMakesItIntoItsOwnBuffer) {
  const Row row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row));
  for (int round = 0; round < row.rounds; ++round) {
    Caller callers[2] = {{row.pair, nullptr}, {row.other, nullptr}};
    const int started = startTogether(callers);
    EXPECT_EQ(started, 1) << "round " << round << ": " << callers[0].answer << ", " << callers[1].answer;
    for (Caller& caller : callers) {
      if (caller.answer != 1) continue;
      ASSERT_NO_FATAL_FAILURE(madeWhatItStarted(caller, round));
      if (started > 1) break;  // a second start claims what the first made: its frame is not to be waited for
    }
    // Whatever a failed round left running ends before the next.
    if (started > 1) {
      CAM_SIA_StopRandomTriggerCapture(h_, 1);
      CAM_SIA_StopEx(h_, 1);
      CAM_LV_StopMovieEx(h_, 1);
    }
  }
  ASSERT_NO_FATAL_FAILURE(reopens());
}

std::string twoCallerName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(familyName(info.param.family)) + "_" + pairName(info.param.pair) + "_" + pairName(info.param.other);
}

std::vector<Row> twoCallerRows() {
  std::vector<Row> out;
  for (Family family : {Family::QZ640, Family::QZ810}) {
    out.push_back({family, Pair::RandomTrigger, Pair::RandomTrigger, 20});
    out.push_back({family, Pair::Still, Pair::RandomTrigger, 10});
    out.push_back({family, Pair::RandomTrigger, Pair::LiveView, 5});
    out.push_back({family, Pair::RandomTrigger, Pair::Recording, 5});
    // A continue on the idle camera takes it up as a start does.
    out.push_back({family, Pair::Still, Pair::ContinuedRandomTrigger, 10});
    out.push_back({family, Pair::LiveView, Pair::ContinuedRandomTrigger, 5});
  }
  for (Family family : {Family::QZ630, Family::QZ640, Family::QZ810})
    out.push_back({family, Pair::Still, Pair::Still, 10});
  out.push_back({Family::QZ630, Pair::Still, Pair::LiveView, 5});
  return out;
}

INSTANTIATE_TEST_SUITE_P(FrameGrabber, TwoCallers, ::testing::ValuesIn(twoCallerRows()),
                         twoCallerName);

// A recording started beside live view may ride on it when the live view
// came first (both answer 1), but the live view stays its caller's: the
// recording's end leaves it running. A recording that judged the camera idle
// and found live view at its claim would take it down at its end.
class LiveBesideRecording : public TwoCallers {};

TEST_P(LiveBesideRecording, TheRecordingsEndLeavesTheLiveViewItsCallerStarted) {
  const Row row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row));
  for (int round = 0; round < row.rounds; ++round) {
    Caller callers[2] = {{row.pair, nullptr}, {row.other, nullptr}};
    const int started = startTogether(callers);
    ASSERT_GE(started, 1) << "round " << round << ": " << callers[0].answer << ", " << callers[1].answer;
    if (started == 1) {
      for (Caller& caller : callers) {
        if (caller.answer == 1) {
          ASSERT_NO_FATAL_FAILURE(madeWhatItStarted(caller, round));
        }
      }
      continue;
    }
    // The recording rides on the live view, whose caller hands back no frame: only its end is waited for.
    app_.onReport({});
    const size_t ends = app_.count(kRecordingEnded);
    ASSERT_EQ(stop(Pair::Recording), 1) << "round " << round << ": " << error();
    ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 1, 10s)) << "round " << round << ": the recording's end";
    std::filesystem::remove(movie());
    EXPECT_EQ(CAM_LV_StopMovieEx(h_, 1), 1) << "round " << round << ": the recording's end took the live view down";
  }
  ASSERT_NO_FATAL_FAILURE(reopens());
}

INSTANTIATE_TEST_SUITE_P(FrameGrabber, LiveBesideRecording,
                         ::testing::Values(Row{Family::QZ640, Pair::LiveView, Pair::Recording, 10},
                                           Row{Family::QZ810, Pair::LiveView, Pair::Recording, 10}),
                         twoCallerName);

// ---- recording starts beside the recording's own steps ------------------------------------------------

class RecordingStart : public StartStop {
 protected:
  std::string file(int n) const { return (dir_ / ("startstop-" + std::to_string(n) + ".avi")).string(); }

  // A recording of part 1 into the file; each recorded frame is handed back.
  int startInto(const std::string& name) {
    std::string text = name;
    app_.onReport([](CAM_HANDLE h, const cif3test::StillReport& report) {
      if (report.id == kCAM_REC_1FRAMERECORDEX) CAM_REC_ContinueRecordEx(h, 0, nullptr);
    });
    return CAM_REC_StartRecordEx(h_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, text.data(),
                                 static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  }

  void framesRecorded(size_t more, const char* what) {
    ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, app_.count(kCAM_REC_1FRAMERECORDEX) + more, 10s)) << what;
  }

  // Back where it was: live view starts and shows frames.
  void idleAndLive() {
    const size_t frames = app_.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_EQ(CAM_LV_StartMovieEx(h_, 0, live_.data()), 1) << error();
    EXPECT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, frames + 1, 10s)) << "no live frame";
    ASSERT_EQ(CAM_LV_StopMovieEx(h_, 1), 1) << error();
  }
};

// New recordings started one after another from the stop of the last one
// on, before and after the camera has reported that recording's end: each is
// refused with 76 until one records into its own file, and the end of the
// old recording does not take the live view from under the new one.
TEST_P(RecordingStart, RightAfterAStopRecordsOrIsRefusedAndTheCameraWorksAfterwards) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam()));
  ASSERT_EQ(startInto(file(1)), 1) << error();
  ASSERT_NO_FATAL_FAILURE(framesRecorded(2, "the first recording"));
  const size_t ends = app_.count(kRecordingEnded);
  ASSERT_EQ(CAM_REC_StopRecordEx(h_, 0, 1, 0), 1) << error();
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (startInto(file(2)) != 1) {
    ASSERT_EQ(lastError(), kCAM_REC_START_ERROR) << error();
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no start taken after the stop";
    std::this_thread::yield();
  }
  ASSERT_NO_FATAL_FAILURE(framesRecorded(2, "the second recording"));
  // The first recording's end came meanwhile; the second one still records.
  ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 1, 10s)) << "the first recording's end";
  ASSERT_NO_FATAL_FAILURE(framesRecorded(2, "the second recording after the first one's end"));
  app_.onReport({});
  ASSERT_EQ(CAM_REC_StopRecordEx(h_, 0, 1, 0), 1) << "the second recording's stop: " << error();
  ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 2, 10s)) << "the second recording's end";
  EXPECT_EQ(app_.count(kRecordingEnded), ends + 2) << "ends reported for refused starts";
  for (int n : {1, 2}) {
    const auto movie = moviereader::read(file(n));
    ASSERT_TRUE(movie.opened) << file(n);
    EXPECT_GE(movie.videoPts.size(), 2u) << file(n);
  }
  ASSERT_NO_FATAL_FAILURE(idleAndLive());
  ASSERT_NO_FATAL_FAILURE(reopens());
}

// Recording starts from inside the application's callbacks, as the export
// list allows them while live view runs and while another part records: a
// live frame's callback starts part 1 (and hands the recording its first
// buffer); a recorded frame's callback starts part 2, which is refused with
// 76 only while a start is under way. Both parts record into their files, the
// stops end them, and the camera works afterwards.
TEST_P(RecordingStart, FromInsideTheCallbacksEachPartStartsAndRecords) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam()));
  std::atomic<int> first{-1}, firstContinue{-1}, second{-1};
  std::atomic<int> secondTries{0};
  std::vector<int> secondErrors;  // refusals of part 2, in the callback
  std::mutex errorsLock;
  const std::string one = file(1), two = file(2);
  app_.onReport([&](CAM_HANDLE h, const cif3test::StillReport& report) {
    if (report.id == kCAM_1FRAMETRANSFEREX && first == -1) {
      std::string name = one;
      first = CAM_REC_StartRecordEx(h, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                    static_cast<tagCAM_REC_FORMAT>(0), nullptr);
      if (first == 1) firstContinue = CAM_REC_ContinueRecordEx(h, 0, nullptr);
      return;
    }
    if (report.id != kCAM_REC_1FRAMERECORDEX) return;
    if (second != 1 && secondTries < 50) {
      ++secondTries;
      std::string name = two;
      second = CAM_REC_StartRecordEx(h, 0, 2, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), nullptr);
      if (second != 1) {
        tagCAM_ERROR last{};
        CAM_GetLastErrorEx(h, 1, &last);
        std::lock_guard lock(errorsLock);
        secondErrors.push_back(last);
      }
    }
    CAM_REC_ContinueRecordEx(h, 0, nullptr);
  });
  ASSERT_EQ(CAM_LV_StartMovieEx(h_, 0, live_.data()), 1) << error();
  ASSERT_TRUE(app_.waitFor(kCAM_REC_1FRAMERECORDEX, 1, 10s))
      << "no recorded frame; start from the live frame: " << first << ", its continue: " << firstContinue;
  ASSERT_EQ(first, 1);
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (second != 1 && secondTries < 50 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_EQ(second, 1) << "part 2 from inside a recorded frame's callback, tries: " << secondTries;
  {
    std::lock_guard lock(errorsLock);
    for (int e : secondErrors) EXPECT_EQ(e, kCAM_REC_START_ERROR);
  }
  ASSERT_NO_FATAL_FAILURE(framesRecorded(3, "both parts"));
  const size_t ends = app_.count(kRecordingEnded);
  app_.onReport({});
  ASSERT_EQ(CAM_REC_StopRecordEx(h_, 0, 2, 0), 1) << error();
  ASSERT_EQ(CAM_REC_StopRecordEx(h_, 0, 1, 0), 1) << error();
  ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 1, 10s)) << "the recording's end";
  for (const std::string& name : {one, two}) {
    const auto movie = moviereader::read(name);
    ASSERT_TRUE(movie.opened) << name;
    EXPECT_GE(movie.videoPts.size(), 1u) << name;
  }
  // The recording began in live view and hands it back; live view stops and starts again.
  CAM_LV_StopMovieEx(h_, 1);
  ASSERT_NO_FATAL_FAILURE(idleAndLive());
  ASSERT_NO_FATAL_FAILURE(reopens());
}

// A stop beside a start, the stop coming a little later each round: the
// stop either ends the recording (its end is reported) or is refused because
// none runs yet, and then the recording runs until the next stop; each round
// leaves the camera idle with both files whole.
TEST_P(RecordingStart, AStopBesideAStartEndsItOrLeavesItRunningForTheNextStop) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam()));
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    const size_t ends = app_.count(kRecordingEnded);
    std::atomic<bool> go{false};
    int stopped = -1;
    std::thread stopper([&] {
      while (!go) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
      stopped = CAM_REC_StopRecordEx(h_, 0, 1, 0);
    });
    go = true;
    const int started = startInto(file(round));
    stopper.join();
    ASSERT_EQ(started, 1) << "round " << round << ": " << error();
    if (stopped != 1) {
      ASSERT_EQ(CAM_REC_StopRecordEx(h_, 0, 1, 0), 1) << "round " << round << ": " << error();
    }
    ASSERT_TRUE(app_.waitFor(kRecordingEnded, ends + 1, 10s)) << "round " << round << ": the recording's end";
    app_.onReport({});
    const auto movie = moviereader::read(file(round));
    EXPECT_TRUE(movie.opened) << file(round);
    ASSERT_NO_FATAL_FAILURE(idleAndLive()) << "round " << round;
  }
  ASSERT_NO_FATAL_FAILURE(reopens());
}

std::vector<Row> recordingRows() {
  std::vector<Row> out;
  for (Family family : {Family::QZ610, Family::QZ620, Family::QZ630, Family::QZ640, Family::QZ810})
    out.push_back({family, Pair::Recording});
  return out;
}

INSTANTIATE_TEST_SUITE_P(FrameGrabber, RecordingStart, ::testing::ValuesIn(recordingRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(familyName(info.param.family)); });

std::vector<Row> rows() {
  std::vector<Row> out;
  for (Family family : {Family::QZ610, Family::QZ620, Family::QZ630, Family::QZ640, Family::QZ810}) {
    const bool cif3 = family == Family::QZ640 || family == Family::QZ810;
    out.push_back({family, Pair::LiveView});
    out.push_back({family, Pair::Still});
    out.push_back({family, Pair::Recording});
    out.push_back({family, Pair::TrimmedRecording});
    out.push_back({family, Pair::Focus});
    if (cif3) out.push_back({family, Pair::RandomTrigger});
    if (family == Family::QZ630 || cif3) out.push_back({family, Pair::Link});
    if (family == Family::QZ810) {
      out.push_back({family, Pair::SoftwareTrigger});
      out.push_back({family, Pair::SensorChange});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(FrameGrabber, StartStop, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(familyName(info.param.family)) + "_" + pairName(info.param.pair);
                         });

}  // namespace
