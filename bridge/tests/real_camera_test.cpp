// RealCamera and the SDK session pieces against scripted cameras in a test
// build of the camera SDK (this program links the SDK's objects, not Sencor64).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>

#include "log_capture.h"
#include "qzbridge/camera_backends.h"
#include "qzbridge/mock_camera.h"
#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/real_camera.h"
#include "qzbridge/sdk_session.h"
#include "sdk_fake_camera.h"

namespace qzbridge::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kId = "QZ630:1";  // model row QZ630: live and still 1360 x 1024
constexpr std::int32_t kLiveW = 1360;
constexpr std::int32_t kLiveH = 1024;
constexpr std::size_t kLiveBytes = std::size_t{kLiveW} * kLiveH * 4;

// What the first use of the SDK session logged (it happens once per process).
std::vector<std::string>& sessionLines() {
  static std::vector<std::string> lines;
  return lines;
}

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    testing::LogCapture log("sdk");
    sdkSession();
    sessionLines() = log.lines();
  }
};
const auto* const kSessionEnvironment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

// Everything a backend sends out, safe to fill from the SDK's threads.
class Sink {
 public:
  void attach(ICamera& camera) {
    camera.setEventCallback([this](const CameraEvent& e) {
      std::lock_guard<std::mutex> lock(m_);
      events_.push_back(e);
      cv_.notify_all();
    });
    camera.setFrameCallback([this](Frame&& f) {
      std::lock_guard<std::mutex> lock(m_);
      frames_.push_back(std::move(f));
      cv_.notify_all();
    });
  }
  std::vector<CameraEvent> events() {
    std::lock_guard<std::mutex> lock(m_);
    return events_;
  }
  std::vector<std::size_t> eventKinds() {
    std::vector<std::size_t> kinds;
    for (const auto& e : events()) kinds.push_back(e.index());
    return kinds;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_);
    events_.clear();
    frames_.clear();
  }
  bool waitFrames(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 5s, [&] { return frames_.size() >= n; });
  }
  bool waitEvents(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, 5s, [&] { return events_.size() >= n; });
  }
  std::vector<Frame> takeFrames() {
    std::lock_guard<std::mutex> lock(m_);
    return std::move(frames_);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<CameraEvent> events_;
  std::vector<Frame> frames_;
};

constexpr std::size_t kConnected = 0, kDisconnected = 1, kLiveStarted = 2, kLiveStopped = 3, kError = 4;

class RealCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::clearRegistry(); }
  void TearDown() override {
    camera_.reset();
    fake::clearRegistry();
    EXPECT_EQ(currentCamera(), nullptr) << "an SDK camera object was left behind";
  }

  // An open camera "QZ630:1" with that behaviour; the fake's log starts empty.
  RealCamera& openCamera(sdkfake::Behaviour behaviour = {}, std::chrono::milliseconds initTimeout = 2s) {
    sdkfake::registerCamera(CameraClass::QZ630, kId, std::move(behaviour));
    camera_ = std::make_unique<RealCamera>(initTimeout);
    sink_.attach(*camera_);
    std::string err;
    EXPECT_TRUE(camera_->open(kId, &err)) << err;
    sink_.clear();
    if (fakeCamera()) fakeCamera()->clearLog();
    return *camera_;
  }
  sdkfake::Camera* fakeCamera() { return sdkfake::opened(); }
  std::vector<std::string> fakeLog() { return fakeCamera() ? fakeCamera()->log() : std::vector<std::string>{}; }
  void startLive() {
    std::string err;
    ASSERT_TRUE(camera_->startLive({}, &err)) << err;
  }

  std::unique_ptr<RealCamera> camera_;
  Sink sink_;
};

TEST(SdkModelTable, PrefixLookup) {
  struct Case {
    const char* id;
    const char* label;
    std::int32_t lw, lh, sw, sh;
  };
  const Case cases[] = {
      {"QZ660:0", "QZ660", 4096, 3000, 8192, 6000}, {"QZ6600", "QZ660", 4096, 3000, 8192, 6000},
      {"qz660:0", "UNKNOWN", 4096, 3000, 8192, 6000}, {"QZ6", "UNKNOWN", 4096, 3000, 8192, 6000},
      {"", "UNKNOWN", 4096, 3000, 8192, 6000},       {"QZ460:2", "QZ460", 4104, 2174, 4104, 2174},
      {"QZ430:1", "QZ430", 3088, 2076, 3088, 2076}, {"QZ810:1", "QZ810", 1360, 1024, 1360, 1024},
      {"QZ650:3", "QZ650", 1920, 1200, 1920, 1200}, {"QZ630:1", "QZ630", 1360, 1024, 1360, 1024},
      {"QZ410", "QZ410", 1600, 1200, 1600, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const CameraModelInfo& row = lookupCameraModel(c.id);
    EXPECT_EQ(row.label, c.label);
    EXPECT_EQ(row.liveWidth, c.lw);
    EXPECT_EQ(row.liveHeight, c.lh);
    EXPECT_EQ(row.stillWidth, c.sw);
    EXPECT_EQ(row.stillHeight, c.sh);
  }
}

TEST(SdkErrorNames, KnownAndUnknownValues) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "kCAM_NO_ERROR"},
      {1, "kCAM_API_INVALID_OBJECT"},
      {2, "kCAM_API_INVALID_PARAM"},
      {3, "kCAM_API_PARAM_OUT_OF_RANGE"},
      {4, "kCAM_API_CALLED_IN_INVALID_STATE"},
      {73, "kCAM_LV_MOVIE_ERROR"},
      {74, "kCAM_LV_MOVIE_TIMEOUT"},
      {101, "kCAM_SIA_CAPTURE_ERROR"},
      {102, "kCAM_SIA_CAPTURE_TIMEOUT"},
      {109, "kCAM_COM_TIMEOUT"},
      {112, "kCAM_CAMERA_ERROR"},
      {115, "kCAM_CCD_HOT_WARNING"},
      {116, "kCAM_CCD_COOL_WARNING"},
      {5, "kCAM_UNKNOWN"},
      {-1, "kCAM_UNKNOWN"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(camErrorName(value), name) << value;
}

TEST(SdkSessionStart, AZeroFromInitializeSdkIsInformationOnly) {
  // This SDK needs no start and answers 0; that is no error for the bridge.
  EXPECT_FALSE(sdkSession().initialized());
  ASSERT_EQ(sessionLines().size(), 1u) << ::testing::PrintToString(sessionLines());
  EXPECT_EQ(sessionLines()[0], "info CAM_InitializeSDK returned 0 (the SDK needs no start); going on without it");
}

TEST(SdkEnumeration, NamesFromEveryFamilyOnceWithTheirModels) {
  fake::clearRegistry();
  {
    testing::LogCapture log("sdk");
    EXPECT_TRUE(enumerateSdkCameras().empty());
    EXPECT_TRUE(log.contains("info enumerate: 0 camera(s) found"));
  }
  sdkfake::registerCamera(CameraClass::QZ660, "QZ660:1", {});
  sdkfake::registerCamera(CameraClass::QZ630, "QZ630:2", {});
  sdkfake::registerCamera(CameraClass::QZ640, "QZ630:2", {});  // the same name from a second family
  testing::LogCapture log("sdk");
  const auto cameras = enumerateSdkCameras();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].id, "QZ660:1");
  EXPECT_EQ(cameras[0].model, "QZ660");
  EXPECT_EQ(cameras[1].id, "QZ630:2");
  EXPECT_EQ(cameras[1].model, "QZ630");
  EXPECT_EQ(cameras[1].firmware, "");
  EXPECT_TRUE(log.contains("info enumerate: 2 camera(s) found"));
  fake::clearRegistry();
}

