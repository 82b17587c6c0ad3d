// Deleting a QZ660 with HDR on, through the exported functions: the delete is
// refused while HDR is on (idle or in live view) and the camera stays whole;
// once HDR is off it is deleted, and the same camera opens and streams again.
#include <gtest/gtest.h>

#include "qz660test.h"

namespace qz660test {
namespace {

TEST_F(Qz660Test, WithHdrOnTheDeleteIsRefusedAndOnceHdrIsOffTheCameraOpensAgain) {
  struct Case {
    const char* what;
    bool live;
  };
  // Declared before the guard below: live view has stopped before the buffer goes.
  std::vector<uint8_t> buffer(size_t{2048} * 1500 * 4);
  // A failure half-way, or the end, leaves live view stopped and HDR off, so
  // that the fixture's delete is taken.
  struct HdrOff {
    CCameraCore*& camera;
    ~HdrOff() {
      tagCAM_IP_HDR_START_PARAM p{};
      if (camera == nullptr) return;
      CAM_LV_StopMovieEx(camera, 1);
      if (CAM_IP_GetHdrMode(camera, 1, &p) == 1 && p.Mode != 0) {
        p.Mode = 0;
        CAM_IP_SetHdrMode(camera, 1, &p);
      }
    }
  } hdrOff{camera_};
  attach();
  std::size_t inits = 0, frames = 0;
  // Live view goes on: each frame hands the buffer back.
  callbacks_.onNotice = [&](CCameraCore* camera, const Notice& n) {
    if (n.id == kCAM_1FRAMETRANSFEREX && n.wParam != 0) CAM_LV_ContinueMovieEx(camera, 0, buffer.data());
  };
  const auto openCamera = [&] {
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_INITCAMERAEX, ++inits));
    ASSERT_EQ(callbacks_.of(kCAM_INITCAMERAEX).back().error, kCAM_NO_ERROR);
    // A band of the picture keeps each merge short.
    const tagCAM_RECTANGLE_EX roi{100, 200, 611, 455};
    ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  };
  const auto streams = [&] {
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1) << lastError();
    frames = callbacks_.count(kCAM_1FRAMETRANSFEREX) + 1;
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, frames, 60s));
  };
  for (const Case& c : {Case{"HDR on", false}, Case{"HDR on in live view", true}}) {
    SCOPED_TRACE(c.what);
    openCamera();
    if (HasFatalFailure()) return;
    tagCAM_IP_HDR_START_PARAM hdr{};
    ASSERT_EQ(CAM_IP_GetHdrMode(camera_, 1, &hdr), 1);
    hdr.Mode = 2;
    hdr.MergeNum = 3;
    ASSERT_EQ(CAM_IP_SetHdrMode(camera_, 1, &hdr), 1) << lastError();
    if (c.live) streams();
    if (HasFatalFailure()) return;
    const int state = this->state();
    EXPECT_EQ(state, c.live ? DIO_STATE_HDR_LIVE : DIO_STATE_HDR_IDLE);

    EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 0);
    EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
    // Refused, and nothing of the camera went: it answers as before.
    EXPECT_EQ(this->state(), state);
    tagCAM_IP_HDR_START_PARAM now{};
    ASSERT_EQ(CAM_IP_GetHdrMode(camera_, 1, &now), 1);
    EXPECT_EQ(now.Mode, 2);
    if (c.live) {
      frames = callbacks_.count(kCAM_1FRAMETRANSFEREX) + 1;
      ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, frames, 60s)) << "live view ended with the refusal";
      ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
      EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 0) << "HDR is still on";
    }

    hdr.Mode = 0;
    ASSERT_EQ(CAM_IP_SetHdrMode(camera_, 1, &hdr), 1) << lastError();
    ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1) << lastError();
    camera_ = nullptr;
  }
  // The camera is free again: it opens and streams.
  openCamera();
  if (HasFatalFailure()) return;
  streams();
}

}  // namespace
}  // namespace qz660test
