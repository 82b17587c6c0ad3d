// Exposure, focus and balance settings of the QZ660 through the exported
// functions: what reaches the camera, what is refused, and what the live
// frames report back (one-time AE, measurements, focus values).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "qz660test.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

class Qz660SettingsTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
  }

  // Writes of one property from the last mark on.
  std::vector<std::vector<uint32_t>> writesOf(uint32_t id) const {
    std::vector<std::vector<uint32_t>> out;
    const auto all = propertyWrites();
    for (std::size_t i = mark_; i < all.size(); ++i)
      if (all[i].first == id) out.push_back(all[i].second);
    return out;
  }
  void markWrites() { mark_ = propertyWrites().size(); }

  std::vector<uint8_t> live_ = std::vector<uint8_t>(2048 * 1500 * 4);
  std::size_t mark_ = 0;
};

TEST_F(Qz660SettingsTest, ExposureModesHandTheExposureTimeOver) {
  const auto oneTime = static_cast<tagCAM_EXP_MODE>(7);
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, oneTime), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 0, oneTime), 0);  // live view only
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);

  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
  tagCAM_RATIONAL speed{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &speed), 1);
  markWrites();
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_AE_NORMAL), 1);
  const auto all = propertyWrites();
  ASSERT_EQ(all.size(), mark_ + 2);
  EXPECT_EQ(all[mark_], (std::pair<uint32_t, std::vector<uint32_t>>{CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {10000}}));
  EXPECT_EQ(all[mark_ + 1], (std::pair<uint32_t, std::vector<uint32_t>>{CORE_PROPERTY_ID_EXP_MODE, {1}}));
  tagCAM_RATIONAL ae{};
  ASSERT_EQ(CAM_EXP_GetAeShutterSpeedEx(camera_, 1, &ae), 1);
  EXPECT_EQ(ae.numerator, 10000);
  EXPECT_EQ(ae.denominator, 1000000);

  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(8)), 0);
  EXPECT_EQ(lastError(), kCAM_EXP_INVALID_MODE);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_EXP_AE_LOCK), std::vector<uint32_t>{1});
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
}

TEST_F(Qz660SettingsTest, ShutterSpeedsConvertToMicroseconds) {
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
  struct Case {
    tagCAM_RATIONAL speed;
    int error;      // 0: accepted
    int32_t taken;  // microseconds
  };
  const Case cases[] = {{{1, 0}, 0, 1000000}, {{0, 1}, 36, 0},   {{123, 1}, 36, 0},
                        {{1, 3}, 0, 333333},  {{28, 1000000}, 0, 28}, {{27, 1000000}, 36, 0}};
  for (const auto& c : cases) {
    tagCAM_RATIONAL speed = c.speed;
    const int ok = CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &speed);
    EXPECT_EQ(ok, c.error == 0) << speed.numerator << "/" << speed.denominator;
    if (!ok) {
      EXPECT_EQ(lastError(), c.error);
      continue;
    }
    tagCAM_RATIONAL back{};
    ASSERT_EQ(CAM_EXP_GetManualShutterSpeedEx(camera_, 1, &back), 1);
    EXPECT_EQ(back.numerator, c.taken);
    EXPECT_EQ(back.denominator, 1000000);
  }
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 300), 0);
  EXPECT_EQ(lastError(), kCAM_EXP_INVALID_ISO);
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_EXP_ISO), std::vector<uint32_t>{800});
}

TEST_F(Qz660SettingsTest, ExposureRotationWritesAndReadsAtMostTenTimes) {
  tagCAM_ROTATE_RATIONALS times{};
  times.times[0] = {1, 100};
  markWrites();
  ASSERT_EQ(CAM_EXP_SetExposureRotation(camera_, 1, 1, &times), 1);
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_EXP_ROT_MODE), std::vector<std::vector<uint32_t>>{{0}});
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_EXP_ROT_COUNT), std::vector<std::vector<uint32_t>>{{1}});
  EXPECT_EQ(writesOf(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1),
            (std::vector<std::vector<uint32_t>>{{10000, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(CAM_EXP_SetExposureRotation(camera_, 1, 11, &times), 0);
  EXPECT_EQ(lastError(), kCAM_EXP_INVALID_ROTATION_COUNT);

  // A camera that reports more than ten fills ten.
  device_->setProperty(CORE_PROPERTY_ID_EXP_ROT_COUNT, {12});
  device_->setProperty(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  struct Guarded {
    tagCAM_ROTATE_RATIONALS times;
    tagCAM_RATIONAL after;
  } read{};
  read.after = {77, 77};
  uint32_t count = 0;
  ASSERT_EQ(CAM_EXP_GetExposureRotation(camera_, 1, &count, &read.times), 1);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(read.times.times[9].numerator, 10);
  EXPECT_EQ(read.after.numerator, 77);
}

TEST_F(Qz660SettingsTest, AOneTimeAeInLiveViewEndsInManualMode) {
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live_.data()), 1);
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 0, static_cast<tagCAM_EXP_MODE>(7)), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_EXP_SETMODEEX));
  const Notice done = callbacks_.of(kCAM_EXP_SETMODEEX)[0];
  EXPECT_EQ(done.wParam, 7u);
  EXPECT_EQ(done.error, 0);
  tagCAM_EXP_MODE mode{};
  ASSERT_EQ(CAM_EXP_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, kCAM_EXP_MANUAL);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_EXP_MODE), std::vector<uint32_t>{0});
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US),
            std::vector<uint32_t>{coresim::qz660::kAeExposureUs});
}

