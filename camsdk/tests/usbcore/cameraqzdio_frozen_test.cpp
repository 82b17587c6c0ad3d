// The QZ660 played by the CoreSim program, frozen while it runs (stopped where
// it is: it holds its pipes and answers nothing): every stop and the delete
// come back promptly, the camera's loss is reported once through kCAM_ERROREX
// and only the delete is allowed after it, and once the program runs again
// the camera opens and streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "coresim/coresim_program.h"
#include "platform/module.h"
#include "qz660test.h"

namespace qz660test {
namespace {

// What a run has at hand.
struct RunContext {
  CCameraCore* camera;
  Callbacks& callbacks;
  coresim::CoreSimProgram& sim;
  std::string folder;
};

struct FrozenRun {
  const char* name;
  int monitorMs;  // the error monitor's interval, 0: off
  // Starts the run and waits until it is under way; false when it does not start.
  std::function<bool(RunContext&)> start;
  std::function<int(CCameraCore*)> stop;
};
void PrintTo(const FrozenRun& run, std::ostream* os) { *os << run.name; }

std::vector<uint8_t>& frameBuffer() {
  static std::vector<uint8_t> buffer(size_t{4096} * 3000 * 4);
  return buffer;
}

bool startLive(RunContext& run) {
  run.callbacks.onNotice = [](CCameraCore* handle, const Notice& n) {
    if (n.id == kCAM_1FRAMETRANSFEREX && n.error == 0) CAM_LV_ContinueMovieEx(handle, 0, frameBuffer().data());
  };
  const std::size_t before = run.callbacks.count(kCAM_1FRAMETRANSFEREX);
  return CAM_LV_StartMovieEx(run.camera, 0, frameBuffer().data()) == 1 &&
         run.callbacks.waitFor(kCAM_1FRAMETRANSFEREX, before + 2);
}

int stopLive(CCameraCore* camera) { return CAM_LV_StopMovieEx(camera, 1); }

bool startStill(RunContext& run) {
  // The still's frame stops after its first bytes: the still stays under way.
  return run.sim.command("stall 2048") && CAM_SIA_CaptureEx(run.camera, 0, frameBuffer().data()) == 1 &&
         !run.callbacks.waitFor(kCAM_SIA_CAPTUREEX, 1, 500ms);
}

bool startRecording(RunContext& run) {
  run.callbacks.onNotice = [](CCameraCore* handle, const Notice& n) {
    if (n.id == kCAM_REC_1FRAMERECORDEX && n.error == 0) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  std::string name = run.folder + "/frozen.avi";
  return CAM_REC_StartRecordEx(run.camera, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                               name.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr) == 1 &&
         run.callbacks.waitFor(kCAM_REC_1FRAMERECORDEX, 2);
}

// The camera opened on the CoreSim program, which the test can freeze.
class CoreSimQz660Test : public Qz660Test {
 protected:
  void OpenOnCoreSim(int monitorMs) {
    settings("[QZDIO]\nSimulator=2\nMonitorErrorInterval=" + std::to_string(monitorMs) + "\n");
    sim_ = std::make_unique<coresim::CoreSimProgram>(platform::programFolder() / "CoreSim",
                                                     std::vector<std::string>{"--product-id", "7", "--interval-us",
                                                                              "50000"});
    ASSERT_TRUE(sim_->running());
    ASSERT_EQ(open(), 0);
  }
  void TearDown() override {
    callbacks_.onNotice = nullptr;
    if (sim_) sim_->thaw();
    Qz660Test::TearDown();
    sim_.reset();
  }

  std::unique_ptr<coresim::CoreSimProgram> sim_;
};

class Qz660FrozenTest : public CoreSimQz660Test, public ::testing::WithParamInterface<FrozenRun> {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    OpenOnCoreSim(GetParam().monitorMs);
  }
};

long long msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST_P(Qz660FrozenTest, StopsAndTheDeleteComeBackPromptlyAndTheLossIsReportedOnce) {
  const FrozenRun& run = GetParam();
  RunContext context{camera_, callbacks_, *sim_, dir_.string()};
  ASSERT_TRUE(run.start(context)) << "the run did not get under way";
  ASSERT_TRUE(sim_->freeze());

  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(run.stop(camera_), 1);
  const long long stopMs = msSince(t);
  RecordProperty("stopMs", static_cast<int>(stopMs));
  EXPECT_LT(stopMs, 3000);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 10s)) << "the loss was not reported";
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).front().error, kCAM_COM_TIMEOUT);
  EXPECT_EQ(state(), DIO_STATE_ERROR);
  // Nothing but the delete goes to a camera that is gone: refused at once
  // (the error query is one of the refused).
  t = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, frameBuffer().data()), 0);
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 200), 0);
  EXPECT_LT(msSince(t), 1000);

  t = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  const long long deleteMs = msSince(t);
  RecordProperty("deleteMs", static_cast<int>(deleteMs));
  EXPECT_LT(deleteMs, 3000);
  camera_ = nullptr;
  EXPECT_EQ(callbacks_.count(kCAM_ERROREX), 1u);

  // Running again, the camera opens once more and streams.
  ASSERT_TRUE(sim_->thaw());
  ASSERT_TRUE(sim_->command("resume"));  // a frame held by the run goes on
  ASSERT_TRUE(create());
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 2, 30s));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX).back().error, 0);
  RunContext again{camera_, callbacks_, *sim_, dir_.string()};
  EXPECT_TRUE(startLive(again)) << "no live view once the camera runs again";
  EXPECT_EQ(stopLive(camera_), 1);
  EXPECT_EQ(callbacks_.count(kCAM_ERROREX), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Qz660FrozenTest,
    ::testing::Values(FrozenRun{"LiveView", 0, startLive, stopLive},
                      FrozenRun{"LiveViewWithTheErrorMonitor", 300, startLive, stopLive},
                      FrozenRun{"StillCapture", 0, startStill, [](CCameraCore* c) { return CAM_SIA_StopEx(c, 1); }},
                      FrozenRun{"RandomTrigger", 0,
                                [](RunContext& run) {
                                  return CAM_SIA_StartRandomTriggerCapture(run.camera, 0, frameBuffer().data()) == 1;
                                },
                                [](CCameraCore* c) { return CAM_SIA_StopRandomTriggerCapture(c, 1); }},
                      FrozenRun{"Recording", 0, startRecording,
                                [](CCameraCore* c) { return CAM_REC_StopRecordEx(c, 0, 1, 0); }}),
    [](const ::testing::TestParamInfo<FrozenRun>& info) { return info.param.name; });

