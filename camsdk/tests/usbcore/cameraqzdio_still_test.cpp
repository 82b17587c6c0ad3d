// Still capture of the QZ660 through the exported functions: settings and
// their refusals, the capture and its record, raw stills, accumulation
// progress, abort, time-out and camera errors.
#include <gtest/gtest.h>

#include <future>

#include "qz660test.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

class Qz660StillTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
  }
  // Property writes of that id so far.
  std::size_t writesOf(uint32_t id) const {
    std::size_t n = 0;
    for (const auto& [property, values] : propertyWrites()) n += property == id;
    return n;
  }
  std::vector<uint32_t> prop(uint32_t id) const { return device_->property(id); }
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(size_t{4240} * 3018 * 3);
};

TEST_F(Qz660StillTest, SettingsAndTheirRefusals) {
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;  // 0: accepted
  };
  const std::vector<Case> cases = {
      {"times 1", [&] { return CAM_SIA_SetAccumulateTimesEx(camera_, 1, 1); }, 0},
      {"times 64", [&] { return CAM_SIA_SetAccumulateTimesEx(camera_, 1, 64); }, 0},
      {"times 0", [&] { return CAM_SIA_SetAccumulateTimesEx(camera_, 1, 0); }, kCAM_SIA_INVALID_ACCUMULATE_TIMES},
      {"times 65", [&] { return CAM_SIA_SetAccumulateTimesEx(camera_, 1, 65); }, kCAM_SIA_INVALID_ACCUMULATE_TIMES},
      {"shift 6", [&] { return CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 6); }, 0},
      {"shift 7", [&] { return CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 7); }, kCAM_SIA_INVALID_SHIFT_BITS_FOR_16},
      {"shift -1", [&] { return CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, -1); }, kCAM_SIA_INVALID_SHIFT_BITS_FOR_16},
      {"accumulate 3",
       [&] { return CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(3)); },
       kCAM_SIA_INVALID_ACCUMULATE_MODE},
      {"bytes 3", [&] { return CAM_SIA_SetBytesAChannelEx(camera_, 1, 3); }, kCAM_SIA_INVALID_BYTES_A_CHANNEL},
      {"raw type 5", [&] { return CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(5)); },
       kCAM_SIA_INVALID_CCD_IMAGE_TYPE},
      {"size 1000x1000",
       [&] { return CAM_SIA_SetImageSizeAndMode(camera_, 1, 1000, 1000, static_cast<tagCAM_SIA_SHIFT_MODE>(0)); },
       kCAM_SIA_INVALID_IMAGE_SIZE},
      {"binning 2", [&] { return CAM_SIA_SetBinningModeEx(camera_, 1, kCAM_SIA_BINNING_4x4); },
       kCAM_SIA_INVALID_BINNING_MODE},
      {"capture synchronized", [&] { return CAM_SIA_CaptureEx(camera_, 1, buffer_.data()); },
       kCAM_WRONG_SYNCHRONIZED_MODE},
      {"stop asynchronous", [&] { return CAM_SIA_StopEx(camera_, 0); }, kCAM_WRONG_SYNCHRONIZED_MODE},
      {"stop while idle", [&] { return CAM_SIA_StopEx(camera_, 1); }, kCAM_API_CALLED_IN_INVALID_STATE},
      {"capture without buffer", [&] { return CAM_SIA_CaptureEx(camera_, 0, nullptr); }, kCAM_API_INVALID_PARAM},
  };
  for (const auto& c : cases) {
    const int result = c.call();
    EXPECT_EQ(result, c.error == 0 ? 1 : 0) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(lastError(), c.error) << c.what;
    }
  }

  // A raw type: still type 2, and the Bayer merge off for type 8 only.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(8)), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_TYPE), std::vector<uint32_t>{2});
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_SHIFT_BYR_MRG), std::vector<uint32_t>{0});
  const std::size_t typeWrites = writesOf(CORE_PROPERTY_ID_STILL_IMAGE_TYPE);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(8)), 1);
  // With a raw type the sample width is only kept.
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 2), 1);
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_STILL_IMAGE_TYPE), typeWrites);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_TYPE), std::vector<uint32_t>{1});  // 2 bytes a channel
  EXPECT_EQ(prop(CORE_PROPERTY_ID_IMG_SHIFT_BYR_MRG), std::vector<uint32_t>{1});
  const std::size_t binningWrites = writesOf(CORE_PROPERTY_ID_STILL_BINNING_MODE);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, kCAM_SIA_BINNING_OFF), 1);
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_STILL_BINNING_MODE), binningWrites);
}

