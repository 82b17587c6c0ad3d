// The simulated cameras end to end through the exported functions, against
// the camera simulator library beside the SDK: selection by Sencor.ini,
// enumeration, creation, start-up, live frames, stills, parameter operations
// with their refusals, and what the settings do to the pictures.

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <array>
#include <atomic>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "simulated/cameraqzsimmodels.h"
#include "qzsim/camerasimulator.h"
#include "sdktest.h"

namespace {

using namespace std::chrono_literals;

struct Event {
  tagCAM_CALLBACK_ID id;
  tagCAM_ERROR error;
  int32_t width = 0, height = 0;
};

// Collects the callbacks of one camera; live frames are summarised (mean of
// each channel) before the next buffer is handed over.
class Recorder {
 public:
  static void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    static_cast<Recorder*>(user)->on(static_cast<CAM_HANDLE>(handle), id, wParam, error);
  }

  bool waitFor(tagCAM_CALLBACK_ID id, std::size_t count = 1, std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.id == id; })) >= count;
    });
  }

  // The first event with an error, waiting for it.
  std::optional<Event> firstError(std::chrono::milliseconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.error != kCAM_NO_ERROR) return (found = e).has_value();
      return false;
    });
    return found;
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  Event last(tagCAM_CALLBACK_ID id) {
    std::lock_guard lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->id == id) return *it;
    return {};
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Live frames go into `live` (4 bytes a pixel); each is handed back with ContinueLVMovie while `keepGoing`.
  std::vector<uint8_t> live;
  std::vector<std::vector<uint8_t>> liveCopies;  // read once live view has stopped
  std::atomic<bool> keepGoing{true};

 private:
  void on(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error) {
    Event e{id, error};
    if (id == kCAM_1FRAMETRANSFEREX && wParam != 0) {
      std::memcpy(&e.width, reinterpret_cast<const void*>(wParam), 4);
      std::memcpy(&e.height, reinterpret_cast<const uint8_t*>(wParam) + 4, 4);
    }
    std::unique_lock lock(mutex_);
    if (id == kCAM_1FRAMETRANSFEREX && wParam != 0) {
      if (error == kCAM_NO_ERROR)
        liveCopies.emplace_back(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(e.width) * e.height * 4);
      if (keepGoing) CAM_LV_ContinueMovieEx(handle, 0, live.data());
    }
    events_.push_back(e);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Mean of one channel (0 B, 1 G, 2 R) of a picture of `pixelBytes` a pixel.
double channelMean(const std::vector<uint8_t>& pixels, int pixelBytes, int channel) {
  uint64_t sum = 0, n = 0;
  for (std::size_t i = static_cast<std::size_t>(channel); i < pixels.size(); i += static_cast<std::size_t>(pixelBytes) * 7) {
    sum += pixels[i];
    ++n;
  }
  return n ? static_cast<double>(sum) / static_cast<double>(n) : 0.0;
}

class SimCamera : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    QzSimControl_Reset();
    QzSimControl_SetFrameInterval(3000);
    settings("[QZ430]\nSimulator=1\n[QZ420]\nSimulator=1\n[QZ660]\nSimulator=1\n[QZ650]\nSimulator=1\n");
  }

  void TearDown() override {
    if (camera_ != nullptr && currentCamera() == camera_) {
      recorder_.keepGoing = false;
      CAM_LV_StopMovieEx(camera_, 1);
      EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
    }
    camera_ = nullptr;
    QzSimControl_Reset();
    SdkTest::TearDown();
    EXPECT_EQ(QzSimControl_ObjectCount(), 0) << "a simulator camera outlived its SDK camera";
  }

  // Creates the camera and runs its start-up to the end.
  CAM_HANDLE open(const char* name) {
    camera_ = CAM_CreateCameraEx(name, 1);
    if (camera_ == nullptr) return nullptr;
    EXPECT_EQ(CAM_RegisterCallbackEx(camera_, &Recorder::callback, &recorder_), 1);
    EXPECT_EQ(CAM_InitCameraEx(camera_, 0, reinterpret_cast<void*>(1)), 1);
    EXPECT_TRUE(recorder_.waitFor(kCAM_INITCAMERAEX));
    EXPECT_EQ(recorder_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);
    return camera_;
  }

  CCameraQZSim* object() const { return dynamic_cast<CCameraQZSim*>(camera_); }

  tagCAM_ERROR lastError() const {
    tagCAM_ERROR e = kCAM_NO_ERROR;
    CAM_GetLastErrorEx(camera_, 1, &e);
    return e;
  }

  // Runs live view until `frames` frames arrived; their copies stay in the recorder.
  void liveFrames(int32_t width, int32_t height, std::size_t frames) {
    recorder_.live.assign(static_cast<std::size_t>(width) * height * 4, 0);
    recorder_.liveCopies.clear();
    recorder_.clear();
    recorder_.keepGoing = true;
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1) << lastError();
    ASSERT_TRUE(recorder_.waitFor(kCAM_1FRAMETRANSFEREX, frames));
    recorder_.keepGoing = false;
    ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  }

  CAM_HANDLE camera_ = nullptr;
  Recorder recorder_;
};