TEST_F(RealCameraTest, OpenSetsTheCameraUpAndCloseReleasesIt) {
  sdkfake::registerCamera(CameraClass::QZ630, kId, {});
  camera_ = std::make_unique<RealCamera>();
  sink_.attach(*camera_);
  ASSERT_EQ(camera_->listCameras().size(), 1u);

  testing::LogCapture log("sdk");
  std::string err;
  ASSERT_TRUE(camera_->open(kId, &err)) << err;
  EXPECT_TRUE(camera_->isOpen());
  EXPECT_THAT(fakeLog(), ElementsAre("RegisterCallback", "InitCamera(0, 1)", "SetLVImageSize(1, 1360, 1024)",
                                     "SetLVBinningMode(1, 0)", "SetWBMode(1, 0)"));
  ASSERT_EQ(sink_.eventKinds(), std::vector<std::size_t>{kConnected});
  const auto connected = std::get<CameraConnected>(sink_.events()[0]);
  EXPECT_EQ(connected.id, kId);
  EXPECT_EQ(connected.model, "QZ630");
  EXPECT_EQ(connected.firmware, "");
  EXPECT_TRUE(log.contains("info camera opened: id='QZ630:1', model=QZ630"));

  EXPECT_FALSE(camera_->open(kId, &err));
  EXPECT_EQ(err, "camera already open");

  // The SDK lists nothing while a camera exists; the open camera keeps its model label.
  const auto listed = camera_->listCameras();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kId);
  EXPECT_EQ(listed[0].model, "QZ630");

  camera_->close();
  EXPECT_FALSE(camera_->isOpen());
  EXPECT_EQ(currentCamera(), nullptr);
  ASSERT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kConnected, kDisconnected}));
  EXPECT_EQ(std::get<CameraDisconnected>(sink_.events()[1]).reason, "closed by host");
  EXPECT_TRUE(log.contains("info camera closed: id='QZ630:1'"));
  camera_->close();
  EXPECT_EQ(sink_.events().size(), 2u);

  // Open again after a close: a fresh SDK camera object.
  ASSERT_TRUE(camera_->open(kId, &err)) << err;
}

TEST_F(RealCameraTest, FailedOpenLeavesNoCameraAndNoEvent) {
  struct Case {
    const char* name;
    const char* id;
    std::function<void(sdkfake::Behaviour&)> script;
    const char* want;
  };
  const Case cases[] = {
      {"unknown model", "XYZ:1", [](sdkfake::Behaviour&) {}, "CAM_CreateCameraEx returned null"},
      {"callback refused", kId, [](sdkfake::Behaviour& b) { b.results["RegisterCallback"] = 0; },
       "CAM_RegisterCallbackEx failed"},
      {"init refused", kId, [](sdkfake::Behaviour& b) { b.results["InitCamera"] = 0; },
       "CAM_InitCameraEx failed to dispatch"},
      {"init error", kId, [](sdkfake::Behaviour& b) { b.initError = kCAM_COM_TIMEOUT; },
       "camera init error: kCAM_COM_TIMEOUT"},
      {"init never ends", kId, [](sdkfake::Behaviour& b) { b.init = sdkfake::Behaviour::Init::Never; },
       "CAM_InitCameraEx timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sdkfake::Behaviour behaviour;
    c.script(behaviour);
    sdkfake::registerCamera(CameraClass::QZ630, kId, behaviour);
    RealCamera camera(50ms);
    Sink sink;
    sink.attach(camera);
    std::string err;
    EXPECT_FALSE(camera.open(c.id, &err));
    EXPECT_EQ(err, c.want);
    EXPECT_FALSE(camera.isOpen());
    EXPECT_EQ(currentCamera(), nullptr);
    EXPECT_TRUE(sink.events().empty());
  }
}

TEST_F(RealCameraTest, TimedOutOpenLetsALateInitialisationCallbackFinish) {
  // The camera's threads end only after the late callback has run, and that
  // callback needs the init mutex: deleting under it would hang for ever.
  sdkfake::Behaviour behaviour;
  behaviour.initDelay = 200ms;
  sdkfake::registerCamera(CameraClass::QZ630, kId, behaviour);
  auto camera = std::make_shared<RealCamera>(20ms);
  auto result = std::make_shared<std::promise<std::string>>();
  auto future = result->get_future();
  std::thread([camera, result] {
    std::string err;
    camera->open(kId, &err);
    result->set_value(err);
  }).detach();
  if (future.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "open hung after its time-out";
    std::abort();
  }
  EXPECT_EQ(future.get(), "CAM_InitCameraEx timed out");
  EXPECT_EQ(currentCamera(), nullptr);
}

TEST_F(RealCameraTest, LiveViewAlternatesTwoBuffers) {
  openCamera();
  startLive();
  ASSERT_EQ(sink_.eventKinds(), std::vector<std::size_t>{kLiveStarted});
  const auto started = std::get<LiveStarted>(sink_.events()[0]);
  EXPECT_EQ(started.width, kLiveW);
  EXPECT_EQ(started.height, kLiveH);
  EXPECT_EQ(started.fpsCap, 0);
  EXPECT_TRUE(camera_->isLive());

  std::string err;
  EXPECT_FALSE(camera_->startLive({}, &err));
  EXPECT_EQ(err, "live already running");

  auto* fake = fakeCamera();
  fake->sendLiveFrame(64, 48, 0x11);
  fake->sendLiveFrame(kLiveW, kLiveH, 0x22);  // a full-size frame fits exactly
  fake->sendLiveFrame(8, 4, 0x33);
  fake->waitIdle();
  EXPECT_THAT(fake->log(), ElementsAre("StartLVMovie(0, buf1)", "ContinueLVMovie(0, buf2)",
                                       "ContinueLVMovie(0, buf1)", "ContinueLVMovie(0, buf2)"));
  ASSERT_TRUE(sink_.waitFrames(3));
  const auto frames = sink_.takeFrames();
  const std::tuple<std::int32_t, std::int32_t, std::uint8_t> want[] = {
      {64, 48, 0x11}, {kLiveW, kLiveH, 0x22}, {8, 4, 0x33}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& [w, h, fill] = want[i];
    EXPECT_EQ(frames[i].width, w);
    EXPECT_EQ(frames[i].height, h);
    EXPECT_FALSE(frames[i].packed24);
    EXPECT_EQ(frames[i].sequence, i);
    EXPECT_EQ(frames[i].correlationId, 0u);
    EXPECT_GT(frames[i].timestampMs, 1'600'000'000'000);
    ASSERT_EQ(frames[i].pixels.size(), std::size_t(w) * h * 4);
    EXPECT_EQ(frames[i].pixels.front(), fill);
    EXPECT_EQ(frames[i].pixels.back(), fill);
  }

  fake->clearLog();
  camera_->stopLive();
  EXPECT_FALSE(camera_->isLive());
  EXPECT_THAT(fake->log(), ElementsAre("StopLVMovie(1)"));
  camera_->stopLive();
  ASSERT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kLiveStarted, kLiveStopped}));
  const auto stopped = std::get<LiveStopped>(sink_.events()[1]);
  EXPECT_EQ(stopped.framesSent, 3u) << "the frames handed on in this live run";
  EXPECT_EQ(stopped.framesDropped, 0u);

  // A frame that comes after the stop is not passed on.
  fake->sendLiveFrame(8, 4, 0x44, kCAM_NO_ERROR, false);
  fake->waitIdle();
  EXPECT_TRUE(sink_.takeFrames().empty());
}

TEST_F(RealCameraTest, LiveStatisticsForTheFirstFiveFramesAndEveryThirtieth) {
  openCamera();
  startLive();
  testing::LogCapture log("sdk");
  for (int i = 0; i < 31; ++i) fakeCamera()->sendLiveFrame(4, 4, 7);
  fakeCamera()->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(31));
  std::vector<std::string> diag;
  for (const auto& line : log.lines())
    if (line.rfind("info LVDIAG", 0) == 0) diag.push_back(line.substr(0, line.find(" 4x4")));
  EXPECT_THAT(diag, ElementsAre("info LVDIAG seq=0", "info LVDIAG seq=1", "info LVDIAG seq=2", "info LVDIAG seq=3",
                                "info LVDIAG seq=4", "info LVDIAG seq=30"));
  EXPECT_TRUE(log.contains("info LVDIAG seq=30 4x4 bytes=64 sampled=1 mean=7.00 min=7 max=7 "
                           "head=[07 07 07 07 07 07 07 07 07 07 07 07 ]"));
}

