// The PCI camera's random-trigger capture through the exported functions over
// the Korvel64 stand-in, whose trigger input fires every 300 ms: the trigger
// condition, the start refusals, one still per trigger into the buffer handed
// over last, a next before the trigger has come, and stops from the
// application and from inside the still callback.
#include <atomic>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

constexpr int kStill = kCAM_SIA_CAPTUREEX;
constexpr std::size_t kStillBytes = 1920u * 1200u * 3u;

class Qz650Trigger : public Qz650Test {
 protected:
  void startWithTrigger(bool dmaReadFails = false) {
    korvel::BoardSetup b = board();
    b.triggerIntervalMs = 300;
    b.dmaReadFails = dmaReadFails;
    ctl_->PresentBoard(0, b);
    start();
    // The stills' kinds (wParam) as the application sees them, then the fixture's own record.
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Qz650Trigger::Entry, this), 1);
  }
  static void Entry(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                    void* user) {
    auto* self = static_cast<Qz650Trigger*>(user);
    if (id == kStill) self->still(static_cast<CAM_HANDLE>(handle), wParam, error);
    Callbacks::Entry(handle, id, wParam, lParam, error, &self->callbacks_);
  }
  void still(CAM_HANDLE camera, uint64_t kind, int error) {
    kinds_.push_back(kind);
    errors_.push_back(error);
    const auto& target = buffers_[std::min(kinds_.size(), buffers_.size()) - 1];
    filled_.push_back(target.front() != 0xA5 || target[kStillBytes / 2] != 0xA5);
    if (passive_) return;
    if (kinds_.size() < 3) {
      continued_.push_back(CAM_SIA_ContinueRandomTriggerCapture(camera, 0, buffers_[kinds_.size()].data()));
    } else if (kinds_.size() == 3) {
      // The last one stops the capture from inside its own callback.
      stoppedInside_ = CAM_SIA_StopRandomTriggerCapture(camera, 1);
    }
  }
  int state() const { return object()->CurrentState(); }

  std::vector<std::vector<uint8_t>> buffers_ = std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(kStillBytes, 0xA5));
  // Written on the receive thread only, read after its last callback.
  std::vector<uint64_t> kinds_;
  std::vector<int> errors_, continued_;
  std::vector<bool> filled_;
  std::atomic<int> stoppedInside_{-1};
  bool passive_ = false;  // the callback only records
};

TEST_F(Qz650Trigger, ConditionAndStartRefusals) {
  startWithTrigger();
  ASSERT_EQ(CAM_SetRandomTriggerCondition(camera_, 1, 1, 2), 1);
  EXPECT_EQ(readBack(0x70B, 4), (std::vector<uint16_t>{1, 0}));
  int type = 0, polarity = 0;
  ASSERT_EQ(CAM_GetRandomTriggerCondition(camera_, 1, &type, &polarity), 1);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(polarity, 2);
  EXPECT_EQ(CAM_GetRandomTriggerCondition(camera_, 1, &type, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);

  std::vector<uint8_t> buffer(kStillBytes);
  EXPECT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 1, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  // A pixel-shift capture mode takes no trigger.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 960, 600, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1);
  EXPECT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, buffer.data()), 0);
  EXPECT_EQ(lastError(), 173);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1);
  // With the trigger output on (bit 2 clear) the input is not free.
  const auto trigger = ctl_->Parameter(0, 0xF0C);
  ASSERT_EQ(trigger.size(), 4u);
  auto output = trigger;
  output[0] &= static_cast<uint8_t>(~4u);
  ctl_->SetParameter(0, 0xF0C, output);
  EXPECT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ctl_->SetParameter(0, 0xF0C, trigger);
  // Continue and stop belong to a capture.
  EXPECT_EQ(CAM_SIA_ContinueRandomTriggerCapture(camera_, 0, buffer.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(camera_, 1), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
}

TEST_F(Qz650Trigger, EachTriggerDeliversOneStill) {
  startWithTrigger();
  ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, buffers_[0].data()), 1);
  EXPECT_EQ(state(), ID_CAMERA_STATE_RANDOM_TRIGGER);
  // Armed: a next before the trigger has come is refused.
  EXPECT_EQ(CAM_SIA_ContinueRandomTriggerCapture(camera_, 0, buffers_[1].data()), 0);
  EXPECT_EQ(lastError(), 173);
  // A stop in the wrong calling mode leaves the capture running.
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(camera_, 0), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(state(), ID_CAMERA_STATE_RANDOM_TRIGGER);
  ASSERT_TRUE(callbacks_.waitFor(kStill, 3, 30s));
  for (int i = 0; i < 100 && stoppedInside_ == -1; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stoppedInside_, 1);
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
  // No trigger is taken once stopped.
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(kinds_.size(), 3u);
  EXPECT_EQ(kinds_, (std::vector<uint64_t>{3, 3, 3}));
  EXPECT_EQ(errors_, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(continued_, (std::vector<int>{1, 1}));
  // Each still went into the buffer handed over for it; the spare one stays untouched.
  EXPECT_EQ(filled_, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(std::all_of(buffers_[3].begin(), buffers_[3].end(), [](uint8_t v) { return v == 0xA5; }));
  // A new capture starts after the stop, and the application's stop ends it.
  stoppedInside_ = -1;
  ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, buffers_[3].data()), 1);
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(camera_, 1), 1);
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
}

TEST_F(Qz650Trigger, AFailedTransferEndsTheCaptureAndTheNextStartTakesAFreshThread) {
  passive_ = true;
  startWithTrigger(true);
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(camera_, 0, buffers_[3].data()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kStill, round, 30s));
    EXPECT_EQ(callbacks_.of(kStill)[round - 1].error, 173);
    for (int i = 0; i < 100 && state() != ID_CAMERA_STATE_IDLE; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
    EXPECT_EQ(lastError(), 173);
  }
}

}  // namespace
