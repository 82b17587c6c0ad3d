// The random-trigger capture of the CIF3 cameras (QZ640, QZ810) over the
// simulated board with a healthy head, as an application runs it: the
// exported CAM_* functions and the trigger input's named event, nothing
// reached inside. A capture stopped after a frame, without a continue, leaves
// the camera able to do everything again; a trigger that comes right after a
// continue is taken, and one that came shortly before it makes no frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "cif3still.h"
#include "platform/named_event.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::StillApp;

namespace {

enum class Head { QZ640, QZ810, QZ810SoftwareTrigger };

const char* headName(Head head) {
  switch (head) {
    case Head::QZ640: return "QZ640";
    case Head::QZ810: return "QZ810";
    case Head::QZ810SoftwareTrigger: return "QZ810SoftwareTrigger";
  }
  return "";
}

// Large enough for a live frame or a still of either head in any of their formats.
constexpr size_t kBufferBytes = 1600 * 1200 * 6;

class TriggerFixture : public SdkTest {
 protected:
  void open(Head head) {
    head_ = head;
    enterOwnFolder();
    const std::string model = head == Head::QZ640 ? "QZ640" : "QZ810";
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + model + "\n[Simulator]\nNoise=0\nBoard=" +
             model + "\n[DEBUG]\nWaitTimeForCCDChange=200\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    // The trigger input of this test alone, opened as another program would.
    triggerName_ = "QZRandomTriggerInputEvent-cif3-" + std::to_string(::getpid());
    CCameraBoardQZSimulator::SetRandomTriggerEventName(triggerName_);
    trigger_ = platform::NamedEvent::create(triggerName_);
    ASSERT_NE(trigger_, nullptr);
    h_ = CAM_CreateCameraEx((model + ":1").c_str(), 1);
    ASSERT_NE(h_, nullptr) << pair();
    ASSERT_EQ(CAM_RegisterCallbackEx(h_, &StillApp::Callback, &app_), 1);
    ASSERT_EQ(CAM_InitCameraEx(h_, 0, reinterpret_cast<void*>(1)), 1) << error();
    ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, 1));
    if (head != Head::QZ810SoftwareTrigger) return;
    // The monochrome sensor waiting for software triggers.
    ASSERT_EQ(CAM_EXP_SetModeEx(h_, 1, kCAM_EXP_MANUAL), 1) << error();
    tagCAM_RATIONAL speed{1, 100};
    ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h_, 1, &speed), 1) << error();
    ASSERT_EQ(CAM_IP_SetColorEx(h_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error();
    ASSERT_EQ(CAM_SIA_StartSWTrigger(h_, 1), 1) << error();
  }

  void TearDown() override {
    // The camera goes before the buffers it writes.
    if (h_) {
      // Whatever a failed step left running ends first: a running camera is not deleted.
      CAM_LV_StopMovieEx(h_, 1);
      CAM_SIA_StopRandomTriggerCapture(h_, 1);
      CAM_SIA_StopEx(h_, 1);
      EXPECT_EQ(CAM_DeleteCameraEx(h_, 1), 1);
    }
    h_ = nullptr;
    trigger_.reset();
    if (!triggerName_.empty()) platform::NamedEvent::remove(triggerName_);
    CCameraBoardQZSimulator::SetRandomTriggerEventName({});
    SdkTest::TearDown();
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  std::string error() const {
    tagCAM_ERROR last{}, detail{};
    CAM_EST_GetDetailErrorEx(h_, 1, &last, &detail);
    return std::to_string(last) + "/" + std::to_string(detail);
  }

  size_t stills() { return app_.count(kCAM_SIA_CAPTUREEX); }

  // The trigger input fires; true when its frame is reported as a random-trigger still without error.
  bool triggerTaken(size_t before, std::chrono::milliseconds limit) {
    if (!app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, limit)) return false;
    const auto report = app_.stills().back();
    return report.kind == uint64_t{kCAM_SIA_RANDOM_TRIGGER} && report.error == 0;
  }

  // A random-trigger capture started, one frame triggered and reported.
  void startAndTakeOne() {
    ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(h_, 0, still_.data()), 1) << error();
    const size_t before = stills();
    ASSERT_TRUE(trigger_->set());
    ASSERT_TRUE(triggerTaken(before, 10s)) << headName(head_);
  }

  Head head_ = Head::QZ640;
  StillApp app_;
  CAM_HANDLE h_ = nullptr;
  std::string triggerName_;
  std::unique_ptr<platform::NamedEvent> trigger_;
  std::vector<uint8_t> still_ = std::vector<uint8_t>(kBufferBytes, 0);
  std::vector<uint8_t> live_ = std::vector<uint8_t>(kBufferBytes, 0);
};