TEST(LiveDiag, TextAndSampling) {
  std::vector<std::uint8_t> data(600);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 256);
  // Sampled offsets 0, 257 and 514 hold 0, 1 and 2.
  EXPECT_EQ(liveDiagText(3, 10, 15, data.data(), data.size()),
            "LVDIAG seq=3 10x15 bytes=600 sampled=3 mean=1.00 min=0 max=2 "
            "head=[00 01 02 03 04 05 06 07 08 09 0A 0B ]");
  EXPECT_EQ(liveDiagText(0, 0, 0, data.data(), 0), "LVDIAG seq=0 0x0 bytes=0 sampled=0 mean=0.00 min=255 max=0 head=[]");
  EXPECT_EQ(liveDiagText(1, 1, 1, data.data() + 250, 2), "LVDIAG seq=1 1x1 bytes=2 sampled=1 mean=250.00 min=250 "
                                                          "max=250 head=[FA FB ]");
  for (std::uint64_t seq : {0, 1, 2, 3, 4, 30, 60, 90}) EXPECT_TRUE(wantsLiveDiag(seq)) << seq;
  for (std::uint64_t seq : {5, 29, 31, 59}) EXPECT_FALSE(wantsLiveDiag(seq)) << seq;
}

TEST_F(RealCameraTest, LiveFramesThatDoNotFitTheBufferAreDropped) {
  openCamera();
  startLive();
  testing::LogCapture log("sdk");
  auto* fake = fakeCamera();
  // The sizes are only claimed: nothing is written beyond the buffers.
  fake->sendLiveFrame(kLiveW, kLiveH + 1, 0, kCAM_NO_ERROR, false);
  fake->sendLiveFrame(70000, 70000, 0, kCAM_NO_ERROR, false);
  fake->sendLiveFrame(-4, 4, 0, kCAM_NO_ERROR, false);
  fake->sendLiveFrame(4, 0, 0, kCAM_NO_ERROR, false);
  fake->sendLiveFrame(4, 4, 0x55);
  fake->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(1));
  const auto frames = sink_.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 4);
  EXPECT_EQ(frames[0].pixels.size(), 64u);
  EXPECT_EQ(frames[0].sequence, 0u);  // dropped frames take no number
  const std::string tail = "-byte live buffer; dropped";
  for (const char* size : {"1360x1025", "70000x70000", "-4x4", "4x0"})
    EXPECT_TRUE(log.contains("warning live frame " + std::string(size) + " does not fit the " +
                             std::to_string(kLiveBytes) + tail))
        << size << ::testing::PrintToString(log.lines());
  // Live view goes on: every dropped frame still hands the SDK the other buffer.
  EXPECT_EQ(fake->log().size(), 6u);
  EXPECT_TRUE(camera_->isLive());

  // LiveStopped counts this run's frames; the next run starts from zero.
  sink_.clear();
  camera_->stopLive();
  startLive();
  fake->sendLiveFrame(4, 4, 0x66);
  fake->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(1));
  camera_->close();
  ASSERT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kLiveStopped, kLiveStarted, kLiveStopped, kDisconnected}));
  const auto first = std::get<LiveStopped>(sink_.events()[0]);
  EXPECT_EQ(first.framesSent, 1u);
  EXPECT_EQ(first.framesDropped, 4u);
  const auto second = std::get<LiveStopped>(sink_.events()[2]);
  EXPECT_EQ(second.framesSent, 1u);
  EXPECT_EQ(second.framesDropped, 0u);
}

TEST_F(RealCameraTest, LiveFramesLeaveTheSdkBufferShrunkToTheLiveLargestSide) {
  openCamera();
  std::string err;
  ASSERT_TRUE(camera_->startLive(LiveOptions{0, kLiveW / 2, 75}, &err)) << err;
  testing::LogCapture log("sdk");
  auto* fake = fakeCamera();
  fake->sendLiveFrame(kLiveW, kLiveH, 0x22);
  fake->sendLiveFrame(64, 48, 0x11);  // already small enough: copied as it is
  fake->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(2));
  const auto frames = sink_.takeFrames();
  const ImageSize half = scaledToMaxDim(kLiveW, kLiveH, kLiveW / 2);
  EXPECT_EQ(frames[0].width, half.width);
  EXPECT_EQ(frames[0].height, half.height);
  ASSERT_EQ(frames[0].pixels.size(), std::size_t(half.width) * half.height * 4);
  EXPECT_EQ(frames[0].pixels.front(), 0x22);
  EXPECT_EQ(frames[0].pixels.back(), 0x22);
  EXPECT_EQ(frames[1].width, 64);
  EXPECT_EQ(frames[1].pixels.size(), 64u * 48 * 4);
  // The statistics still describe what the SDK delivered.
  const std::string sdkSize = "info LVDIAG seq=0 " + std::to_string(kLiveW) + "x" + std::to_string(kLiveH) +
                              " bytes=" + std::to_string(kLiveBytes) + " ";
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(sdkSize, 0) == 0; }))
      << ::testing::PrintToString(lines);
}

TEST_F(RealCameraTest, LiveFramesReuseTheStorageOfFramesDoneWithAndHoldOnlyTheirOwnPixels) {
  openCamera();
  std::string err;
  ASSERT_TRUE(camera_->startLive(LiveOptions{0, kLiveW / 2, 75}, &err)) << err;
  const ImageSize half = scaledToMaxDim(kLiveW, kLiveH, kLiveW / 2);
  auto* fake = fakeCamera();
  const auto next = [&](std::int32_t w, std::int32_t h, std::uint8_t fill) {
    fake->sendLiveFrame(w, h, fill);
    fake->waitIdle();
    EXPECT_TRUE(sink_.waitFrames(1));
    auto frames = sink_.takeFrames();
    return frames.empty() ? Frame{} : std::move(frames[0]);
  };
  const auto holdsOnly = [](const Frame& f, std::uint8_t fill) {
    return std::all_of(f.pixels.begin(), f.pixels.end(), [&](std::uint8_t b) { return b == fill; });
  };
  Frame first = next(kLiveW, kLiveH, 0x22);
  const std::uint8_t* storage = first.pixels.data();
  Frame held = next(kLiveW, kLiveH, 0x33);  // made while the first is still held: storage of its own
  EXPECT_NE(held.pixels.data(), storage);
  first = Frame{};
  // A smaller frame in the storage given back, then a full one again.
  Frame small = next(64, 48, 0x11);
  EXPECT_EQ(small.pixels.data(), storage);
  ASSERT_EQ(small.pixels.size(), 64u * 48 * 4);
  EXPECT_TRUE(holdsOnly(small, 0x11));
  small = Frame{};
  Frame again = next(kLiveW, kLiveH, 0x44);
  EXPECT_EQ(again.pixels.data(), storage);
  EXPECT_EQ(again.width, half.width);
  EXPECT_EQ(again.height, half.height);
  ASSERT_EQ(again.pixels.size(), std::size_t(half.width) * half.height * 4);
  EXPECT_TRUE(holdsOnly(again, 0x44));
  EXPECT_TRUE(holdsOnly(held, 0x33));
  // Unshrunk live view copies whole frames into given-back storage alike.
  camera_->stopLive();
  ASSERT_TRUE(camera_->startLive(LiveOptions{0, 0, 75}, &err)) << err;
  again = Frame{};
  Frame whole = next(kLiveW, kLiveH, 0x55);
  ASSERT_EQ(whole.pixels.size(), kLiveBytes);
  EXPECT_TRUE(holdsOnly(whole, 0x55));
}

TEST_F(RealCameraTest, LiveErrorsEndLiveView) {
  for (tagCAM_ERROR error : {kCAM_LV_MOVIE_ERROR, kCAM_LV_MOVIE_TIMEOUT, kCAM_COM_TIMEOUT}) {
    SCOPED_TRACE(error);
    openCamera();
    startLive();
    sink_.clear();
    auto* fake = fakeCamera();
    fake->clearLog();
    fake->sendLiveFrame(4, 4, 0, error);
    fake->waitIdle();
    EXPECT_FALSE(camera_->isLive());
    ASSERT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kError, kLiveStopped}));
    const auto e = std::get<CameraError>(sink_.events()[0]);
    EXPECT_EQ(e.code, error);
    EXPECT_EQ(e.message, camErrorName(error));
    EXPECT_TRUE(fake->log().empty()) << "the buffer went back to the SDK";
    EXPECT_TRUE(sink_.takeFrames().empty());
    // Live view can be started again.
    startLive();
    camera_.reset();
  }
}