TEST_F(SimCamera, EnumerationListsTheSimulatedCamerasOfTheEnabledModels) {
  std::vector<std::vector<char>> buffers(10, std::vector<char>(33, 'x'));
  std::vector<char*> names;
  for (auto& b : buffers) names.push_back(b.data());
  ASSERT_EQ(CAM_EnumCameraEx(1, names.data(), 10, 33), 1);
  std::vector<std::string> found;
  for (char* n : names)
    if (*n) found.emplace_back(n);
  EXPECT_THAT(found, ::testing::IsSupersetOf({"QZ430:1", "QZ460:1", "QZ420:1", "QZ660:1", "QZ650:1"}));
  EXPECT_THAT(found, ::testing::Not(::testing::Contains("QZ450:1")));  // its key is not set
  EXPECT_EQ(QzSimControl_ObjectCount(), 0);                           // probes create no simulated camera

  settings("");
  for (auto& b : buffers) b.assign(33, 'x');
  CAM_EnumCameraEx(1, names.data(), 10, 33);
  for (char* n : names) EXPECT_THAT(std::string(n), ::testing::Not(::testing::HasSubstr("QZ43")));
}

TEST_F(SimCamera, CreatedAndStartedWithTheModelsStartUpValues) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  ASSERT_NE(object(), nullptr);
  EXPECT_NE(dynamic_cast<CCameraQZ430Sim*>(camera_), nullptr);
  EXPECT_EQ(object()->State(), 3);
  int32_t w = 0, h = 0;
  EXPECT_EQ(CAM_LV_GetImageSizeEx(camera_, 1, &w, &h), 1);
  EXPECT_EQ(w, 3088);
  EXPECT_EQ(h, 2076);
  tagCAM_EXP_MODE mode{};
  EXPECT_EQ(CAM_EXP_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 9);
  tagCAM_IP_COLOR_MODE colour{};
  EXPECT_EQ(CAM_IP_GetColorEx(camera_, 1, &colour), 1);
  EXPECT_EQ(colour, 6);
  tagCAM_RECTANGLE_EX roi{};
  EXPECT_EQ(CAM_LV_GetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(roi.right, 3087);
  EXPECT_EQ(roi.bottom, 2075);
  char serial[255] = {};
  EXPECT_EQ(CAM_GetSerialNumberEx(camera_, 1, kCAM_CAMERA_HEAD, serial), 1);
  EXPECT_STREQ(serial, "SIM-QZ430-0001");
}

TEST_F(SimCamera, LiveViewDeliversMovingFramesOfTheConfiguredSizeThroughTheCallback) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  liveFrames(3088, 2076, 3);
  const Event first = recorder_.events().front();
  EXPECT_EQ(first.id, kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(first.error, kCAM_NO_ERROR);
  EXPECT_EQ(first.width, 3088);
  EXPECT_EQ(first.height, 2076);
  ASSERT_GE(recorder_.liveCopies.size(), 2u);
  const auto& a = recorder_.liveCopies[0];
  const auto& b = recorder_.liveCopies[1];
  EXPECT_GT(channelMean(a, 4, 1), 10.0);  // a picture, not an empty buffer
  EXPECT_NE(a, b);                        // the picture moves
  // The fourth byte of each pixel is never written.
  for (std::size_t i = 3; i < a.size(); i += 4 * 997) ASSERT_EQ(a[i], 0);
  EXPECT_EQ(object()->State(), 3);
  tagCAM_LV_MOVIE_STATE movie{};
  EXPECT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &movie), 1);
  EXPECT_EQ(movie, 1);
}

TEST_F(SimCamera, FramesArrivingBeforeTheNextBufferAreDroppedUnseen) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  recorder_.live.assign(3088u * 2076u * 4u, 0);
  recorder_.keepGoing = false;  // no ContinueLVMovie
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_1FRAMETRANSFEREX));
  const int64_t posted = QzSimControl_FramesPosted();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (QzSimControl_FramesPosted() < posted + 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_GE(QzSimControl_FramesPosted(), posted + 5);  // the simulator got its frames back
  const auto events = recorder_.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.id == kCAM_1FRAMETRANSFEREX; }), 1);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(SimCamera, StillCaptureDeliversAStillOfTheCaptureSize) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  int32_t w = 0, h = 0, u = -1, v = -1;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, &u, &v), 1);
  EXPECT_EQ(w, 3088);
  EXPECT_EQ(h, 2076);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  std::vector<uint8_t> still(static_cast<std::size_t>(w) * h * 3, 0);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  EXPECT_EQ(object()->State(), 3);
  EXPECT_GT(channelMean(still, 3, 2), 10.0);
  std::array<int32_t, 14> info{};
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(info.data())), 1);
  EXPECT_EQ(info[0], 3088);
  EXPECT_EQ(info[1], 2076);
  EXPECT_EQ(info[5], 1);  // bytes per channel
}

// One parameter operation: its call, what must come back, or the error it must give.
struct ParameterCase {
  const char* name;
  std::function<int(CAM_HANDLE)> call;
  tagCAM_ERROR error;  // 0: must succeed
  std::function<bool(CAM_HANDLE)> readBack;
};

void PrintTo(const ParameterCase& c, std::ostream* os) { *os << c.name; }