// A setting sent to the frozen camera during live view, and a live stop from
// another thread 0.2 s later: the setting fails within 3 s as the camera's
// loss (kCAM_COM_TIMEOUT), the stop does not wait behind it, and the loss is
// reported once.
struct FrozenSetting {
  const char* name;
  std::function<int(CCameraCore*)> set;
};
void PrintTo(const FrozenSetting& setting, std::ostream* os) { *os << setting.name; }

class Qz660FrozenSettingTest : public CoreSimQz660Test, public ::testing::WithParamInterface<FrozenSetting> {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    OpenOnCoreSim(0);
  }
};

TEST_P(Qz660FrozenSettingTest, ASettingFailsAsTheLossAndHoldsUpNoStop) {
  RunContext context{camera_, callbacks_, *sim_, dir_.string()};
  ASSERT_TRUE(startLive(context));
  ASSERT_TRUE(sim_->freeze());
  const auto t = std::chrono::steady_clock::now();
  std::atomic<long long> settingMs{-1};
  std::atomic<int> setting{-1};
  std::thread setter([&] {
    setting = GetParam().set(camera_);
    settingMs = msSince(t);
  });
  std::this_thread::sleep_for(200ms);
  const auto stopAt = std::chrono::steady_clock::now();
  EXPECT_EQ(stopLive(camera_), 1);
  const long long stopMs = msSince(stopAt);
  setter.join();
  RecordProperty("settingMs", static_cast<int>(settingMs));
  RecordProperty("stopMs", static_cast<int>(stopMs));
  EXPECT_EQ(setting, 0);
  EXPECT_LT(settingMs, 3000);
  EXPECT_LT(stopMs, 3000);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 3s)) << "the loss was not reported";
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).front().error, kCAM_COM_TIMEOUT);
  EXPECT_EQ(state(), DIO_STATE_ERROR);
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_EQ(callbacks_.count(kCAM_ERROREX), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Qz660FrozenSettingTest,
    ::testing::Values(FrozenSetting{"Iso", [](CCameraCore* c) { return CAM_EXP_SetIsoEx(c, 1, 200); }},
                      FrozenSetting{"ManualExposure",
                                    [](CCameraCore* c) { return CAM_EXP_SetModeEx(c, 1, static_cast<tagCAM_EXP_MODE>(0)); }},
                      FrozenSetting{"ManualWhiteBalance",
                                    [](CCameraCore* c) { return CAM_WB_SetModeEx(c, 1, static_cast<tagCAM_WB_MODE>(2)); }},
                      FrozenSetting{"Region", [](CCameraCore* c) {
                                      const tagCAM_RECTANGLE_EX region{0, 0, 1023, 767};
                                      return CAM_LV_SetROI(c, 1, &region);
                                    }}),
    [](const ::testing::TestParamInfo<FrozenSetting>& info) { return info.param.name; });

}  // namespace
}  // namespace qz660test