TEST_F(Qz660StillTest, RegionsOfTheStill) {
  const tagCAM_RECTANGLE_EX region{8, 4, 1031, 771};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &region), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_ROI_X), (std::vector<uint32_t>{8, 4, 1024, 768}));
  const std::size_t writes = writesOf(CORE_PROPERTY_ID_STILL_IMAGE_ROI_X);
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &region), 1);  // the same region sends nothing
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_STILL_IMAGE_ROI_X), writes);
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, nullptr, nullptr), 1);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1080, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1);
  EXPECT_EQ(prop(CORE_PROPERTY_ID_STILL_IMAGE_SIZE), std::vector<uint32_t>{0});
  // Another aspect ratio: the region is the whole new frame.
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, nullptr, nullptr), 1);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  const tagCAM_RECTANGLE_EX small{0, 0, 6, 6};
  EXPECT_EQ(CAM_SIA_SetROI(camera_, 1, &small), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_ROI_RECT);
  tagCAM_SIA_SHIFT_MODE mode{};
  ASSERT_EQ(CAM_SIA_GetImageSizeAndMode(camera_, 1, &w, &h, &mode), 1);
  EXPECT_EQ(w, 1920);
}

TEST_F(Qz660StillTest, AStillArrivesWithItsRecordThatOutlivesTheFrame) {
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  const Notice done = callbacks_.of(kCAM_SIA_CAPTUREEX)[0];
  EXPECT_EQ((std::vector<int64_t>{int64_t(done.wParam), done.lParam, done.error}), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  // The picture fills the 4096 x 3000 still: bands of the scene in every row.
  const size_t rowBytes = 4096 * 3;
  for (size_t row : {size_t{0}, size_t{1500}, size_t{2999}}) {
    const uint8_t* r = buffer_.data() + row * rowBytes;
    EXPECT_NE(*std::max_element(r, r + rowBytes), 0) << row;
  }
  CAM_SIA_IMAGE_INFO info{};
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, &info), 1);
  EXPECT_EQ(info.width, 4096);
  EXPECT_EQ(info.height, 3000);
  EXPECT_EQ(info.exposure.numerator, 10000);
  EXPECT_EQ(info.exposure.denominator, 1000000);
  ASSERT_EQ(info.infoLength, coresim::qz660::kInfoLength);
  uint32_t exposure = 0;
  std::memcpy(&exposure, info.infoBlock + coresim::qz660::kStillExposureUs - core::kFrameHeaderBytes, 4);
  EXPECT_EQ(exposure, 10000u);

  // Live frames take the transport's frame slots; the record keeps its block.
  std::vector<uint8_t> live(4096 * 3000 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  std::memcpy(&exposure, info.infoBlock + coresim::qz660::kStillExposureUs - core::kFrameHeaderBytes, 4);
  EXPECT_EQ(exposure, 10000u);

  int32_t percent = 0, taken = 0, planned = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &taken, &planned), 1);
  EXPECT_EQ((std::vector<int32_t>{percent, taken, planned}), (std::vector<int32_t>{100, 1, 1}));
}