class SimParameters : public SimCamera, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(SimParameters, AreReadBackOrRefusedWithTheirError) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  const ParameterCase& c = GetParam();
  CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
  const int result = c.call(camera_);
  if (c.error == kCAM_NO_ERROR) {
    EXPECT_EQ(result, 1) << lastError();
    if (c.readBack) {
      EXPECT_TRUE(c.readBack(camera_));
    }
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lastError(), c.error);
  }
}

template <typename T, typename Get>
std::function<bool(CAM_HANDLE)> reads(Get get, T expected) {
  return [=](CAM_HANDLE h) {
    T value{};
    return get(h, 1, &value) == 1 && value == expected;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimParameters,
    ::testing::Values(
        ParameterCase{"ManualMode", [](CAM_HANDLE h) { return CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL); }, kCAM_NO_ERROR,
                      reads<tagCAM_EXP_MODE>(CAM_EXP_GetModeEx, kCAM_EXP_MANUAL)},
        ParameterCase{"ModeRefused", [](CAM_HANDLE h) { return CAM_EXP_SetModeEx(h, 1, kCAM_EXP_AE_SFL); },
                      kCAM_EXP_INVALID_MODE, nullptr},
        ParameterCase{"ModeNeedsSynchronous", [](CAM_HANDLE h) { return CAM_EXP_SetModeEx(h, 0, kCAM_EXP_MANUAL); },
                      kCAM_WRONG_SYNCHRONIZED_MODE, nullptr},
        ParameterCase{"ManualShutter",
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{5000, 1000000};
                        return CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL) && CAM_EXP_SetManualShutterSpeedEx(h, 1, &s);
                      },
                      kCAM_NO_ERROR,
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{};
                        return CAM_EXP_GetManualShutterSpeedEx(h, 1, &s) == 1 && s.numerator == 5000 &&
                               s.denominator == 1000000;
                      }},
        ParameterCase{"ManualShutterInAutomaticMode",
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{5000, 1000000};
                        return CAM_EXP_SetManualShutterSpeedEx(h, 1, &s);
                      },
                      kCAM_API_CALLED_IN_INVALID_STATE, nullptr},
        ParameterCase{"ShutterTooShort",
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{12, 1000000};
                        return CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL) && CAM_EXP_SetManualShutterSpeedEx(h, 1, &s);
                      },
                      kCAM_EXP_INVALID_SHUTTER_SPEED, nullptr},
        ParameterCase{"ShutterZeroDenominator",
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{1, 0};
                        return CAM_EXP_SetManualShutterSpeedEx(h, 1, &s);
                      },
                      kCAM_API_INVALID_PARAM, nullptr},
        ParameterCase{"Iso", [](CAM_HANDLE h) { return CAM_EXP_SetIsoEx(h, 1, 400); }, kCAM_NO_ERROR,
                      reads<int32_t>(CAM_EXP_GetIsoEx, 400)},
        ParameterCase{"IsoRefused", [](CAM_HANDLE h) { return CAM_EXP_SetIsoEx(h, 1, 800); }, kCAM_EXP_INVALID_ISO,
                      nullptr},
        ParameterCase{"WbMode", [](CAM_HANDLE h) { return CAM_WB_SetModeEx(h, 1, tagCAM_WB_MODE{2}); }, kCAM_NO_ERROR,
                      nullptr},
        ParameterCase{"WbModeRefused", [](CAM_HANDLE h) { return CAM_WB_SetModeEx(h, 1, tagCAM_WB_MODE{3}); },
                      kCAM_WB_INVALID_MODE, nullptr},
        ParameterCase{"WbGains", [](CAM_HANDLE h) { return CAM_WB_SetRGBGainEx(h, 1, 2.0, 1.0, 0.5); }, kCAM_NO_ERROR,
                      [](CAM_HANDLE h) {
                        double r = 0, g = 0, b = 0;
                        return CAM_WB_GetRGBGainEx(h, 1, &r, &g, &b) == 1 && r == 2.0 && g == 1.0 && b == 0.5;
                      }},
        ParameterCase{"WbGainTooHigh", [](CAM_HANDLE h) { return CAM_WB_SetRGBGainEx(h, 1, 8.01, 1.0, 1.0); },
                      kCAM_WB_INVALID_GAIN, nullptr},
        ParameterCase{"ColourModeOfThisModel", [](CAM_HANDLE h) { return CAM_IP_SetColorEx(h, 1, tagCAM_IP_COLOR_MODE{12}); },
                      kCAM_NO_ERROR, reads<tagCAM_IP_COLOR_MODE>(CAM_IP_GetColorEx, tagCAM_IP_COLOR_MODE{12})},
        ParameterCase{"ColourModeRefused", [](CAM_HANDLE h) { return CAM_IP_SetColorEx(h, 1, tagCAM_IP_COLOR_MODE{1}); },
                      kCAM_IP_INVALID_COLOR_MODE, nullptr},
        ParameterCase{"BinningAtFullSizeRefused",
                      [](CAM_HANDLE h) { return CAM_LV_SetBinningModeEx(h, 1, tagCAM_LV_BINNING_MODE{1}); },
                      kCAM_LV_INVALID_BINNING_MODE, nullptr},
        ParameterCase{"BinningAtHalfSize",
                      [](CAM_HANDLE h) {
                        return CAM_LV_SetImageSizeEx(h, 1, 1544, 1038) &&
                               CAM_LV_SetBinningModeEx(h, 1, tagCAM_LV_BINNING_MODE{1});
                      },
                      kCAM_NO_ERROR, reads<tagCAM_LV_BINNING_MODE>(CAM_LV_GetBinningModeEx, tagCAM_LV_BINNING_MODE{1})},
        ParameterCase{"LiveSizeRefused", [](CAM_HANDLE h) { return CAM_LV_SetImageSizeEx(h, 1, 1920, 1080); },
                      kCAM_LV_INVALID_IMAGE_SIZE, nullptr},
        ParameterCase{"Roi",
                      [](CAM_HANDLE h) {
                        const tagCAM_RECTANGLE_EX r{100, 50, 739, 529};
                        return CAM_LV_SetROI(h, 1, &r);
                      },
                      kCAM_NO_ERROR,
                      [](CAM_HANDLE h) {
                        tagCAM_RECTANGLE_EX r{};
                        return CAM_LV_GetROI(h, 1, &r) == 1 && r.left == 100 && r.top == 50 && r.right == 739 &&
                               r.bottom == 529;
                      }},
        ParameterCase{"RoiOutsideTheFrame",
                      [](CAM_HANDLE h) {
                        const tagCAM_RECTANGLE_EX r{100, 50, 3088, 529};
                        return CAM_LV_SetROI(h, 1, &r);
                      },
                      kCAM_LV_INVALID_ROI_RECT, nullptr},
        ParameterCase{"LiveBytesAChannelTwo", [](CAM_HANDLE h) { return CAM_LV_SetBytesAChannelEx(h, 1, 2); },
                      kCAM_NO_ERROR, reads<int32_t>(CAM_LV_GetBytesAChannelEx, 2)},
        ParameterCase{"LiveBytesAChannelThreeRefused", [](CAM_HANDLE h) { return CAM_LV_SetBytesAChannelEx(h, 1, 3); },
                      kCAM_LV_INVALID_BYTES_A_CHANNEL, nullptr},
        ParameterCase{"LiveShiftFour", [](CAM_HANDLE h) { return CAM_LV_SetShiftBitsFor16Ex(h, 1, 4); }, kCAM_NO_ERROR,
                      reads<int32_t>(CAM_LV_GetShiftBitsFor16Ex, 4)},
        ParameterCase{"LiveShiftSevenRefused", [](CAM_HANDLE h) { return CAM_LV_SetShiftBitsFor16Ex(h, 1, 7); },
                      kCAM_LV_INVALID_SHIFT_BITS_FOR_16, nullptr},
        ParameterCase{"LiveCcdTypeOne",
                      [](CAM_HANDLE h) { return CAM_LV_SetCCDImageTypeEx(h, 1, tagCAM_LV_CCD_IMAGE_TYPE{1}); },
                      kCAM_NO_ERROR, reads<tagCAM_LV_CCD_IMAGE_TYPE>(CAM_LV_GetCCDImageTypeEx, tagCAM_LV_CCD_IMAGE_TYPE{1})},
        ParameterCase{"LiveCcdTypeTwoRefused",
                      [](CAM_HANDLE h) { return CAM_LV_SetCCDImageTypeEx(h, 1, tagCAM_LV_CCD_IMAGE_TYPE{2}); },
                      kCAM_LV_INVALID_CCD_IMAGE_TYPE, nullptr},
        ParameterCase{"StillShiftThree", [](CAM_HANDLE h) { return CAM_SIA_SetShiftBitsFor16Ex(h, 1, 3); }, kCAM_NO_ERROR,
                      reads<int32_t>(CAM_SIA_GetShiftBitsFor16Ex, 3)},
        ParameterCase{"StillBytesAChannelTwo", [](CAM_HANDLE h) { return CAM_SIA_SetBytesAChannelEx(h, 1, 2); },
                      kCAM_NO_ERROR, reads<int32_t>(CAM_SIA_GetBytesAChannelEx, 2)},
        ParameterCase{"StillSizeNeverForThisModel", [](CAM_HANDLE h) { return CAM_SIA_SetImageSizeEx(h, 1, 3088, 2076); },
                      kCAM_SIA_INVALID_IMAGE_SIZE, nullptr},
        ParameterCase{"StillCcdType9", [](CAM_HANDLE h) { return CAM_SIA_SetCCDImageTypeEx(h, 1, tagCAM_SIA_CCD_IMAGE_TYPE{9}); },
                      kCAM_NO_ERROR, nullptr},
        ParameterCase{"AeLockInManualMode",
                      [](CAM_HANDLE h) {
                        return CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL) && CAM_AE_SetLockEx(h, 1, tagCAM_AE_LOCK_STATE{0});
                      },
                      kCAM_API_CALLED_IN_INVALID_STATE, nullptr},
        ParameterCase{"AeShutterIsWhatTheSimulatorHolds",
                      [](CAM_HANDLE h) {
                        tagCAM_RATIONAL s{};
                        return CAM_EXP_GetAeShutterSpeedEx(h, 1, &s) == 1 && s.denominator == 1000000 && s.numerator > 0;
                      },
                      kCAM_NO_ERROR, nullptr},
        ParameterCase{"StopWhileIdleRefused", [](CAM_HANDLE h) { return CAM_LV_StopMovieEx(h, 1); },
                      kCAM_API_CALLED_IN_INVALID_STATE, nullptr},
        ParameterCase{"OrientationRefused",
                      [](CAM_HANDLE h) { return CAM_IP_SetOrientationEx(h, 1, tagCAM_IP_ORIENTATION{4}, 0); },
                      kCAM_IP_INVALID_ORIENTATION, nullptr},
        ParameterCase{"SerialOfAnotherDevice",
                      [](CAM_HANDLE h) {
                        char text[255];
                        return CAM_GetSerialNumberEx(h, 1, kCAM_IFCARD, text);
                      },
                      kCAM_EST_INVALID_DEVICE_ID, nullptr}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