TEST_F(RealCameraTest, RefusedContinuationEndsLiveUnlessLiveWasStoppedMeanwhile) {
  struct Case {
    tagCAM_ERROR error;
    bool staysLive;
  };
  for (const Case c : {Case{kCAM_API_CALLED_IN_INVALID_STATE, true}, Case{kCAM_CAMERA_ERROR, false}}) {
    SCOPED_TRACE(c.error);
    sdkfake::Behaviour behaviour;
    behaviour.results["ContinueLVMovie"] = 0;
    behaviour.lastError = c.error;
    openCamera(behaviour);
    startLive();
    sink_.clear();
    fakeCamera()->sendLiveFrame(4, 4, 9);
    fakeCamera()->waitIdle();
    ASSERT_TRUE(sink_.waitFrames(1));  // the frame that came is still delivered
    EXPECT_EQ(camera_->isLive(), c.staysLive);
    if (c.staysLive) {
      EXPECT_TRUE(sink_.events().empty());
    } else {
      ASSERT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kError, kLiveStopped}));
      EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).message, "kCAM_CAMERA_ERROR");
    }
    camera_.reset();
  }
}

// One condition of the camera reaches the bridge by a refused continue or live
// view's end and by the SDK's event, in either order: one error event; another
// condition after it is its own.
TEST_F(RealCameraTest, AConditionIsOneErrorWhicheverPathBringsItFirst) {
  struct Case {
    const char* what;
    bool refusedContinue;     // else live view ends with the frame's error
    bool eventFirst;
    tagCAM_ERROR laterEvent;  // a further event after both, or none
    std::vector<std::size_t> kinds;
  };
  const Case cases[] = {
      {"refused continue, then the event", true, false, kCAM_NO_ERROR, {kError, kLiveStopped}},
      {"live view's end, then the event", false, false, kCAM_NO_ERROR, {kError, kLiveStopped}},
      {"the event, then live view's end", false, true, kCAM_NO_ERROR, {kError, kLiveStopped}},
      {"then another condition", false, false, kCAM_CAMERA_ERROR, {kError, kLiveStopped, kError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sdkfake::Behaviour behaviour;
    if (c.refusedContinue) {
      behaviour.results["ContinueLVMovie"] = 0;
      behaviour.lastError = kCAM_COM_TIMEOUT;
    }
    openCamera(behaviour);
    startLive();
    sink_.clear();
    auto* fake = fakeCamera();
    if (c.eventFirst) fake->sendCallback(kCAM_ERROREX, kCAM_COM_TIMEOUT);
    if (c.refusedContinue)
      fake->sendLiveFrame(4, 4, 9);
    else
      fake->sendLiveFrame(0, 0, 0, kCAM_COM_TIMEOUT, false);
    if (!c.eventFirst) fake->sendCallback(kCAM_ERROREX, kCAM_COM_TIMEOUT);
    if (c.laterEvent != kCAM_NO_ERROR) fake->sendCallback(kCAM_ERROREX, c.laterEvent);
    fake->waitIdle();
    EXPECT_EQ(sink_.eventKinds(), c.kinds);
    const auto events = sink_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<CameraError>(events[0]).code, kCAM_COM_TIMEOUT);
    EXPECT_EQ(std::get<CameraError>(events[0]).message, "kCAM_COM_TIMEOUT");
    if (c.laterEvent != kCAM_NO_ERROR) {
      EXPECT_EQ(std::get<CameraError>(events.back()).code, c.laterEvent);
    }
    EXPECT_FALSE(camera_->isLive());
    camera_.reset();
  }
}

TEST_F(RealCameraTest, FailedLiveStartReportsTheSdkError) {
  sdkfake::Behaviour behaviour;
  behaviour.results["StartLVMovie"] = 0;
  behaviour.lastError = kCAM_API_CALLED_IN_INVALID_STATE;
  openCamera(behaviour);
  std::string err;
  EXPECT_FALSE(camera_->startLive({}, &err));
  EXPECT_EQ(err, "CAM_LV_StartMovieEx failed: kCAM_API_CALLED_IN_INVALID_STATE");
  EXPECT_FALSE(camera_->isLive());
  EXPECT_THAT(fakeLog(), ElementsAre("StartLVMovie(0, buf1)", "GetLastError(1, 0)"));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(RealCameraTest, SnapshotWhileLiveStopsAndResumesLive) {
  sdkfake::Behaviour behaviour;
  behaviour.captureWidth = kLiveW;
  behaviour.captureHeight = kLiveH;
  openCamera(behaviour);
  startLive();
  auto* fake = fakeCamera();
  fake->sendLiveFrame(4, 4, 1);  // the SDK now holds buf2
  fake->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(1));
  sink_.clear();
  fake->clearLog();

  testing::LogCapture log("sdk");
  std::string err;
  ASSERT_TRUE(camera_->snapshot("jpeg", 7, &err)) << err;
  fake->waitIdle();
  ASSERT_TRUE(sink_.waitFrames(1));
  EXPECT_THAT(fake->log(), ElementsAre("StopLVMovie(1)", "GetSIACaptureImageSize(1, 0, 0, 0, 0)",
                                       "CaptureSIA(0, buf3)", "StartLVMovie(0, buf2)"));
  const auto frames = sink_.takeFrames();
  ASSERT_EQ(frames.size(), 1u);
  const Frame& still = frames[0];
  EXPECT_TRUE(still.packed24);
  EXPECT_EQ(still.width, kLiveW);
  EXPECT_EQ(still.height, kLiveH);
  EXPECT_EQ(still.correlationId, 7u);
  EXPECT_EQ(still.sequence, 1u);  // live and still frames share the counter
  ASSERT_EQ(still.pixels.size(), std::size_t{kLiveW} * kLiveH * 3);
  EXPECT_EQ(still.pixels[1000], 1000 % 251);
  EXPECT_EQ(still.pixels.back(), (still.pixels.size() - 1) % 251);
  EXPECT_TRUE(log.contains("info SIA captured 1360x1024 (4177920 bytes, corr=7)"));
  EXPECT_TRUE(sink_.events().empty()) << "no new LiveStarted for the resumed live view";
  EXPECT_TRUE(camera_->isLive());
  EXPECT_TRUE(fake->liveRunning());
}

TEST_F(RealCameraTest, StillBufferFollowsTheSizeTheSdkReports) {
  // Larger than the model table's still: the SDK writes all of it.
  sdkfake::Behaviour behaviour;
  behaviour.captureWidth = 2000;
  behaviour.captureHeight = 1500;
  openCamera(behaviour);
  std::string err;
  ASSERT_TRUE(camera_->snapshot("jpeg", 3, &err)) << err;
  ASSERT_TRUE(sink_.waitFrames(1));
  auto frames = sink_.takeFrames();
  EXPECT_EQ(frames[0].width, 2000);
  EXPECT_EQ(frames[0].height, 1500);
  EXPECT_EQ(frames[0].pixels.size(), 2000u * 1500u * 3u);
  EXPECT_EQ(frames[0].pixels.back(), (2000u * 1500u * 3u - 1) % 251);

  // A size whose byte count overflows 32 bits, and one beyond the limit, are refused.
  for (auto [w, h] : {std::pair{40000, 40000}, std::pair{std::numeric_limits<std::int32_t>::max(), 2}}) {
    SCOPED_TRACE(w);
    fakeCamera()->behaviour().captureWidth = w;
    fakeCamera()->behaviour().captureHeight = h;
    fakeCamera()->clearLog();
    EXPECT_FALSE(camera_->snapshot("jpeg", 4, &err));
    EXPECT_EQ(err, "capture size " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the still buffer limit");
    EXPECT_THAT(fakeLog(), ElementsAre(::testing::StartsWith("GetSIACaptureImageSize")));
  }
}

TEST_F(RealCameraTest, SnapshotFallsBackToTheLiveSizeWhenTheSdkCannotTell) {
  sdkfake::Behaviour behaviour;
  behaviour.results["GetSIACaptureImageSize"] = 0;
  behaviour.captureWidth = kLiveW;  // what the fake then writes
  behaviour.captureHeight = kLiveH;
  openCamera(behaviour);
  testing::LogCapture log("sdk");
  std::string err;
  ASSERT_TRUE(camera_->snapshot("jpeg", 5, &err)) << err;
  ASSERT_TRUE(sink_.waitFrames(1));
  EXPECT_TRUE(log.contains("warning CAM_SIA_GetCaptureImageSizeEx failed; falling back to 1360x1024"));
  const auto frames = sink_.takeFrames();
  EXPECT_EQ(frames[0].width, kLiveW);
  EXPECT_EQ(frames[0].height, kLiveH);
}

TEST_F(RealCameraTest, FailedCaptureReportsTheErrorAndResumesLive) {
  sdkfake::Behaviour behaviour;
  behaviour.results["CaptureSIA"] = 0;
  behaviour.lastError = kCAM_SIA_CAPTURE_ERROR;
  behaviour.captureWidth = 16;
  behaviour.captureHeight = 8;
  openCamera(behaviour);
  startLive();
  fakeCamera()->clearLog();
  std::string err;
  EXPECT_FALSE(camera_->snapshot("jpeg", 9, &err));
  EXPECT_EQ(err, "CAM_SIA_CaptureEx failed: kCAM_SIA_CAPTURE_ERROR");
  EXPECT_THAT(fakeLog(), ElementsAre("StopLVMovie(1)", "GetSIACaptureImageSize(1, 0, 0, 0, 0)",
                                     "CaptureSIA(0, buf2)", "GetLastError(1, 0)", "StartLVMovie(0, buf1)"));
  // Nothing is left pending: the next capture goes through.
  fakeCamera()->behaviour().results.erase("CaptureSIA");
  EXPECT_TRUE(camera_->snapshot("jpeg", 10, &err)) << err;
  ASSERT_TRUE(sink_.waitFrames(1));
  EXPECT_EQ(sink_.takeFrames()[0].correlationId, 10u);
}

// Live view that does not start again after a still is over: the host hears
// live_stopped with the reason, instead of a live view that sends nothing.
// A camera that is gone fails the start without an error of its own, and the
// still's error says why then.
TEST_F(RealCameraTest, LiveViewThatCannotResumeAfterAStillEnds) {
  struct Case {
    const char* what;
    tagCAM_ERROR stillError;
    bool captureRefused;
    tagCAM_ERROR startError;  // what GetLastError says after the refused start
    std::string reason;
  };
  const Case cases[] = {
      {"still lost with the camera", kCAM_COM_TIMEOUT, false, kCAM_NO_ERROR,
       "failed to resume live after snapshot: kCAM_COM_TIMEOUT"},
      {"still taken, start refused", kCAM_NO_ERROR, false, kCAM_CAMERA_ERROR,
       "failed to resume live after snapshot: kCAM_CAMERA_ERROR"},
      {"still taken, start refused without a reason", kCAM_NO_ERROR, false, kCAM_NO_ERROR,
       "failed to resume live after snapshot: CAM_LV_StartMovieEx failed"},
      {"capture refused", kCAM_NO_ERROR, true, kCAM_SIA_CAPTURE_ERROR,
       "failed to resume live after snapshot: kCAM_SIA_CAPTURE_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sdkfake::Behaviour behaviour;
    behaviour.captureWidth = 4;
    behaviour.captureHeight = 4;
    behaviour.stillError = c.stillError;
    openCamera(behaviour);
    startLive();
    sink_.clear();
    fakeCamera()->behaviour().results["StartLVMovie"] = 0;
    fakeCamera()->behaviour().lastError = c.startError;
    if (c.captureRefused) fakeCamera()->behaviour().results["CaptureSIA"] = 0;
    testing::LogCapture log("sdk");
    std::string err;
    EXPECT_EQ(camera_->snapshot("jpeg", 12, &err), !c.captureRefused) << err;
    fakeCamera()->waitIdle();
    EXPECT_FALSE(camera_->isLive());
    const auto events = sink_.events();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().index(), kLiveStopped);
    EXPECT_EQ(std::get<LiveStopped>(events.back()).reason, c.reason);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const CameraEvent& e) { return e.index() == kLiveStopped; }), 1);
    EXPECT_TRUE(log.contains("warning " + c.reason));
    // Live view starts again once the camera lets it.
    fakeCamera()->behaviour().results.clear();
    startLive();
    EXPECT_TRUE(camera_->isLive());
    camera_.reset();
  }
}