// ---- a stop after a frame, with no continue -------------------------------------------------------

enum class Later { LiveView, Still, NewRandomTrigger };

const char* laterName(Later later) {
  switch (later) {
    case Later::LiveView: return "LiveView";
    case Later::Still: return "Still";
    case Later::NewRandomTrigger: return "NewRandomTrigger";
  }
  return "";
}

struct StopRow {
  Head head;
  Later later;
};

class TriggerStop : public TriggerFixture, public ::testing::WithParamInterface<StopRow> {};

TEST_P(TriggerStop, TheNextCallOnTheSameCameraWorks) {
  const StopRow row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row.head));
  ASSERT_NO_FATAL_FAILURE(startAndTakeOne());
  ASSERT_EQ(CAM_SIA_StopRandomTriggerCapture(h_, 1), 1) << error();
  if (row.head == Head::QZ810SoftwareTrigger) {
    // Back to the software trigger: its still is taken, and the still stop
    // the application sends after it ends nothing that later calls need.
    const size_t before = stills();
    ASSERT_EQ(CAM_SIA_CaptureEx(h_, 0, still_.data()), 1) << error();
    EXPECT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, 10s)) << "the software trigger's still";
    CAM_SIA_StopEx(h_, 1);
  }

  switch (row.later) {
    case Later::LiveView: {
      // Live view does not run beside the software trigger.
      if (row.head == Head::QZ810SoftwareTrigger) {
        ASSERT_EQ(CAM_SIA_StopSWTrigger(h_, 1), 1) << error();
      }
      const auto began = std::chrono::steady_clock::now();
      ASSERT_EQ(CAM_LV_StartMovieEx(h_, 0, live_.data()), 1) << error();
      ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 10s)) << "no live frame";
      ASSERT_EQ(CAM_LV_ContinueMovieEx(h_, 0, live_.data()), 1) << error();
      ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 2, 10s)) << "no second live frame";
      // Measured: 0.1 to 0.3 s beside twelve busy loops.
      EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
      EXPECT_EQ(CAM_LV_StopMovieEx(h_, 1), 1) << error();
      break;
    }
    case Later::Still: {
      const size_t before = stills();
      ASSERT_EQ(CAM_SIA_CaptureEx(h_, 0, still_.data()), 1) << error();
      ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, 10s)) << "the still was not reported";
      EXPECT_EQ(app_.stills().back().error, 0);
      break;
    }
    case Later::NewRandomTrigger:
      ASSERT_NO_FATAL_FAILURE(startAndTakeOne());
      EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(h_, 1), 1) << error();
      break;
  }
}

std::vector<StopRow> stopRows() {
  std::vector<StopRow> rows;
  for (Head head : {Head::QZ640, Head::QZ810, Head::QZ810SoftwareTrigger})
    for (Later later : {Later::LiveView, Later::Still, Later::NewRandomTrigger}) rows.push_back({head, later});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Cif3, TriggerStop, ::testing::ValuesIn(stopRows()),
                         [](const ::testing::TestParamInfo<StopRow>& info) {
                           return std::string(headName(info.param.head)) + "_" + laterName(info.param.later);
                         });

// ---- a trigger right after a continue ---------------------------------------------------------------

struct ContinueRow {
  Head head;
  int delayMs;
};

// Spins rather than sleeps: a sleep on a loaded machine lasts much longer than asked.
void spinFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
  }
}

