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

namespace {

enum class Family { QZ610, QZ620, QZ630, QZ640, QZ810 };

// The pairs of the export list: CAM_LV_StartMovieEx / CAM_LV_StopMovieEx,
// CAM_SIA_CaptureEx / CAM_SIA_StopEx, CAM_SIA_StartRandomTriggerCapture /
// CAM_SIA_StopRandomTriggerCapture, CAM_SIA_StartSWTrigger /
// CAM_SIA_StopSWTrigger, CAM_REC_StartRecordEx / CAM_REC_StopRecordEx, the
// sensor change CAM_IP_SetColorEx (monochrome, then colour again) and
// CAM_FCS_StartEx / CAM_FCS_StopEx; a recording also with a trimming part of
// its channel.
enum class Pair { LiveView, Still, RandomTrigger, SoftwareTrigger, Recording, TrimmedRecording, SensorChange, Focus };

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
    case Pair::SoftwareTrigger: return "SoftwareTrigger";
    case Pair::Recording: return "Recording";
    case Pair::TrimmedRecording: return "TrimmedRecording";
    case Pair::SensorChange: return "SensorChange";
    case Pair::Focus: return "Focus";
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
    const std::string board = row.pair == Pair::Still ? "CCameraBoardQZEmulator" : "CCameraBoardQZSimulator";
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
    if (row.pair == Pair::Still) {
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
    }
    return 0;
  }

  int stop(Pair pair) {
    switch (pair) {
      case Pair::LiveView: return CAM_LV_StopMovieEx(h_, 1);
      case Pair::Still: return CAM_SIA_StopEx(h_, 1);
      case Pair::RandomTrigger: return CAM_SIA_StopRandomTriggerCapture(h_, 1);
      case Pair::SoftwareTrigger: return CAM_SIA_StopSWTrigger(h_, 1);
      case Pair::Recording:
      case Pair::TrimmedRecording: return CAM_REC_StopRecordEx(h_, 0, 1, 0);
      case Pair::SensorChange: return CAM_IP_SetColorEx(h_, 1, static_cast<tagCAM_IP_COLOR_MODE>(0));
      case Pair::Focus: return CAM_FCS_StopEx(h_, 1);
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
      case Pair::RandomTrigger: {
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