TEST_F(RealCameraTest, SnapshotRefusals) {
  RealCamera closed;
  std::string err;
  EXPECT_FALSE(closed.snapshot("jpeg", 0, &err));
  EXPECT_EQ(err, "camera not open");

  sdkfake::Behaviour behaviour;
  behaviour.completeStills = false;
  behaviour.captureWidth = 4;
  behaviour.captureHeight = 4;
  openCamera(behaviour);
  EXPECT_FALSE(camera_->snapshot("jpeg", 0, &err));
  EXPECT_EQ(err, "correlationId must be non-zero");
  EXPECT_TRUE(fakeLog().empty());

  ASSERT_TRUE(camera_->snapshot("jpeg", 1, &err)) << err;
  fakeCamera()->clearLog();
  EXPECT_FALSE(camera_->snapshot("jpeg", 2, &err));
  EXPECT_EQ(err, "a snapshot is already in progress");
  EXPECT_TRUE(fakeLog().empty());

  // The first capture still arrives with its own id.
  fakeCamera()->sendStill(kCAM_NO_ERROR);
  ASSERT_TRUE(sink_.waitFrames(1));
  EXPECT_EQ(sink_.takeFrames()[0].correlationId, 1u);
}

TEST_F(RealCameraTest, StillCompletionsWithAnErrorOrNobodyWaiting) {
  sdkfake::Behaviour behaviour;
  behaviour.stillError = kCAM_SIA_CAPTURE_TIMEOUT;
  behaviour.captureWidth = 4;
  behaviour.captureHeight = 4;
  openCamera(behaviour);
  startLive();
  sink_.clear();
  fakeCamera()->clearLog();
  std::string err;
  ASSERT_TRUE(camera_->snapshot("jpeg", 11, &err)) << err;
  fakeCamera()->waitIdle();
  ASSERT_EQ(sink_.eventKinds(), std::vector<std::size_t>{kError});
  EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).code, kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).message, "kCAM_SIA_CAPTURE_TIMEOUT");
  EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).correlationId, 11u) << "the lost snapshot is named";
  EXPECT_EQ(fakeLog().back(), "StartLVMovie(0, buf1)");  // live view goes on after a failed still
  EXPECT_TRUE(sink_.takeFrames().empty());

  // A completion nobody asked for is neither a snapshot nor a live frame.
  testing::LogCapture log("sdk");
  fakeCamera()->sendStill(kCAM_NO_ERROR);
  fakeCamera()->waitIdle();
  EXPECT_TRUE(sink_.takeFrames().empty());
  EXPECT_TRUE(log.contains("warning still completion with no snapshot pending; dropped"));
}

TEST_F(RealCameraTest, CallbackErrorsBecomeEvents) {
  openCamera();
  fakeCamera()->sendCallback(kCAM_ERROREX, kCAM_CAMERA_ERROR);
  fakeCamera()->sendCallback(static_cast<tagCAM_CALLBACK_ID>(7), kCAM_CAMERA_ERROR);  // not ours: ignored
  fakeCamera()->waitIdle();
  ASSERT_EQ(sink_.eventKinds(), std::vector<std::size_t>{kError});
  EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).code, kCAM_CAMERA_ERROR);
  EXPECT_EQ(std::get<CameraError>(sink_.events()[0]).message, "kCAM_CAMERA_ERROR");
}

TEST_F(RealCameraTest, CloseWhileLive) {
  openCamera();
  startLive();
  sink_.clear();
  camera_->close();
  EXPECT_FALSE(camera_->isLive());
  EXPECT_FALSE(camera_->isOpen());
  EXPECT_EQ(currentCamera(), nullptr);
  EXPECT_EQ(sink_.eventKinds(), (std::vector<std::size_t>{kLiveStopped, kDisconnected}));
}