// A live start and a still asked for at once from two threads (an application that starts live
// view again from a still's callback while its other thread takes the next still), the camera slow
// to answer the live start: the start that came first runs alone and the other is refused with
// kCAM_API_CALLED_IN_INVALID_STATE.
TEST_F(Qz660StillTest, ALiveStartAndAStillAtOnceRunTheFirstAndRefuseTheOther) {
  device_->answerLate(core::CORE_CMD_ID_LIVE_START, 400ms);
  std::vector<uint8_t> live(4096 * 3000 * 4);
  auto starting = std::async(std::launch::async, [&] { return CAM_LV_StartMovieEx(camera_, 0, live.data()); });
  ASSERT_TRUE(eventuallyCalls(core::CORE_CMD_ID_LIVE_START, 1));  // the start waits for its answer
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(starting.get(), 1);
  device_->answerLate(core::CORE_CMD_ID_LIVE_START, 0ms);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 10s));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX)[0].error, 0);
  EXPECT_EQ(state(), DIO_STATE_LIVE);
  EXPECT_EQ(device_->countCalls(core::CORE_CMD_ID_STILL_START), 0u);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  // The still is taken once live view is over.
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
}

TEST_F(Qz660StillTest, RawStillsHaveTheSensorsReadoutSize) {
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1);
  int32_t w = 0, h = 0, u = 7, v = 7;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, &u, &v), 1);
  EXPECT_EQ((std::vector<int32_t>{w, h, u, v}), (std::vector<int32_t>{4240, 3018, 0, 0}));
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  CAM_SIA_IMAGE_INFO info{};
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, &info), 1);
  EXPECT_EQ(info.width, 4240);
  EXPECT_EQ(info.height, 3018);
  // Unpacked samples of 14 bits in 16-bit words.
  const auto* samples = reinterpret_cast<const uint16_t*>(buffer_.data());
  EXPECT_LE(*std::max_element(samples, samples + size_t{4240} * 3018), 16383);
  EXPECT_GT(*std::max_element(samples, samples + 4240), 0);
}

TEST_F(Qz660StillTest, AccumulationProgressAndAbortWithoutALateCallback) {
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(camera_, 1, 3), 1);
  controls_->limitStills(2);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  int32_t percent = 0, taken = 0, planned = 0;
  ASSERT_TRUE(eventually([&] {
    return CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &taken, &planned) == 1 && taken == 2;
  }));
  EXPECT_EQ((std::vector<int32_t>{percent, taken, planned}), (std::vector<int32_t>{66, 2, 3}));
  EXPECT_EQ(state(), DIO_STATE_STILL);
  ASSERT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_GE(device_->countCalls(core::CORE_CMD_ID_STILL_ABORT), 1u);
  // The third still, let out now, is not reported.
  controls_->limitStills(-1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(callbacks_.count(kCAM_SIA_CAPTUREEX), 0u);

  // Accumulation completes: the sums of three exposures.
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &taken, &planned), 1);
  EXPECT_EQ((std::vector<int32_t>{percent, taken, planned}), (std::vector<int32_t>{100, 3, 3}));
}

TEST_F(Qz660StillTest, TimeOutAndCameraErrorEndTheStill) {
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  controls_->limitStills(0);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_EQ(state(), DIO_STATE_IDLE);

  controls_->limitStills(-1);
  device_->setStillStatus(1);  // the camera reports a failed still
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[1].error, kCAM_SIA_CAPTURE_ERROR);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
  EXPECT_EQ(callbacks_.count(kCAM_SIA_CAPTUREEX), 2u);
}

TEST_F(Qz660StillTest, TheLateEndOfAnAbortedStillDoesNotEndTheNextOne) {
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  controls_->limitStills(0);
  controls_->holdStillEnds(true);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  controls_->holdStillEnds(false);

  // The next still starts; the end of the aborted one comes only now, then the new still is ready.
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(eventuallyCalls(core::CORE_CMD_ID_STILL_START, 2));
  device_->raiseEvent(core::CORE_EVENT_ID_STILL_END, 0);
  // Time for a receiver that took the end as its own to give up (the still then never comes).
  std::this_thread::sleep_for(500ms);
  device_->raiseEvent(core::CORE_EVENT_ID_STILL_READY, 0);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  EXPECT_EQ(state(), DIO_STATE_IDLE);
}

}  // namespace
}  // namespace qz660test