// Live frames at 1544 x 1038 after a change, compared with frames before it.
class SimPictures : public SimCamera {
 protected:
  void SetUp() override {
    SimCamera::SetUp();
    ASSERT_NE(open("QZ430:1"), nullptr);
    ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1544, 1038), 1);
    ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_MANUAL), 1);
    tagCAM_RATIONAL s{4000, 1000000};
    ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &s), 1);
  }

  std::vector<uint8_t> frame() {
    liveFrames(1544, 1038, 1);
    return recorder_.liveCopies.empty() ? std::vector<uint8_t>{} : recorder_.liveCopies.front();
  }
};

TEST_F(SimPictures, LongerExposureAndHigherIsoBrightenThePicture) {
  const double before = channelMean(frame(), 4, 1);
  tagCAM_RATIONAL s{8000, 1000000};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &s), 1);
  const double longer = channelMean(frame(), 4, 1);
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 200), 1);
  const double higher = channelMean(frame(), 4, 1);
  EXPECT_GT(longer, before * 1.6);
  EXPECT_GT(higher, longer * 1.3);
}

TEST_F(SimPictures, ManualWhiteBalanceGainsTintThePicture) {
  const auto neutral = frame();
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, tagCAM_WB_MODE{2}), 1);
  ASSERT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 2.0, 1.0, 0.5), 1);
  const auto tinted = frame();
  const double neutralRatio = channelMean(neutral, 4, 2) / channelMean(neutral, 4, 0);
  const double tintedRatio = channelMean(tinted, 4, 2) / channelMean(tinted, 4, 0);
  EXPECT_GT(tintedRatio, neutralRatio * 2.5);
  EXPECT_NEAR(channelMean(tinted, 4, 1), channelMean(neutral, 4, 1), 6.0);
}