// A close while an acknowledged still is in flight: a still the SDK's stop
// completes is delivered with its correlationId; one the stop ends before it
// was taken, or with an error, is reported lost with it, before the
// disconnect. Either way exactly once, idle or live.
TEST_F(RealCameraTest, CloseDuringAStillDeliversItOrReportsItLost) {
  struct Case {
    const char* name;
    std::optional<tagCAM_ERROR> stopCompletion;
    bool live;
    bool delivered;
    const char* lostMessage;
  };
  const Case cases[] = {
      {"ended before it was taken", std::nullopt, false, false, "camera closed"},
      {"ended before it was taken, live", std::nullopt, true, false, "camera closed"},
      {"already taken", kCAM_NO_ERROR, false, true, ""},
      {"already taken, live", kCAM_NO_ERROR, true, true, ""},
      {"cancelled with an error", kCAM_SIA_CAPTURE_ERROR, false, false, "kCAM_SIA_CAPTURE_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdkfake::Behaviour behaviour;
    behaviour.completeStills = false;
    behaviour.stopCompletion = c.stopCompletion;
    behaviour.captureWidth = 8;
    behaviour.captureHeight = 6;
    openCamera(behaviour);
    if (c.live) startLive();
    std::string err;
    ASSERT_TRUE(camera_->snapshot("jpeg", 7, &err)) << err;
    sink_.clear();
    camera_->close();
    const auto frames = sink_.takeFrames();
    std::vector<std::size_t> wantKinds;
    if (c.live) wantKinds.push_back(kLiveStopped);
    if (c.delivered) {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].correlationId, 7u);
      EXPECT_EQ(std::make_pair(frames[0].width, frames[0].height), std::make_pair(8, 6));
    } else {
      EXPECT_TRUE(frames.empty());
      wantKinds.push_back(kError);
    }
    wantKinds.push_back(kDisconnected);
    const auto events = sink_.events();
    ASSERT_EQ(sink_.eventKinds(), wantKinds);
    if (!c.delivered) {
      const auto& lost = std::get<CameraError>(events[wantKinds.size() - 2]);
      EXPECT_EQ(lost.correlationId, 7u);
      EXPECT_EQ(lost.message, c.lostMessage);
    }
    camera_.reset();
    fake::clearRegistry();
  }
}

// A camera that refuses its delete while busy: the close ends the still in
// flight, live view and HDR first, the SDK object goes, and the camera opens
// again at once.
TEST_F(RealCameraTest, CloseEndsWhatKeepsTheCameraFromBeingDeleted) {
  struct Case {
    const char* name;
    bool live, still, hdr;
    std::vector<std::string> wantCalls;  // from the close on
  };
  const Case cases[] = {
      {"still in flight", false, true, false, {"StopSIA(1)"}},
      {"live view", true, false, false, {"StopLVMovie(1)"}},
      {"still while live", true, true, false, {"StopLVMovie(1)", "StopSIA(1)"}},
      {"HDR on", false, false, true, {"GetIPHdrMode(1)", "SetIPHdrMode(1, 0)"}},
      {"HDR on, live, still", true, true, true,
       {"StopLVMovie(1)", "StopSIA(1)", "GetIPHdrMode(1)", "SetIPHdrMode(1, 0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdkfake::Behaviour behaviour;
    behaviour.refuseBusyDelete = true;
    behaviour.completeStills = false;
    behaviour.captureWidth = 64;
    behaviour.captureHeight = 48;
    openCamera(behaviour);
    std::string err;
    if (c.hdr) {
      ASSERT_TRUE(camera_->setHdr({true, {}, {}, {}, {}}, &err)) << err;
    }
    if (c.live) startLive();
    if (c.still) {
      ASSERT_TRUE(camera_->snapshot("jpeg", 7, &err)) << err;
    }
    fakeCamera()->clearLog();
    camera_->close();
    EXPECT_EQ(currentCamera(), nullptr) << "the SDK camera object is left";
    ASSERT_TRUE(camera_->open(kId, &err)) << err;
    EXPECT_TRUE(camera_->isOpen());
    camera_->close();
    EXPECT_EQ(currentCamera(), nullptr);
    camera_.reset();
    fake::clearRegistry();
  }
}

// The calls the close makes before the delete, in order, on a camera whose
// object stays (its delete refused for good) so that its log can be read.
TEST_F(RealCameraTest, CloseStopsAStillAndTurnsHdrOffBeforeTheDelete) {
  sdkfake::Behaviour behaviour;
  behaviour.completeStills = false;
  behaviour.captureWidth = 64;
  behaviour.captureHeight = 48;
  behaviour.lastError = kCAM_CAMERA_ERROR;  // not a busy camera: no second try
  openCamera(behaviour);
  fakeCamera()->script().deleteResult = 0;
  std::string err;
  ASSERT_TRUE(camera_->setHdr({true, {}, {}, {}, {}}, &err)) << err;
  startLive();
  ASSERT_TRUE(camera_->snapshot("jpeg", 7, &err)) << err;
  fakeCamera()->clearLog();
  testing::LogCapture log("sdk");
  camera_->close();
  EXPECT_THAT(fakeLog(), ElementsAre("StopLVMovie(1)", "StopSIA(1)", "GetIPHdrMode(1)", "SetIPHdrMode(1, 0)",
                                     "GetLastError(1, 0)"));
  EXPECT_TRUE(log.contains("warning CAM_DeleteCameraEx failed: kCAM_CAMERA_ERROR; the camera is kept for the next connect"));
  EXPECT_FALSE(camera_->isOpen());
  EXPECT_NE(currentCamera(), nullptr) << "a handle the SDK refused to delete is kept";
  // The next connect deletes the kept camera first and opens a fresh one.
  fakeCamera()->script().deleteResult = 1;
  ASSERT_TRUE(camera_->open(kId, &err)) << err;
  EXPECT_TRUE(camera_->isOpen());
}

// HDR turned on by someone else: the refused delete looks for it, turns it
// off and deletes. A camera refused for good is kept, hides the cameras from
// the list, and goes at the next list that can delete it.
TEST_F(RealCameraTest, ARefusedDeleteIsTriedAgainAndTheKeptCameraGoesAtTheNextList) {
  sdkfake::Behaviour behaviour;
  behaviour.refuseBusyDelete = true;
  behaviour.hdr.Mode = 1;
  openCamera(behaviour);
  camera_->close();
  EXPECT_EQ(currentCamera(), nullptr);

  openCamera();
  fakeCamera()->behaviour().lastError = kCAM_CAMERA_ERROR;
  fakeCamera()->script().deleteResult = 0;
  camera_->close();
  ASSERT_NE(currentCamera(), nullptr);
  EXPECT_TRUE(camera_->listCameras().empty()) << "the SDK lists nothing while the kept camera exists";
  fakeCamera()->script().deleteResult = 1;
  const auto listed = camera_->listCameras();
  EXPECT_EQ(currentCamera(), nullptr);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kId);
}

// A camera whose delete the SDK refuses for good, with what it was handed
// still in its hands (its stop of live view and of the still refused too):
// after the close, and after the backend is gone, the SDK writes the still
// and a live frame into the buffers it holds and calls back with the user
// data it was given. Nothing reaches the closed backend's listeners, nothing
// of it was freed (the sanitizers watch), and the next open, of the same
// backend or of a new one, deletes the kept camera first and opens afresh.
TEST_F(RealCameraTest, WhatTheSdkHoldsOutlivesTheCloseAndTheBackend) {
  struct Case {
    const char* name;
    bool live, still;
  };
  const Case cases[] = {{"a still in flight", false, true}, {"live view", true, false}, {"a still while live", true, true}};
  for (const Case& c : cases) {
    for (const bool destroyed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (destroyed ? ", backend destroyed" : ", backend closed"));
      sdkfake::Behaviour behaviour;
      behaviour.completeStills = false;
      behaviour.captureWidth = 64;
      behaviour.captureHeight = 48;
      behaviour.lastError = kCAM_CAMERA_ERROR;  // not a busy camera: the delete is not tried again
      behaviour.results["StopLVMovie"] = 0;
      behaviour.results["StopSIA"] = 0;
      openCamera(behaviour);
      sdkfake::Camera* kept = fakeCamera();
      ASSERT_NE(kept, nullptr);
      kept->script().deleteResult = 0;
      std::string err;
      if (c.live) startLive();
      if (c.still) {
        ASSERT_TRUE(camera_->snapshot("jpeg", 7, &err)) << err;
      }
      camera_->close();
      ASSERT_EQ(currentCamera(), kept) << "the SDK keeps the camera";
      sink_.clear();
      if (destroyed) camera_.reset();

      // The SDK goes on with what it holds.
      kept->sendStill(kCAM_NO_ERROR);
      kept->sendLiveFrame(kLiveW, kLiveH, 0x5a);
      kept->sendCallback(kCAM_ERROREX, kCAM_COM_TIMEOUT);
      kept->waitIdle();
      EXPECT_TRUE(sink_.events().empty()) << "an event of the closed camera came through";
      EXPECT_TRUE(sink_.takeFrames().empty()) << "a frame of the closed camera came through";

      kept->script().deleteResult = 1;
      auto next = destroyed ? std::make_unique<RealCamera>(2s) : std::move(camera_);
      Sink nextSink;
      nextSink.attach(*next);
      ASSERT_TRUE(next->open(kId, &err)) << err;
      EXPECT_NE(fakeCamera(), nullptr);
      EXPECT_EQ(nextSink.eventKinds(), std::vector<std::size_t>{kConnected});
      next->close();
      EXPECT_EQ(currentCamera(), nullptr);
      next.reset();
      fake::clearRegistry();
    }
  }
}