TEST_F(Qz660SettingsTest, WhiteAndBlackBalanceValues) {
  EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1.0, 1.0, 1.0), 0);  // automatic mode
  EXPECT_EQ(lastError(), kCAM_WB_CANNOT_SET_GAIN_IN_CURRENT_MODE);
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(2)), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_WB_MODE), std::vector<uint32_t>{0});
  ASSERT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 0.1, 1.0, 7.999), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_WB_GAIN_R), (std::vector<uint32_t>{26, 256, 2048}));
  for (double bad : {8.0, 0.0999}) {
    EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, bad, 1.0, 1.0), 0) << bad;
    EXPECT_EQ(lastError(), kCAM_WB_INVALID_GAIN);
  }
  EXPECT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, -1, 0, 0), 0);
  EXPECT_EQ(lastError(), kCAM_BB_INVALID_OFFSET);
  EXPECT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, 4095, 0, 0), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_BB_OFFSET_R), (std::vector<uint32_t>{4095, 0, 0}));

  // Measurements need live view; an identifier 0 is a failed one.
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live_.data()), 1);
  device_->setResponseWords(core::CORE_CMD_ID_WB_CALIBRATE, {0});
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 0), 0);
  EXPECT_EQ(lastError(), kCAM_WB_CALIBRATE_ERROR);
}

TEST_F(Qz660SettingsTest, MeasurementsAnsweredInLaterFramesStoreTheirResults) {
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(2)), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live_.data()), 1);
  // A synchronous one returns after the frame that answered it; that frame's
  // callback comes from the frame thread, maybe only after the return.
  ASSERT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_WB_CALIBRATEEX));
  ASSERT_EQ(callbacks_.count(kCAM_WB_CALIBRATEEX), 1u);
  EXPECT_EQ(callbacks_.of(kCAM_WB_CALIBRATEEX)[0].error, 0);
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(CAM_WB_GetRGBGainEx(camera_, 1, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, coresim::Qz660Controls::kMeasuredGains[0] / 256.0);
  EXPECT_DOUBLE_EQ(b, coresim::Qz660Controls::kMeasuredGains[2] / 256.0);

  // Black balance, asynchronous, failing in the camera: 53.
  controls_->failBlackMeasurement(true);
  ASSERT_EQ(CAM_BB_CalibrateBalanceEx(camera_, 0), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_BB_CALIBRATEEX));
  EXPECT_EQ(callbacks_.of(kCAM_BB_CALIBRATEEX)[0].error, 53);
  int16_t offsets[3] = {-1, -1, -1};
  ASSERT_EQ(CAM_BB_GetRGBOffsetEx(camera_, 1, &offsets[0], &offsets[1], &offsets[2]), 1);
  EXPECT_EQ(offsets[0], 0);  // a failed measurement stores nothing
}

// A caller waiting for a measurement is released when the live view stops.
TEST_F(Qz660SettingsTest, StoppingTheLiveViewEndsAWaitingMeasurement) {
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(2)), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live_.data()), 1);
  controls_->holdMeasurements(true);
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    CAM_WB_CalibrateBalanceEx(camera_, 1);
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return device_->countCalls(core::CORE_CMD_ID_WB_CALIBRATE) == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1) << lastError() << " state " << state();
  EXPECT_TRUE(eventually([&] { return returned.load(); }, 10s));
  waiter.join();
  EXPECT_EQ(callbacks_.of(kCAM_WB_CALIBRATEEX).back().error, kCAM_WB_CALIBRATE_ERROR);
}

TEST_F(Qz660SettingsTest, FocusValuesAreScaledFromTheFrames) {
  ASSERT_EQ(CAM_FCS_StartEx(camera_, 1), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_FOCUS_MODE), std::vector<uint32_t>{1});
  for (uint32_t focus : {4294967295u, 16843009u, 0u}) {
    auto frame = coresim::makeQz660Frame(2048, 1500, 1);
    std::memcpy(frame.data() + 404, &focus, 4);
    device_->queueFrame(frame);
  }
  // Each frame's callback sees the status of the frame before it.
  std::vector<std::array<int32_t, 4>> seen;
  std::mutex seenLock;
  callbacks_.onNotice = [&](CCameraCore* camera, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || n.wParam == 0) return;
    std::array<int32_t, 4> v{};
    camera->GetFCSIndicatorValue(1, &v[0], &v[1], &v[2], &v[3]);
    {
      std::lock_guard lock(seenLock);
      seen.push_back(v);
    }
    CAM_LV_ContinueMovieEx(camera, 0, live_.data());
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 3));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  std::lock_guard lock(seenLock);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1][2], 255);  // value of the first frame
  EXPECT_EQ(seen[1][0], 80);   // it became the reference
  EXPECT_EQ(seen[2][2], 1);    // 16843009 of 4294967295 is 1 of 255
  EXPECT_EQ(seen[2][3], 255);  // the maximum stays
}

}  // namespace
}  // namespace qz660test
