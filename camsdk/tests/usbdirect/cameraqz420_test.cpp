// The USB-direct camera QZ420 through the exported functions against the
// simulated QZ2USB driver: enumeration, start-up with its default set-up,
// live view with its hand-over, bad frames, read errors, time-outs and a
// camera pulled out, the live readout changes and the general operations.
#include "usbdirect/cameraqz420.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/testkit/hostile_files.h"
#include "qz420_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace qz420test;

std::vector<std::string> Enumerate() {
  char storage[4][33] = {};
  char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
  if (CAM_EnumCameraEx(1, names, 4, 33) != 1) return {};
  std::vector<std::string> out;
  for (auto* n : names)
    if (n[0]) out.emplace_back(n);
  return out;
}

TEST_F(Qz420Test, EnumerationAndNames) {
  EXPECT_EQ(Enumerate(), std::vector<std::string>{"QZ420:1"});
  settings("[Log]\nOutputLog=1\n");
  CCameraQZ420 probe;
  char name[256] = {};
  ASSERT_EQ(probe.GetCameraName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "QZ420:1");
  logkit::startCapture();
  EXPECT_EQ(probe.GetCameraName(1, name, sizeof name), 0);  // no second camera
  tagCAM_ERROR error{}, detail{};
  probe.GetDetailError(1, &error, &detail);
  EXPECT_EQ(error, kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(detail, kCAM_DETAIL_NONE);
  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CCameraQZ420::GetCameraName End\n"), texts.end());
  // Only the whole model text names a QZ420.
  char prefix[16] = {};
  EXPECT_EQ(probe.GetCameraNameFromID("QZ420-CUX", prefix, sizeof prefix), 0);
  EXPECT_EQ(probe.GetCameraNameFromID("QZ420-CU", prefix, sizeof prefix), 1);
  EXPECT_STREQ(prefix, "QZ420:");
}

TEST_F(Qz420Test, AnotherModelTextIsNoQz420) {
  Install("[Camera0]\nModel=QZ420-CUX\n");
  EXPECT_TRUE(Enumerate().empty());
  CCameraQZ420 probe;
  char name[256] = {};
  EXPECT_EQ(probe.GetCameraName(0, name, sizeof name), 0);
  tagCAM_ERROR error{}, detail{};
  probe.GetDetailError(1, &error, &detail);
  EXPECT_EQ(error, kCAM_API_INTERNAL_ERROR);
}

TEST_F(Qz420Test, StartUpChecksAndDefaultSetUp) {
  camera_ = CAM_CreateCameraEx("QZ420:1", 1);
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(camera()->InitializeCamera(0, nullptr, 0), 0);
  EXPECT_EQ(lastError(), kCAM_API_LIB_INITIALIZE_ERROR);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_NO_CALLBACK_FUNC);
  CAM_DeleteCameraEx(camera_, 1);
  camera_ = nullptr;

  ASSERT_EQ(open(), 0);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  const std::pair<uint16_t, uint16_t> singles[] = {
      {0x8031, 2},  {0x805A, 1},   {0x8036, 256}, {0x8032, 256}, {0x803E, 2},  {0x803B, 397},
      {0x803C, 256}, {0x803D, 428}, {0x8038, 1},  {0x803F, 1},  {0x8042, 32}, {0x805B, 20},
      {0x805C, 20}, {0x8027, 0},   {0x8059, 4500}, {0x8021, 2}, {0x8060, 0},  {0x8065, 0},
      {0xF004, 24}, {0xF005, 240}, {0xF00E, 3500}, {0xF00F, 10}, {0x8022, 1920}, {0x8023, 1440},
      {0x8024, 10}, {0x8025, 8}};
  for (const auto& [code, value] : singles) EXPECT_EQ(words(code, 1)[0], value) << std::hex << code;
  uint32_t limit = 0;
  qz2usb_get_values(0, 0x8034, &limit, 1);
  EXPECT_EQ(limit, 500000u);
  // The measurement areas on the wire: width, height, x, y.
  for (uint16_t code : {0x8047, 0x8045, 0x8049})
    EXPECT_EQ(words(code, 4), (std::vector<uint16_t>{910, 910, 515, 273})) << std::hex << code;
}