// Letting a kept camera go waits for the callback running on the backend (a
// frame handed on, held up by its listener) before the close returns, so the
// backend can go right after; a close from inside the camera's own callback
// does not wait for itself. Either way nothing more reaches the backend.
TEST_F(RealCameraTest, LettingAKeptCameraGoWaitsForTheRunningCallbackButNotForItself) {
  for (const bool fromInside : {false, true}) {
    SCOPED_TRACE(fromInside ? "closed from inside the callback" : "closed beside a running callback");
    sdkfake::Behaviour behaviour;
    behaviour.lastError = kCAM_CAMERA_ERROR;
    behaviour.results["StopLVMovie"] = 0;
    openCamera(behaviour);
    sdkfake::Camera* kept = fakeCamera();
    kept->script().deleteResult = 0;
    startLive();
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, release = false, closedInside = false;
    std::atomic<int> frames{0};
    camera_->setFrameCallback([&](Frame&&) {
      ++frames;
      std::unique_lock<std::mutex> lock(m);
      inCallback = true;
      cv.notify_all();
      if (fromInside) {
        lock.unlock();
        camera_->close();
        lock.lock();
        closedInside = true;
        cv.notify_all();
        return;
      }
      cv.wait(lock, [&] { return release; });
    });
    kept->sendLiveFrame(64, 48, 0x11);
    {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return inCallback; }));
    }
    if (fromInside) {
      std::unique_lock<std::mutex> lock(m);
      EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return closedInside; })) << "the close waited for its own callback";
    } else {
      auto closed = std::async(std::launch::async, [&] { camera_->close(); });
      EXPECT_EQ(closed.wait_for(300ms), std::future_status::timeout) << "the close did not wait for the callback";
      {
        std::lock_guard<std::mutex> lock(m);
        release = true;
      }
      cv.notify_all();
      ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    }
    kept->waitIdle();
    EXPECT_EQ(currentCamera(), kept) << "the SDK keeps the camera";
    camera_.reset();  // right after the close: no callback is left running on it
    kept->sendLiveFrame(64, 48, 0x22);
    kept->sendCallback(kCAM_ERROREX, kCAM_COM_TIMEOUT);
    kept->waitIdle();
    EXPECT_EQ(frames.load(), 1);
    kept->script().deleteResult = 1;
    openCamera();  // deletes the kept camera first
    EXPECT_NE(fakeCamera(), nullptr);
    camera_.reset();
    fake::clearRegistry();
  }
}