TEST_F(SimPictures, RoiSelectsThePartDelivered) {
  const tagCAM_RECTANGLE_EX roi{200, 100, 839, 579};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  frame();
  const Event e = recorder_.last(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(e.width, 640);
  EXPECT_EQ(e.height, 480);
}

TEST_F(SimPictures, BinningAddsChargeAndAveragesFineDetail) {
  const auto plain = frame();
  ASSERT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, tagCAM_LV_BINNING_MODE{1}), 1);
  const auto binned = frame();
  EXPECT_GT(channelMean(binned, 4, 1), channelMean(plain, 4, 1) * 1.5);
  // The checkerboard in the lower right quarter: neighbours differ unbinned, not binned.
  auto contrast = [](const std::vector<uint8_t>& p) {
    const std::size_t row = 1544u * 4u, y = 1000, x = 1400;
    return std::abs(int(p[y * row + x * 4 + 1]) - int(p[y * row + (x + 1) * 4 + 1]));
  };
  EXPECT_GT(contrast(plain), 20);
  EXPECT_EQ(contrast(binned), 0);
}

TEST_F(SimCamera, WorkBuffersAreSizedIn64BitsAndNotHeldUnwritten) {
  ASSERT_NE(open("QZ660:1"), nullptr);
  // 8192 x 6000 x 8 and x 4: sizes a 32-bit product would not carry far, memory never taken.
  EXPECT_EQ(object()->WorkBufferA().Size(), 393216000u);
  EXPECT_EQ(object()->WorkBufferB().Size(), 196608000u);
  EXPECT_FALSE(object()->WorkBufferA().Allocated());
  EXPECT_FALSE(object()->WorkBufferB().Allocated());
}

TEST_F(SimCamera, LiveFrameErrorsEndLiveViewWithTheirError) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  for (auto [kind, error] : {std::pair{2, kCAM_LV_MOVIE_TIMEOUT}, std::pair{1, kCAM_LV_MOVIE_ERROR}, std::pair{3, kCAM_LV_MOVIE_ERROR}}) {
    recorder_.clear();
    recorder_.keepGoing = true;
    recorder_.live.assign(3088u * 2076u * 4u, 0);
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1);
    QzSimControl_InjectFrameError(kind, 1);
    const auto failed = recorder_.firstError();
    ASSERT_TRUE(failed.has_value()) << kind;
    EXPECT_EQ(failed->id, kCAM_1FRAMETRANSFEREX);
    EXPECT_EQ(failed->error, error) << kind;
    EXPECT_EQ(object()->State(), 3);
    EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 0);  // live view has ended already
  }
}