TEST_F(Qz420Test, LiveFramesArriveAndTheStatesGuardTheCalls) {
  ASSERT_EQ(open(), 0);
  settings("[Log]\nOutputLog=1\n");
  EXPECT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  tagCAM_LV_MOVIE_STATE state{};
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 1, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(state, 0);
  logkit::startCapture();
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CCameraQZ420::CheckFuncEnable State Error\n"), texts.end());

  uint32_t previous = 0;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, static_cast<std::size_t>(i)));
    const Notice n = callbacks_.of(kCAM_1FRAMETRANSFEREX).back();
    EXPECT_EQ(n.error, 0);
    EXPECT_EQ(n.width, 1920u);
    EXPECT_EQ(n.height, 1440u);
    EXPECT_EQ(n.colour, 6u);
    EXPECT_GT(n.exposure, 0u);
    EXPECT_EQ(n.denominator, 1000000u);
    // The link's live frame count: one more for every frame read, so a later delivery carries a larger one.
    EXPECT_GT(n.counter, previous);
    previous = n.counter;
    ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, buffer_.data()), 1);
  }
  // The picture reached the buffer: blue, green, red of the stripes, the fourth byte untouched.
  EXPECT_NE(buffer_[0] | buffer_[1] | buffer_[2], 0);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
}

TEST_F(Qz420Test, NineBadFramesAreDroppedTheTenthIsReported) {
  ASSERT_EQ(open(), 0);
  qz2usb_short_frames(0, 9);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).front().error, 0);
  EXPECT_GE(qz2usb_frames_sent(0), 10);
  // Frames that come while the application holds its buffer are not looked at: from now on all are short.
  qz2usb_short_frames(0, 1 << 30);
  // Good frames already in the link's records come first; then ten short ones in a row give 73.
  std::size_t seen = 1;
  Notice n{};
  do {
    ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, buffer_.data()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, ++seen));
    n = callbacks_.of(kCAM_1FRAMETRANSFEREX).back();
  } while (n.error == 0 && seen < 5);
  EXPECT_EQ(n.error, kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(n.width, 0u);
  qz2usb_short_frames(0, 0);
}

TEST_F(Qz420Test, ReadErrorEndsLiveViewWith73) {
  Install("[Camera0]\nReadFails=1\n");
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).front().error, kCAM_LV_MOVIE_ERROR);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
}

TEST_F(Qz420Test, SilentCameraTimesOutWith74) {
  Install("[Camera0]\nStall=1\n");
  // The short time-out only once started: the start-up itself may take longer
  // than 500 ms on a loaded machine.
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 10s));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).front().error, kCAM_LV_MOVIE_TIMEOUT);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_EQ(lastError(), kCAM_LV_MOVIE_TIMEOUT);
}

// The camera pulled out: a start afterwards fails with the driver's error and
// leaves the camera idle; a live view or still under way ends at once with
// its read error, not after the read's 30 s.
struct Unplugged {
  const char* name;
  bool whileRunning;  // pulled out once the stream runs, not before the start
  std::function<int(CAM_HANDLE, uint8_t*)> start;
  int callbackId;
  int reported;  // the callback's error once the stream ran
};
void PrintTo(const Unplugged& u, std::ostream* os) { *os << u.name; }

class Qz420UnpluggedTest : public Qz420Test, public ::testing::WithParamInterface<Unplugged> {};

TEST_P(Qz420UnpluggedTest, TheStartFailsOrTheStreamEndsAtOnce) {
  const Unplugged& u = GetParam();
  ASSERT_EQ(open(), 0);
  int started = -1;
  // Whatever came of it, a stream that started has delivered before its buffer goes.
  struct Settle {
    Callbacks& callbacks;
    int id;
    const int& started;
    ~Settle() {
      qz2usb_stall(0, 0);
      if (started == 1) callbacks.waitFor(id, 1, 20s);
    }
  } settle{callbacks_, u.callbackId, started};
  if (!u.whileRunning) {
    qz2usb_unplug_all();
    started = u.start(camera_, buffer_.data());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(lastError(), kCAM_WINAPI_ERROR);
    EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
    EXPECT_TRUE(callbacks_.of(u.callbackId).empty());
    return;
  }
  // Frames stall, so the stream is still waiting for one when the camera goes.
  qz2usb_stall(0, 1);
  started = u.start(camera_, buffer_.data());
  ASSERT_EQ(started, 1);
  std::this_thread::sleep_for(100ms);
  qz2usb_unplug_all();
  ASSERT_TRUE(callbacks_.waitFor(u.callbackId, 1, 10s));
  EXPECT_EQ(callbacks_.of(u.callbackId).front().error, u.reported);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Qz420UnpluggedTest,
    ::testing::Values(
        Unplugged{"LiveStart", false, [](CAM_HANDLE c, uint8_t* b) { return CAM_LV_StartMovieEx(c, 0, b); },
                  kCAM_1FRAMETRANSFEREX, 0},
        Unplugged{"StillCapture", false, [](CAM_HANDLE c, uint8_t* b) { return CAM_SIA_CaptureEx(c, 0, b); },
                  kCAM_SIA_CAPTUREEX, 0},
        Unplugged{"LiveView", true, [](CAM_HANDLE c, uint8_t* b) { return CAM_LV_StartMovieEx(c, 0, b); },
                  kCAM_1FRAMETRANSFEREX, kCAM_LV_MOVIE_ERROR},
        Unplugged{"StillUnderWay", true, [](CAM_HANDLE c, uint8_t* b) { return CAM_SIA_CaptureEx(c, 0, b); },
                  kCAM_SIA_CAPTUREEX, kCAM_SIA_CAPTURE_ERROR}),
    [](const ::testing::TestParamInfo<Unplugged>& info) { return info.param.name; });