TEST_F(RealCameraTest, SettersReachTheSdkAsTheCameraExpects) {
  using Op = std::function<bool(ICamera&, std::string*)>;
  struct Case {
    const char* name;
    Op op;
    std::map<std::string, int> results;  // operations that fail
    const char* wantErr;                 // null: success
    std::vector<std::string> wantCalls;
  };
  auto exposure = [](std::string mode, std::optional<std::int64_t> shutter, std::optional<std::int32_t> iso) {
    return [=](ICamera& c, std::string* e) { return c.setExposure({mode, shutter, iso}, e); };
  };
  auto wb = [](std::string mode, std::optional<double> r, std::optional<double> g, std::optional<double> b) {
    return [=](ICamera& c, std::string* e) { return c.setWhiteBalance({mode, r, g, b}, e); };
  };
  auto roi = [](RoiRequest r) { return [=](ICamera& c, std::string* e) { return c.setRoi(r, e); }; };
  auto binning = [](BinningMode m) { return [=](ICamera& c, std::string* e) { return c.setBinning(m, e); }; };
  auto hdr = [](bool on) { return [=](ICamera& c, std::string* e) { return c.setHdr({on, 5, 6, 7, 8}, e); }; };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {"manual exposure", exposure("manual", 2500, 200), {}, nullptr,
       {"SetEXPMode(1, 0)", "SetEXPManualShutterSpeed(1, {2500, 1000000})", "SetEXPIso(1, 200)"}},
      {"Manual is not manual", exposure("Manual", std::nullopt, std::nullopt), {}, nullptr, {"SetEXPMode(1, 1)"}},
      {"auto exposure", exposure("auto", std::nullopt, std::nullopt), {}, nullptr, {"SetEXPMode(1, 1)"}},
      {"longest shutter", exposure("manual", kMax, std::nullopt), {}, nullptr,
       {"SetEXPMode(1, 0)", "SetEXPManualShutterSpeed(1, {2147483647, 1000000})"}},
      {"shutter beyond 32 bits", exposure("manual", 5'000'000'000, 100), {},
       "shutterUs 5000000000 is out of the 32-bit range", {}},
      {"mode refused", exposure("manual", 2500, 200), {{"SetEXPMode", 0}}, "CAM_EXP_SetModeEx failed",
       {"SetEXPMode(1, 0)"}},
      {"shutter refused", exposure("manual", 2500, 200), {{"SetEXPManualShutterSpeed", 0}},
       "CAM_EXP_SetManualShutterSpeedEx failed", {"SetEXPMode(1, 0)", "SetEXPManualShutterSpeed(1, {2500, 1000000})"}},
      {"exposure iso refused", exposure("auto", std::nullopt, 100), {{"SetEXPIso", 0}}, "CAM_EXP_SetIsoEx failed",
       {"SetEXPMode(1, 1)", "SetEXPIso(1, 100)"}},
      {"wb manual with gains", wb("manual", 1.5, 1.0, 2.25), {}, nullptr,
       {"SetWBMode(1, 2)", "SetWBRGBGain(1, 1.5, 1, 2.25)"}},
      {"wb manual without blue", wb("manual", 1.5, 1.0, std::nullopt), {}, nullptr, {"SetWBMode(1, 2)"}},
      {"wb otwb", wb("otwb", std::nullopt, std::nullopt, std::nullopt), {}, nullptr, {"SetWBMode(1, 1)"}},
      {"wb unknown is auto", wb("daylight", std::nullopt, std::nullopt, std::nullopt), {}, nullptr,
       {"SetWBMode(1, 0)"}},
      {"wb mode refused", wb("manual", 1, 1, 1), {{"SetWBMode", 0}}, "CAM_WB_SetModeEx failed", {"SetWBMode(1, 2)"}},
      {"wb gains refused", wb("manual", 1, 1, 1), {{"SetWBRGBGain", 0}}, "CAM_WB_SetRGBGainEx failed",
       {"SetWBMode(1, 2)", "SetWBRGBGain(1, 1, 1, 1)"}},
      {"iso", [](ICamera& c, std::string* e) { return c.setIso(400, e); }, {}, nullptr, {"SetEXPIso(1, 400)"}},
      {"iso refused", [](ICamera& c, std::string* e) { return c.setIso(400, e); }, {{"SetEXPIso", 0}},
       "CAM_EXP_SetIsoEx failed", {"SetEXPIso(1, 400)"}},
      {"roi is inclusive", roi({false, 10, 20, 100, 50}), {}, nullptr, {"SetLVROI(1, {10, 20, 109, 69})"}},
      {"roi reset covers the live frame", roi({true, 5, 5, 5, 5}), {}, nullptr, {"SetLVROI(1, {0, 0, 1359, 1023})"}},
      {"roi refused", roi({false, 10, 20, 100, 50}), {{"SetLVROI", 0}}, "CAM_LV_SetROI failed",
       {"SetLVROI(1, {10, 20, 109, 69})"}},
      {"roi reset refused", roi({true, 0, 0, 0, 0}), {{"SetLVROI", 0}}, "CAM_LV_SetROI failed",
       {"SetLVROI(1, {0, 0, 1359, 1023})"}},
      {"roi at the 32-bit edge", roi({false, kMax - 99, 0, 100, 1}), {}, nullptr,
       {"SetLVROI(1, {2147483548, 0, 2147483647, 0})"}},
      {"roi beyond 32 bits", roi({false, kMax - 5, 20, 100, 50}), {},
       "ROI x=2147483642 y=20 w=100 h=50 is out of the 32-bit range", {}},
      {"roi height beyond 32 bits", roi({false, 0, 10, 1, kMax}), {},
       "ROI x=0 y=10 w=1 h=2147483647 is out of the 32-bit range", {}},
      {"binning 2x2", binning(BinningMode::Bin2x2), {}, nullptr, {"SetLVBinningMode(1, 1)"}},
      {"binning 8x8", binning(BinningMode::Bin8x8), {}, nullptr, {"SetLVBinningMode(1, 3)"}},
      {"binning out of range", binning(static_cast<BinningMode>(9)), {}, nullptr, {"SetLVBinningMode(1, 0)"}},
      {"binning refused", binning(BinningMode::Bin4x4), {{"SetLVBinningMode", 0}}, "CAM_LV_SetBinningModeEx failed",
       {"SetLVBinningMode(1, 2)"}},
      {"hdr on", hdr(true), {}, nullptr, {"IsGpuHdrSupported(1, 0)", "GetIPHdrMode(1)", "SetIPHdrMode(1, 1)"}},
      {"hdr off", hdr(false), {}, nullptr, {"IsGpuHdrSupported(1, 0)", "GetIPHdrMode(1)", "SetIPHdrMode(1, 0)"}},
      {"hdr settings unreadable", hdr(true), {{"GetIPHdrMode", 0}}, "CAM_IP_GetHdrMode failed",
       {"IsGpuHdrSupported(1, 0)", "GetIPHdrMode(1)"}},
      {"hdr refused", hdr(true), {{"SetIPHdrMode", 0}}, "CAM_IP_SetHdrMode failed",
       {"IsGpuHdrSupported(1, 0)", "GetIPHdrMode(1)", "SetIPHdrMode(1, 1)"}},
  };
  sdkfake::Behaviour behaviour;
  behaviour.hdr.Mode = 2;
  behaviour.hdr.DeviceId = 3;
  behaviour.hdr.OutputMode = 2;
  behaviour.hdr.MergeNum = 4;
  behaviour.hdr.dBracketRatio = 0.25;
  behaviour.hdr.MaxExposure.denominator = 9;
  behaviour.hdr.TuningMode = 1;
  behaviour.hdr.dCompressParamB = 1.5;
  openCamera(behaviour);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCamera()->behaviour().results = c.results;
    fakeCamera()->clearLog();
    std::string err = "untouched";
    EXPECT_EQ(c.op(*camera_, &err), c.wantErr == nullptr);
    EXPECT_EQ(err, c.wantErr ? c.wantErr : "untouched");
    EXPECT_THAT(fakeLog(), ElementsAreArray(c.wantCalls));
    // A null failure text is allowed.
    c.op(*camera_, nullptr);
  }

  // HDR on and off change the mode and keep every other current setting.
  for (bool on : {true, false}) {
    fakeCamera()->behaviour().results.clear();
    ASSERT_TRUE(camera_->setHdr({on, {}, {}, {}, {}}, nullptr));
    const auto set = fakeCamera()->lastHdrSet();
    EXPECT_EQ(set.Mode, on ? 1 : 0);
    EXPECT_EQ(set.DeviceId, 3);
    EXPECT_EQ(set.OutputMode, 2);
    EXPECT_EQ(set.MergeNum, 4);
    EXPECT_EQ(set.dBracketRatio, 0.25);
    EXPECT_EQ(set.MaxExposure.denominator, 9);
    EXPECT_EQ(set.TuningMode, 1);
    EXPECT_EQ(set.dCompressParamB, 1.5);
  }

  fakeCamera()->behaviour().hdrSupported = 0;
  std::string err;
  EXPECT_FALSE(camera_->setHdr({true, {}, {}, {}, {}}, &err));
  EXPECT_EQ(err, "HDR not supported by this camera");
}

TEST_F(RealCameraTest, EveryOperationNeedsAnOpenCamera) {
  RealCamera camera;
  const std::function<bool(std::string*)> ops[] = {
      [&](std::string* e) { return camera.startLive({}, e); },
      [&](std::string* e) { return camera.snapshot("jpeg", 1, e); },
      [&](std::string* e) { return camera.setExposure({"auto", {}, {}}, e); },
      [&](std::string* e) { return camera.setWhiteBalance({"auto", {}, {}, {}}, e); },
      [&](std::string* e) { return camera.setIso(100, e); },
      [&](std::string* e) { return camera.setRoi({true, 0, 0, 0, 0}, e); },
      [&](std::string* e) { return camera.setBinning(BinningMode::Bin1x1, e); },
      [&](std::string* e) { return camera.setHdr({true, {}, {}, {}, {}}, e); },
  };
  for (const auto& op : ops) {
    std::string err;
    EXPECT_FALSE(op(&err));
    EXPECT_EQ(err, "camera not open");
  }
  Sink sink;
  sink.attach(camera);
  camera.stopLive();
  camera.close();
  EXPECT_TRUE(sink.events().empty());
}

TEST(CameraSdkBackendChoice, RealCameraWhenTheSdkFindsOne) {
  struct Case {
    const char* name;
    CameraMode mode;
    bool camera;  // a scripted camera is registered
    bool wantReal;
    int wantProbes;  // objects the SDK constructs to look for cameras
    const char* wantLine;
  };
  const Case cases[] = {
      {"auto with a camera", CameraMode::Auto, true, true, 1, "info camera backend: real (1 device(s) detected)"},
      {"auto without", CameraMode::Auto, false, false, 0,
       "warning no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
      {"real does not probe", CameraMode::Real, true, true, 0, "info camera backend: real (QZ-SDK)"},
      {"mock", CameraMode::Mock, true, false, 0, "info camera backend: mock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::clearRegistry();
    int probes = 0;
    if (c.camera) {
      fake::Script script;
      script.connectCount = 1;
      script.names[0] = kId;
      setCameraConstructor(CameraClass::QZ630, [&probes, script](uint32_t) -> std::unique_ptr<CCameraCore> {
        ++probes;
        return std::make_unique<fake::ScriptedCamera>("QZ630", script);
      });
    }
    testing::LogCapture log("compose");
    auto backend = makeCameraSdkBackend(c.mode);
    ASSERT_TRUE(backend);
    EXPECT_EQ(dynamic_cast<RealCamera*>(backend.get()) != nullptr, c.wantReal);
    EXPECT_EQ(dynamic_cast<MockCamera*>(backend.get()) != nullptr, !c.wantReal);
    EXPECT_EQ(probes, c.wantProbes);
    EXPECT_TRUE(log.contains(c.wantLine)) << ::testing::PrintToString(log.lines());
  }
  fake::clearRegistry();
}

}  // namespace
}  // namespace qzbridge::test