TEST_F(SimCamera, RefusedFrameFormatsGiveTheCopyErrorAndLeaveTheBuffer) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  QzSimControl_ForceFrameFormat(3, -1, -1);
  recorder_.live.assign(3088u * 2076u * 4u, 0xAB);
  recorder_.keepGoing = false;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Event e = recorder_.last(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(e.error, kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(e.width, 0);  // an all-zero record
  EXPECT_EQ(recorder_.live[0], 0xAB);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);

  // A still with raw flag 9 is copied raw; raw flag 2 is refused.
  QzSimControl_ForceFrameFormat(-1, -1, 9);
  std::vector<uint8_t> still(3088u * 2076u * 3u, 0);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX, 1));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  QzSimControl_ForceFrameFormat(-1, -1, 2);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_SIA_CAPTURE_ERROR);
}

TEST_F(SimCamera, StillErrorsAndCancels) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  std::vector<uint8_t> still(3088u * 2076u * 3u, 0);
  QzSimControl_InjectFrameError(2, 1);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_EQ(lastError(), kCAM_SIA_CAPTURE_TIMEOUT);

  // A held capture stopped by StopSIA: cancelled, no callback, idle again.
  recorder_.clear();
  QzSimControl_HoldStills(1);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  EXPECT_EQ(object()->State(), 6);
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  EXPECT_EQ(object()->State(), 3);
  EXPECT_TRUE(recorder_.events().empty());

  // The simulator refusing to start a capture.
  QzSimControl_HoldStills(0);
  QzSimControl_FailOperation(61, 1);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_CAPTURE_ERROR);
  EXPECT_EQ(object()->State(), 3);
}

TEST_F(SimCamera, RefusedLiveStartRestoresTheStateAndStopsTheTimer) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 60000), 1);
  QzSimControl_FailOperation(48, 1);
  recorder_.live.assign(3088u * 2076u * 4u, 0);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 0);
  EXPECT_EQ(lastError(), kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(object()->State(), 3);
  EXPECT_EQ(object()->LiveTimerId(), 0u);
  // With a time-out the live timer runs while live view waits for a frame.
  recorder_.keepGoing = false;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 0);  // already live
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(object()->LiveTimerId(), 0u);
}

TEST_F(SimCamera, StartUpNeedsACallbackAndNotTheSynchronousMode) {
  camera_ = CAM_CreateCameraEx("QZ430:1", 1);
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(object()->State(), 1);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_NO_CALLBACK_FUNC);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Recorder::callback, &recorder_), 1);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(object()->State(), 1);
  // A second start-up replaces the first's threads.
  ASSERT_EQ(CAM_InitCameraEx(camera_, 2, nullptr), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_INITCAMERAEX));
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_INITCAMERAEX, 2));
  liveFrames(3088, 2076, 2);
}

TEST_F(SimCamera, AFailedStartUpValueReachesTheApplicationThroughTheCallbackOnly) {
  camera_ = CAM_CreateCameraEx("QZ430:1", 1);
  ASSERT_NE(camera_, nullptr);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Recorder::callback, &recorder_), 1);
  QzSimControl_FailOperation(51, 1);  // SetLvImageSize
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(recorder_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);  // the hooks' results are not used
  int32_t w = -1, h = -1;
  EXPECT_EQ(CAM_LV_GetImageSizeEx(camera_, 1, &w, &h), 1);
  EXPECT_EQ(w, 3088);  // stored before the refused call
  tagCAM_RECTANGLE_EX roi{};
  EXPECT_EQ(CAM_LV_GetROI(camera_, 1, &roi), 1);
  EXPECT_EQ(roi.right, 3087);  // the controller starts the untouched region as the whole frame
}

