// The frame-grabber heads over the simulated board, through the exported
// calls: the serial number and version readers given no buffer refuse with
// the invalid-argument pair for every device, idle and in live view, and the
// head still answers with a buffer afterwards; so does every other getter
// given nowhere to write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "sdktest.h"
#include "testnames.h"

using namespace std::chrono_literals;

namespace {

struct NullOutputCase {
  const char* name;
  int (*call)(CAM_HANDLE);
};
#include "framegrabber/nulloutput_cases.inc"

class Frames {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Frames*>(user);
    {
      std::lock_guard l(self->lock_);
      if (id == kCAM_INITCAMERAEX) {
        self->initialised_ = true;
        self->initError_ = error;
      }
      if (id == kCAM_1FRAMETRANSFEREX) ++self->frames_;
    }
    self->wake_.notify_all();
    if (id == kCAM_1FRAMETRANSFEREX && self->keepLive)
      CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, self->live.data());
  }
  bool waitInitialised() {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, 60s, [&] { return initialised_; }) && initError_ == 0;
  }
  bool waitFrames(int n) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, 60s, [&] { return frames_ >= n; });
  }
  std::vector<uint8_t> live;
  std::atomic<bool> keepLive{false};

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool initialised_ = false;
  int initError_ = -1;
  int frames_ = 0;
};

class FrameGrabberNullText : public SdkTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + GetParam() +
             "\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  }
  void TearDown() override {
    if (camera_) {
      frames_.keepLive = false;
      CAM_LV_StopMovieEx(camera_, 1);
      CAM_DeleteCameraEx(camera_, 1);
    }
    camera_ = nullptr;
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  std::pair<int, int> pair() {
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera_, 1, &error, &detail);
    return {error, detail};
  }
  // Every device number the models know, and one beyond.
  void expectRefusedForEveryDevice(const std::string& state) {
    for (int device = 0; device <= 26; ++device) {
      SCOPED_TRACE(state + ", device " + std::to_string(device));
      CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
      EXPECT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(device), nullptr), 0);
      EXPECT_EQ(pair(), std::make_pair(int{kCAM_API_INVALID_PARAM}, int{kCAM_DETAIL_NONE})) << "serial number";
      CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
      EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(device), nullptr), 0);
      EXPECT_EQ(pair(), std::make_pair(int{kCAM_API_INVALID_PARAM}, int{kCAM_DETAIL_NONE})) << "version";
    }
    char serial[16] = {};
    EXPECT_EQ(CAM_GetSerialNumberEx(camera_, 1, kCAM_CAMERA_HEAD, serial), 1) << "error " << pair().first;
    char version[256] = {};
    EXPECT_EQ(CAM_GetVersionEx(camera_, 1, kCAM_CAMERA_HEAD, version), 1) << "error " << pair().first;
  }

  // Every getter with nowhere to write is refused: with the invalid-argument
  // pair, or with the refusal of a call the head does not take in this state
  // or at all, which comes before any argument is looked at (a few such calls
  // answer 0 and leave the pair, whatever their arguments).
  void expectEveryNullOutputRefused(const std::string& state) {
    std::vector<std::string> accepted;
    for (const NullOutputCase& c : kNullOutputCases) {
      SCOPED_TRACE(state + ", " + c.name);
      CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
      const int result = c.call(camera_);
      const auto [error, detail] = pair();
      if (result != 0) {
        accepted.push_back(c.name);
        continue;
      }
      const std::string name = c.name;
      if (state == "idle" && (name == "CAM_GetTimeoutEx" || name == "CAM_GetPowerStateEx" ||
                              name == "CAM_GetCCDTemperatureEx" || name == "CAM_EST_GetEepromDataEx")) {
        EXPECT_EQ(std::make_pair(error, detail), std::make_pair(int{kCAM_API_INVALID_PARAM}, int{kCAM_DETAIL_NONE}));
      }
      if (error == kCAM_NO_ERROR) continue;
      EXPECT_EQ(detail, int{kCAM_DETAIL_NONE});
      EXPECT_TRUE(error == kCAM_API_INVALID_PARAM || error == kCAM_API_CALLED_IN_INVALID_STATE ||
                  error == kCAM_API_NOT_SUPPORTED)
          << "refused with " << error;
    }
    std::string names;
    for (const auto& name : accepted) names += " " + name;
    EXPECT_TRUE(accepted.empty()) << state << ": " << accepted.size() << " getters answered 1 with nowhere to write:" << names;
  }

  // The head opened and the check run idle, in manual exposure too (where
  // the exposure controller answers what an automatic mode refuses), then
  // again during live view.
  void idleThenLive(const std::function<void(const std::string&)>& check) {
    camera_ = CAM_CreateCameraEx((GetParam() + ":1").c_str(), 1);
    ASSERT_NE(camera_, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Frames::Callback, &frames_), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(frames_.waitInitialised());
    check("idle");
    tagCAM_EXP_MODE mode{};
    ASSERT_EQ(CAM_EXP_GetModeEx(camera_, 1, &mode), 1);
    ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1) << "error " << pair().first;
    check("idle, manual exposure");
    ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, mode), 1) << "error " << pair().first;

    int32_t w = 0, h = 0;
    ASSERT_EQ(CAM_LV_GetImageSizeEx(camera_, 1, &w, &h), 1);
    frames_.live.assign(size_t(w) * size_t(h) * 8, 0);
    frames_.keepLive = true;
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, frames_.live.data()), 1) << "error " << pair().first;
    ASSERT_TRUE(frames_.waitFrames(2));
    check("live");
  }

  CAM_HANDLE camera_ = nullptr;
  Frames frames_;
};

TEST_P(FrameGrabberNullText, SerialNumberAndVersionWithoutABufferAreRefusedIdleAndLive) {
  idleThenLive([&](const std::string& state) { expectRefusedForEveryDevice(state); });
}

TEST_P(FrameGrabberNullText, EveryGetterWithNowhereToWriteIsRefusedIdleAndLive) {
  idleThenLive([&](const std::string& state) { expectEveryNullOutputRefused(state); });
}

INSTANTIATE_TEST_SUITE_P(Heads, FrameGrabberNullText, ::testing::Values("QZ630", "QZ640", "QZ810"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