std::string continueRowName(const ::testing::TestParamInfo<ContinueRow>& info) {
  return std::string(headName(info.param.head)) + "_" + std::to_string(info.param.delayMs) + "ms";
}

class TriggerAfterContinue : public TriggerFixture, public ::testing::WithParamInterface<ContinueRow> {};

TEST_P(TriggerAfterContinue, IsTakenAndOneBeforeItIsNot) {
  const ContinueRow row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row.head));
  ASSERT_NO_FATAL_FAILURE(startAndTakeOne());
  constexpr int kTriggers = 10;
  int taken = 0, early = 0;
  for (int n = 0; n < kTriggers; ++n) {
    // The input fires while the application still has the last frame: no frame of its own.
    const size_t before = stills();
    ASSERT_TRUE(trigger_->set());
    ASSERT_EQ(CAM_SIA_ContinueRandomTriggerCapture(h_, 0, still_.data()), 1) << error();
    spinFor(std::chrono::milliseconds(row.delayMs));
    // A frame already here was made by the trigger before the continue.
    if (stills() != before) ++early;
    ASSERT_TRUE(trigger_->set());
    if (triggerTaken(before, 2s)) ++taken;
  }
  EXPECT_EQ(taken, kTriggers) << row.delayMs << " ms after the continue";
  EXPECT_EQ(early, 0) << "frames of a trigger before their continue";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(stills(), size_t{1 + kTriggers}) << "one frame a continue";
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(h_, 1), 1) << error();
}

INSTANTIATE_TEST_SUITE_P(Cif3, TriggerAfterContinue,
                         ::testing::Values(ContinueRow{Head::QZ640, 0}, ContinueRow{Head::QZ640, 1},
                                           ContinueRow{Head::QZ640, 3}, ContinueRow{Head::QZ640, 6},
                                           ContinueRow{Head::QZ810, 0}, ContinueRow{Head::QZ810, 1},
                                           ContinueRow{Head::QZ810, 3}, ContinueRow{Head::QZ810, 6}),
                         continueRowName);

// ---- a trigger shortly before a continue ------------------------------------------------------------

// How long a frame that must not come is waited for: a trigger taken wrongly
// starts its still at once, and the heads' stills are reported well within
// this beside busy loops.
constexpr auto kNoFrameWithin = 300ms;

class TriggerBeforeContinue : public TriggerFixture, public ::testing::WithParamInterface<ContinueRow> {};

// The input fires delayMs before the continue: that continue gets no frame
// from it, the trigger after the continue makes the frame.
TEST_P(TriggerBeforeContinue, MakesNoFrameAndTheTriggerAfterItDoes) {
  const ContinueRow row = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(row.head));
  ASSERT_NO_FATAL_FAILURE(startAndTakeOne());
  constexpr int kRounds = 20;
  int early = 0, taken = 0;
  for (int n = 0; n < kRounds; ++n) {
    const size_t before = stills();
    ASSERT_TRUE(trigger_->set());
    spinFor(std::chrono::milliseconds(row.delayMs));
    ASSERT_EQ(CAM_SIA_ContinueRandomTriggerCapture(h_, 0, still_.data()), 1) << error();
    if (app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, kNoFrameWithin)) {
      // The continue is used up by the early frame: the next round continues again.
      ++early;
      continue;
    }
    ASSERT_TRUE(trigger_->set());
    if (triggerTaken(before, 10s)) ++taken;
  }
  EXPECT_EQ(early, 0) << "of " << kRounds << " continues took the trigger " << row.delayMs << " ms before them";
  EXPECT_EQ(taken, kRounds - early) << "triggers after the continue taken";
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(h_, 1), 1) << error();
}

INSTANTIATE_TEST_SUITE_P(Cif3, TriggerBeforeContinue,
                         ::testing::Values(ContinueRow{Head::QZ640, 0}, ContinueRow{Head::QZ640, 1},
                                           ContinueRow{Head::QZ640, 3}, ContinueRow{Head::QZ810, 0},
                                           ContinueRow{Head::QZ810, 1}, ContinueRow{Head::QZ810, 3}),
                         continueRowName);

}  // namespace