TEST_F(SimCamera, WithoutTheSimulatorLibraryNoCameraIsMade) {
  CCommunicationQelQZSim::SetLibraryPathOverride(dir_ / "missing" / "libQelQZSim64.so");
  EXPECT_EQ(CAM_CreateCameraEx("QZ430:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(kCAM_API_LIB_INITIALIZE_ERROR, kCAM_DETAIL_CREATE_FAILED));
  CCommunicationQelQZSim::SetLibraryPathOverride({});
}

TEST_F(SimCamera, ARefusedSimulatorCameraFailsTheCreation) {
  QzSimControl_FailCreate(0, 1);
  EXPECT_EQ(CAM_CreateCameraEx("QZ430:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE));
  EXPECT_EQ(currentCamera(), nullptr);
  QzSimControl_FailCreate(0, 0);
  // The 97-row table does not allow the error query in state 0; the creation still fails cleanly.
  QzSimControl_FailCreate(1, 0);
  EXPECT_EQ(CAM_CreateCameraEx("QZ420:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE));
  EXPECT_EQ(currentCamera(), nullptr);
}

TEST_F(SimCamera, EachOperationTracesOneStartAndOneEndLineWithItsOwnSourceLine) {
  settings("[Log]\nOutputLog=1\n[QZ430]\nSimulator=1\n");
  ASSERT_NE(open("QZ430:1"), nullptr);
  // The member traces of one operation of the base: its source is the operation.
  const auto tracesOf = [](const std::string& operation) {
    std::vector<TraceLine> out;
    for (const auto& t : traces())
      if (t.source == "CCameraQZSim::" + operation) out.push_back(t);
    return out;
  };
  char text[256] = {};
  uint32_t timeout = 0;
  tagCAM_ERROR error{};
  const std::vector<std::pair<std::string, std::function<int()>>> operations = {
      {"SetEXPAdjustment", [&] { return CAM_AE_SetAdjustmentEx(camera_, 1, 2); }},
      {"SetIPColorSpace", [&] { return CAM_IP_SetColorSpace(camera_, 1, tagCAM_IP_COLOR_SPACE_MODE{1}); }},
      {"GetVersion", [&] { return CAM_GetVersionEx(camera_, 1, kCAM_CAMERA_HEAD, text); }},
      {"SetTimeout", [&] { return CAM_SetTimeoutEx(camera_, 1, 0); }},
      {"GetTimeout", [&] { return CAM_GetTimeoutEx(camera_, 1, &timeout); }},
      {"SetLastError", [&] { return CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr); }},
      {"GetLastError", [&] { return CAM_GetLastErrorEx(camera_, 1, &error); }},
      {"RegisterCallback", [&] { return CAM_RegisterCallbackEx(camera_, &Recorder::callback, &recorder_); }},
      {"OnRegisteredCallback", [&] { return CAM_OnRegisteredCallbackEx(camera_, kCAM_ERROREX, 0, 0, kCAM_NO_ERROR); }},
  };
  std::set<uint32_t> startLines;
  for (const auto& [name, call] : operations) {
    SCOPED_TRACE(name);
    logkit::startCapture();
    ASSERT_EQ(call(), 1);
    const auto lines = tracesOf(name);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.rfind("CCameraQZSim::" + name + " Start", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text, "CCameraQZSim::" + name + " End.\n");
    startLines.insert(lines[0].line);
  }
  // A helper's line would be the same for all of them.
  EXPECT_EQ(startLines.size(), operations.size());

  // Neither traces its wrong-mode refusal.
  for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<int()>>>{
           {"GetVersion", [&] { return CAM_GetVersionEx(camera_, 0, kCAM_CAMERA_HEAD, text); }},
           {"DeleteCamera", [&] { return CAM_DeleteCameraEx(camera_, 0); }}}) {
    SCOPED_TRACE(name);
    logkit::startCapture();
    EXPECT_EQ(call(), 0);
    const auto lines = tracesOf(name);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "CCameraQZSim::" + name + " Start.\n");
  }
  logkit::startCapture();
  EXPECT_EQ(CAM_SetTimeoutEx(camera_, 0, 0), 0);
  const auto refused = tracesOf("SetTimeout");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1].text, "CCameraQZSim::SetTimeout End(Error:kCAM_WRONG_SYNCHRONIZED_MODE).\n");
}

TEST_F(SimCamera, TheUsbCoreFamilyTracesItsLargestFrameQuery) {
  settings("[Log]\nOutputLog=1\n[QZ660]\nSimulator=1\n");
  ASSERT_NE(open("QZ660:1"), nullptr);
  std::vector<std::string> lines;
  for (const auto& t : traces())
    if (t.source == "CCameraQZDIOSim::GetMaxFrameSize") lines.push_back(t.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"CCameraQZDIOSim::GetMaxFrameSize Start.\n",
                                              "CCameraQZDIOSim::GetMaxFrameSize End.\n"}));
}

TEST_F(SimCamera, TracesFollowTheOutputLogSwitch) {
  settings("[Log]\nOutputLog=1\n[QZ430]\nSimulator=1\n");
  ASSERT_NE(open("QZ430:1"), nullptr);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 0);
  const auto texts = traceTexts();
  EXPECT_THAT(texts, ::testing::Contains("CCameraQZSim::InitCamera Start.\n"));
  EXPECT_THAT(texts, ::testing::Contains("CCameraQZ430Sim::CheckFuncEnable State Error\n"));
  EXPECT_THAT(texts, ::testing::Contains("CCameraQZ430Sim::InitDefaultCameraParamLv End.\n"));
  EXPECT_THAT(texts, ::testing::Contains("CCameraQZ430Sim::GetMaxFrameSize Start.\n"));
  EXPECT_THAT(texts, ::testing::Contains("CCommunicationQelQZSim::SetLvImageSize Start(lWidth:3088 lHeight:2076).\n"));
}

TEST_F(SimCamera, FocusIndicatorStartsFromZeroAndStops) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  ASSERT_EQ(CAM_FCS_StartEx(camera_, 1), 1) << lastError();
  int32_t value = -1, peak = -1, raw = -1, rawPeak = -1;
  EXPECT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, &peak), 1);
  EXPECT_EQ(CAM_FCS_GetRealIndicatorValueEx(camera_, 1, &raw, &rawPeak), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(raw, 0);
  EXPECT_EQ(rawPeak, 0);
  uint32_t raw32 = 7, rawPeak32 = 7;
  EXPECT_EQ(CAM_FCS_GetRealIndicatorValue32Ex(camera_, 1, &raw32, &rawPeak32), 1);
  EXPECT_EQ(raw32, 0u);
  EXPECT_EQ(rawPeak32, 0u);
  EXPECT_EQ(CAM_FCS_StopEx(camera_, 1), 1) << lastError();
  EXPECT_EQ(CAM_FCS_ResetEx(camera_, 1), 1) << lastError();
  // The simulator refusing to start the indicator.
  QzSimControl_FailOperation(36, 1);  // FcsStart
  EXPECT_EQ(CAM_FCS_StartEx(camera_, 1), 0);
  EXPECT_NE(lastError(), kCAM_NO_ERROR);
}

