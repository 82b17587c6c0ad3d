// A QZ420 that stops answering its commands (the simulated driver holds its
// control requests), through the exported functions: the command that meets
// the silence gives up after the link's 2 s with kCAM_COM_TIMEOUT, the
// application hears of the loss once (kCAM_ERROREX), what ran ends with the
// loss's code, and every later call fails at once and sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "qz420_fixture.h"

namespace qz420test {
namespace {

using Clock = std::chrono::steady_clock;

struct Running {
  const char* name;
  // Starts what runs when the camera falls silent; the callback it ends with (0: none).
  std::function<void(CAM_HANDLE, uint8_t*)> start;
  int endedBy;
};
void PrintTo(const Running& r, std::ostream* os) { *os << r.name; }

// The camera answers again at the end, so that nothing waits on it for ever.
class Qz420SilentTest : public Qz420Test {
 protected:
  void TearDown() override {
    qz2usb_hold_requests(0, 0);
    qz2usb_stall(0, 0);
    Qz420Test::TearDown();
  }
};

class Qz420LostTest : public Qz420SilentTest, public ::testing::WithParamInterface<Running> {
 protected:
  std::size_t errorsOf(int id, int error) {
    std::size_t n = 0;
    for (const auto& notice : callbacks_.of(id)) n += notice.error == error;
    return n;
  }
  // Polls for a callback of that id with that error (nothing signals it apart from the others).
  bool errorCame(int id, int error, std::chrono::milliseconds most) {
    const auto until = Clock::now() + most;
    while (errorsOf(id, error) == 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    return errorsOf(id, error) != 0;
  }
};

TEST_P(Qz420LostTest, TheFirstCommandThatTimesOutMakesTheCameraLostOnce) {
  const Running& r = GetParam();
  ASSERT_EQ(open(), 0);
  r.start(camera_, buffer_.data());
  if (HasFatalFailure()) return;
  qz2usb_hold_requests(0, 1);
  if (r.endedBy == kCAM_SIA_CAPTUREEX) qz2usb_stall(0, 0);  // its third thrown-away frame asks the camera

  const auto askedAt = Clock::now();
  if (r.endedBy != kCAM_SIA_CAPTUREEX) {
    auto asked = std::async(std::launch::async, [&] { return CAM_EXP_SetIsoEx(camera_, 1, 400); });
    const bool answered = asked.wait_for(5s) == std::future_status::ready;
    if (!answered) qz2usb_hold_requests(0, 0);  // the camera answers what it kept
    ASSERT_TRUE(answered) << "the command waited for the silent camera";
    EXPECT_EQ(asked.get(), 0);
    EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
    EXPECT_LT(Clock::now() - askedAt, 3s);
  }
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 5s)) << "no loss reported";
  EXPECT_LT(Clock::now() - askedAt, 4s);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).front().error, kCAM_COM_TIMEOUT);
  if (r.endedBy != 0) {
    EXPECT_TRUE(errorCame(r.endedBy, kCAM_COM_TIMEOUT, 3s)) << "the stream did not end with the loss";
  }
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);

  // Nothing more reaches the camera: each call fails at once with the loss.
  const std::size_t sent = qz2usb_log_count();
  const auto laterAt = Clock::now();
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  double temperature = 0;
  EXPECT_EQ(CAM_GetCCDTemperatureEx(camera_, 1, &temperature), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  EXPECT_LT(Clock::now() - laterAt, 1s);
  EXPECT_EQ(qz2usb_log_count(), sent);

  const auto deleteAt = Clock::now();
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_LT(Clock::now() - deleteAt, 2s);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
  // The stream ended once, with the loss and no error of its own.
  if (r.endedBy != 0) {
    EXPECT_EQ(errorsOf(r.endedBy, kCAM_COM_TIMEOUT), 1u);
    EXPECT_EQ(errorsOf(r.endedBy, kCAM_LV_MOVIE_ERROR) + errorsOf(r.endedBy, kCAM_SIA_CAPTURE_ERROR), 0u);
  }
  if (r.endedBy == kCAM_SIA_CAPTUREEX) {
    EXPECT_EQ(callbacks_.of(r.endedBy).size(), 1u);
  }
  // Released: the next open finds the camera again once it answers.
  qz2usb_hold_requests(0, 0);
  camera_ = CAM_CreateCameraEx("QZ420:1", 1);
  ASSERT_NE(camera_, nullptr);
  CAM_RegisterCallbackEx(camera_, &Callbacks::Entry, &callbacks_);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, 2));
  EXPECT_EQ(callbacks_.of(kCAM_INITCAMERAEX).back().error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Qz420LostTest,
    ::testing::Values(
        Running{"Idle", [](CAM_HANDLE, uint8_t*) {}, 0},
        Running{"LiveView",
                [](CAM_HANDLE c, uint8_t* b) {
                  ASSERT_EQ(CAM_LV_StartMovieEx(c, 0, b), 1);
                },
                kCAM_1FRAMETRANSFEREX},
        Running{"StillUnderWay",
                [](CAM_HANDLE c, uint8_t* b) {
                  // A new still size throws three frames away first.
                  ASSERT_EQ(CAM_SIA_SetImageSizeEx(c, 1, 960, 720), 1);
                  qz2usb_stall(0, 1);
                  ASSERT_EQ(CAM_SIA_CaptureEx(c, 0, b), 1);
                },
                kCAM_SIA_CAPTUREEX}),
    [](const ::testing::TestParamInfo<Running>& info) { return info.param.name; });

// Live view with the camera hung, nobody asking anything: the pipe's 30 s
// without a frame find a camera that answers no command either, and that is
// its loss, reported once, not a frame error beside it.
TEST_F(Qz420SilentTest, ACameraThatHangsDuringLiveViewIsLostAfterTheFrameWait) {
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  qz2usb_stall(0, 1);
  qz2usb_hold_requests(0, 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_ERROREX, 1, 40s));
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).front().error, kCAM_COM_TIMEOUT);
  const auto until = Clock::now() + 3s;
  while (callbacks_.of(kCAM_1FRAMETRANSFEREX).back().error != kCAM_COM_TIMEOUT && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).back().error, kCAM_COM_TIMEOUT) << "live view did not end with the loss";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(callbacks_.of(kCAM_ERROREX).size(), 1u);
  for (const auto& n : callbacks_.of(kCAM_1FRAMETRANSFEREX)) EXPECT_NE(n.error, kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
}

}  // namespace
}  // namespace qz420test