TEST_F(Qz420Test, StopAndDeleteFromInsideTheFrameCallback) {
  ASSERT_EQ(open(), 0);
  std::atomic<int> stopResult{-1}, deleteResult{-1};
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || stopResult != -1) return;
    deleteResult = CAM_DeleteCameraEx(handle, 1);
    stopResult = CAM_LV_StopMovieEx(handle, 1);
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(deleteResult, 0);
  EXPECT_EQ(stopResult, 1);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
}

TEST_F(Qz420Test, LiveReadoutChanges) {
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 1280, 960), 0);
  EXPECT_EQ(lastError(), kCAM_LV_INVALID_IMAGE_SIZE);
  qz2usb_log_clear();
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera_, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), 1);
  EXPECT_EQ(qz2usb_log_count(), 0u);  // the stored value: nothing sent

  ASSERT_EQ(CAM_LV_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(1)), 1);
  EXPECT_EQ(words(0xF004, 1)[0], 12);
  std::vector<uint8_t> raw(1940 * 1456 * 2);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, raw.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Notice n = callbacks_.of(kCAM_1FRAMETRANSFEREX).front();
  EXPECT_EQ(n.error, 0);
  EXPECT_EQ(n.width, 1940u);
  EXPECT_EQ(n.height, 1456u);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  // 12-bit samples, never above 4095.
  const auto* samples = reinterpret_cast<const uint16_t*>(raw.data());
  EXPECT_LE(*std::max_element(samples, samples + 1940 * 1456), 4095);
}

// The driver's version record replaced by something that is no plain file:
// the query answers at once, as it does without the record.
TEST_F(Qz420Test, ADriverVersionRecordThatIsNoPlainFileAnswersAsAMissingOne) {
  ASSERT_EQ(open(), 0);
  const auto record = drivers_ / "QZ2USB3X64.sys.version";
  std::filesystem::remove(record);
  char text[256] = {};
  const int missing = CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text);
  const int missingError = lastError();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(platform::testkit::hostileAnswersHere(record, "FileVersion=3.2.0.14\n", [&] {
              const int result = CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text);
              const int error = lastError();
              return result == missing && error == missingError ? "" : "answered " + std::to_string(result);
            }),
            "");
}

TEST_F(Qz420Test, GeneralOperations) {
  ASSERT_EQ(open(), 0);
  char text[256] = {};
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(2), text), 1);
  EXPECT_STREQ(text, "ABCDEF0007");
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(5), text), 1);
  EXPECT_STREQ(text, "ABCDEF0008");
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
  EXPECT_STREQ(text, "AB");
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(10), text), 1);
  EXPECT_STREQ(text, "3.2.0.14");
  EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(1), text), 0);
  EXPECT_EQ(lastError(), kCAM_EST_INVALID_DEVICE_ID);
  double x = 0, y = 0;
  ASSERT_EQ(CAM_GetImagerPixelSizeEx(camera_, 1, 1920, 1440, &x, &y), 1);
  EXPECT_NEAR(x, 3.69, 1e-9);
  EXPECT_NEAR(y, 3.69, 1e-9);
  int32_t internal = 0;
  ASSERT_EQ(CAM_EST_GetInternalParameterEx(camera_, 1, 0, &internal), 1);
  EXPECT_EQ(internal, 7);
  // Unbuilt operations answer (10, 1000).
  EXPECT_EQ(CAM_LV_SetImageSizeEx(nullptr, 1, 1920, 1440), 0);
  EXPECT_EQ(camera()->CalibrateWBBalance(1), 0);
  EXPECT_EQ(lastError(), kCAM_API_NOT_SUPPORTED);
  // Raw words round trip.
  uint16_t value = 3000;
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x8059, &value, 1), 1);
  EXPECT_EQ(words(0x8059, 1)[0], 3000);
}

}  // namespace