TEST_F(SimCamera, WhiteBalanceCalibrationFailsWithItsErrorDuringLiveViewWhateverTheMode) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  // Only live view allows it.
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  recorder_.live.assign(3088u * 2076u * 4u, 0);
  recorder_.keepGoing = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, recorder_.live.data()), 1);
  for (int mode : {0, 1, 2}) {
    CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
    EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, mode), 0) << mode;
    EXPECT_EQ(lastError(), kCAM_WB_CALIBRATE_ERROR) << mode;
  }
  recorder_.keepGoing = false;
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(SimCamera, StillSizeBinningAndRoiAreKeptAndShapeTheCapture) {
  ASSERT_NE(open("QZ420:1"), nullptr);
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1000, 700), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_IMAGE_SIZE);
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 960, 720), 1) << lastError();
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_SIA_GetImageSizeEx(camera_, 1, &w, &h), 1);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, tagCAM_SIA_BINNING_MODE{1}), 1) << lastError();
  tagCAM_SIA_BINNING_MODE binning{};
  EXPECT_EQ(CAM_SIA_GetBinningModeEx(camera_, 1, &binning), 1);
  EXPECT_EQ(binning, 1);
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, tagCAM_SIA_BINNING_MODE{2}), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_BINNING_MODE);

  const tagCAM_RECTANGLE_EX roi{10, 20, 409, 319};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &roi), 1) << lastError();
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_SIA_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.right, 409);
  EXPECT_EQ(back.bottom, 319);
  int32_t cw = 0, ch = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &cw, &ch, nullptr, nullptr), 1);
  EXPECT_EQ(cw, 400);
  EXPECT_EQ(ch, 300);
  const tagCAM_RECTANGLE_EX outside{10, 20, 960, 319};
  EXPECT_EQ(CAM_SIA_SetROI(camera_, 1, &outside), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_ROI_RECT);

  std::vector<uint8_t> still(static_cast<std::size_t>(cw) * ch * 3, 0);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  std::array<int32_t, 14> info{};
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(info.data())), 1);
  EXPECT_EQ(info[0], 400);
  EXPECT_EQ(info[1], 300);
}

TEST_F(SimCamera, AStopThatTheSimulatorNeverEndsGivesUpWithTheCaptureTimeoutAndTheStillStillArrives) {
  ASSERT_NE(open("QZ430:1"), nullptr);
  recorder_.clear();
  std::vector<uint8_t> still(3088u * 2076u * 3u, 0);
  QzSimControl_HoldStills(1);
  QzSimControl_FailOperation(62, 1);  // StopSia
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
  // Released later, the capture ends as any other: through the callback.
  QzSimControl_HoldStills(0);
  ASSERT_TRUE(recorder_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(recorder_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  EXPECT_EQ(object()->State(), 3);
}

TEST_F(SimCamera, TheUsbCoreModelRefusesEveryExposureMode) {
  ASSERT_NE(open("QZ660:1"), nullptr);
  for (int mode = 0; mode <= 12; ++mode) {
    CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr);
    EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(mode)), 0) << mode;
    EXPECT_EQ(lastError(), kCAM_EXP_INVALID_MODE) << mode;
  }
}

TEST_F(SimCamera, ThePciModelOffersNoStillSize) {
  ASSERT_NE(open("QZ650:1"), nullptr);
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1360, 1024), 0);
  EXPECT_EQ(lastError(), kCAM_API_NOT_SUPPORTED);
  int32_t w = 0, h = 0;
  EXPECT_EQ(CAM_SIA_GetImageSizeEx(camera_, 1, &w, &h), 0);
  EXPECT_EQ(lastError(), kCAM_API_NOT_SUPPORTED);
}

// How far apart the colour samples of one row are on average (the bars are
// coloured, the lower band is grey).
double rowColour(const std::vector<uint8_t>& picture, int width, int row) {
  double sum = 0;
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = picture.data() + (static_cast<std::size_t>(row) * width + x) * 4;
    sum += std::abs(p[0] - p[1]) + std::abs(p[1] - p[2]);
  }
  return sum / width;
}

TEST_F(SimPictures, AVerticalFlipDeliversTheColourBarsAtTheBottom) {
  const auto upright = frame();
  ASSERT_EQ(upright.size(), 1544u * 1038u * 4u);
  EXPECT_GT(rowColour(upright, 1544, 0), rowColour(upright, 1544, 1037) + 20);
  ASSERT_EQ(CAM_IP_SetOrientationEx(camera_, 1, tagCAM_IP_ORIENTATION{1}, 0), 1) << lastError();
  const auto flipped = frame();
  ASSERT_EQ(flipped.size(), upright.size());
  EXPECT_GT(rowColour(flipped, 1544, 1037), rowColour(flipped, 1544, 0) + 20);
}

}  // namespace
