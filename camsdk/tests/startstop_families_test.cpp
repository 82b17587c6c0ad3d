// Two callers start at once on the PCI QZ650, the USB-core QZ660 and the
// USB-direct QZ420, each over its simulator and through the exported
// functions: of the two, exactly one start answers 1 and makes what it
// promised into its own buffer (a live frame, a still, a trigger's still, a
// recorded frame); the refused caller frees its buffer at once, and nothing
// is ever written into it (the sanitizers see a write into freed memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pcicamera/qz650_fixture.h"
#include "usbcore/qz660test.h"
#include "usbdirect/qz420_fixture.h"

using namespace std::chrono_literals;

namespace {

enum class Family { QZ650, QZ660, QZ420 };
enum class Kind { LiveView, Still, RandomTrigger, Recording };

constexpr int kRecordingEnded = 9, kFileClosed = 10;
constexpr int32_t kIdle = 3;
constexpr uint8_t kFill = 0xA5;

const char* familyName(Family family) {
  switch (family) {
    case Family::QZ650: return "QZ650";
    case Family::QZ660: return "QZ660";
    case Family::QZ420: return "QZ420";
  }
  return "";
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::LiveView: return "LiveView";
    case Kind::Still: return "Still";
    case Kind::RandomTrigger: return "RandomTrigger";
    case Kind::Recording: return "Recording";
  }
  return "";
}

struct Row {
  Family family;
  Kind first, second;
  int rounds;
  // The USB-core recording starts from live view too: beside a live start it waits for that start
  // to end and takes the live view over, so both answer 1 and the recording records.
  bool takesOver = false;
};

// What the application was told, kept for the waits.
class Reports {
 public:
  struct Report {
    int id;
    uint64_t wParam;
    int error;
  };
  static void Entry(void*, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Reports*>(user);
    // Each recorded frame is handed back, so that a recording goes on.
    if (id == kCAM_REC_1FRAMERECORDEX) CAM_REC_ContinueRecordEx(self->camera, 0, nullptr);
    std::lock_guard lock(self->mutex_);
    self->reports_.push_back({id, wParam, error});
    self->cv_.notify_all();
  }
  std::size_t count(int id) {
    std::lock_guard lock(mutex_);
    return countLocked(id);
  }
  // The count-th report of that id (1-based), or none within the bound.
  bool waitFor(int id, std::size_t count, Report* report = nullptr, std::chrono::milliseconds most = 10s) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, most, [&] { return countLocked(id) >= count; })) return false;
    if (report != nullptr) {
      std::size_t seen = 0;
      for (const auto& r : reports_)
        if (r.id == id && ++seen == count) *report = r;
    }
    return true;
  }

  CAM_HANDLE camera = nullptr;

 private:
  std::size_t countLocked(int id) const {
    return static_cast<std::size_t>(std::count_if(reports_.begin(), reports_.end(), [&](const Report& r) { return r.id == id; }));
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
};

// One camera over its simulator: how it is opened, what its state is, how a trigger fires.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual void open(Reports& reports) = 0;
  virtual void close() = 0;
  virtual int32_t state() const = 0;
  virtual void fireTrigger() = 0;
  virtual std::size_t bufferBytes() const = 0;
  virtual uint32_t channel() const { return 1; }
  // The camera's frames held back (or let go again): a capture begun cannot end before the
  // other caller's start has answered.
  virtual void holdFrames(bool) {}
  CAM_HANDLE camera = nullptr;

 protected:
  // Created, the callback registered, started; false when the start-up failed.
  bool createAndInit(const char* name, Reports& reports, std::chrono::milliseconds startUp) {
    camera = CAM_CreateCameraEx(name, 1);
    if (camera == nullptr) return false;
    reports.camera = camera;
    if (CAM_RegisterCallbackEx(camera, &Reports::Entry, &reports) != 1) return false;
    if (CAM_InitCameraEx(camera, 0, nullptr) != 1) return false;
    Reports::Report init{};
    return reports.waitFor(kCAM_INITCAMERAEX, 1, &init, startUp) && init.error == 0;
  }
  void deleteCamera() {
    if (camera == nullptr) return;
    CAM_LV_StopMovieEx(camera, 1);
    CAM_DeleteCameraEx(camera, 1);
    camera = nullptr;
  }
};

class Qz650Rig : public Rig {
 public:
  void open(Reports& reports) override {
    control_ = KorvelStandin_Control();
    control_->Reset();
    // The trigger input fires only when the test fires it.
    korvel::BoardSetup board;
    board.triggerIntervalMs = 0;
    control_->PresentBoard(0, board);
    ASSERT_TRUE(createAndInit("QZ650:1", reports, qz650test::kStartUp));
  }
  void close() override {
    deleteCamera();
    if (control_ != nullptr) control_->Reset();
  }
  int32_t state() const override { return static_cast<CCameraQZ650*>(static_cast<CCameraCore*>(camera))->CurrentState(); }
  void fireTrigger() override { control_->FireTrigger(0); }
  std::size_t bufferBytes() const override { return std::size_t{1920} * 1200 * 4; }

 private:
  korvel::IKorvelControl* control_ = nullptr;
};

class Qz660Rig : public Rig {
 public:
  void open(Reports& reports) override {
    device_ = std::make_shared<coresim::UsbCoreDevice>(7);
    controls_ = coresim::playQz660(*device_, 7);
    door_ = coresim::installDevice(device_, 0x660001);
    ASSERT_TRUE(door_);
    ASSERT_TRUE(createAndInit("QZ660:1", reports, 20s));
  }
  void close() override {
    deleteCamera();
    door_.reset();
    platform::SharedMemory::remove(core::kSimDownStreamMemory);
  }
  int32_t state() const override { return dynamic_cast<CCameraQZDIO*>(static_cast<CCameraCore*>(camera))->GetState(); }
  void fireTrigger() override {
    device_->queueFrame(coresim::makeQz660Frame(640, 480, 3));
    device_->raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
  }
  std::size_t bufferBytes() const override { return std::size_t{4240} * 3018 * 3; }

 private:
  std::shared_ptr<coresim::UsbCoreDevice> device_;
  std::shared_ptr<coresim::Qz660Controls> controls_;
  std::shared_ptr<coresim::DeviceDoor> door_;
};

class Qz420Rig : public Rig, qz2usbtest::Qz2usbFolder {
 public:
  void open(Reports& reports) override {
    Install("[Camera0]\nModel=QZ420-CU\nVersion=ABCDEFGH\nBuild=7,8\n");
    qz2usb_set_frame_interval(0, 10000);
    ASSERT_TRUE(createAndInit("QZ420:1", reports, 20s));
  }
  void close() override {
    deleteCamera();
    Remove();
  }
  int32_t state() const override { return static_cast<CCameraQZ420*>(static_cast<CCameraCore*>(camera))->State(); }
  void fireTrigger() override {}
  std::size_t bufferBytes() const override { return std::size_t{1940} * 1456 * 4; }
  uint32_t channel() const override { return 0; }
  void holdFrames(bool on) override { qz2usb_stall(0, on ? 1 : 0); }
};

// A caller's own buffer, filled so that a frame written into it shows.
using Buffer = std::unique_ptr<uint8_t[]>;

class StartsAtOnce : public SdkTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[QZDIO]\nMonitorErrorInterval=0\n");
    switch (GetParam().family) {
      case Family::QZ650: rig_ = std::make_unique<Qz650Rig>(); break;
      case Family::QZ660: rig_ = std::make_unique<Qz660Rig>(); break;
      case Family::QZ420: rig_ = std::make_unique<Qz420Rig>(); break;
    }
    ASSERT_NO_FATAL_FAILURE(rig_->open(reports_));
    h_ = rig_->camera;
  }
  void TearDown() override {
    if (h_ != nullptr) settle();
    rig_->close();
    SdkTest::TearDown();
  }

  Buffer buffer() const {
    Buffer b(new uint8_t[rig_->bufferBytes()]);
    std::fill_n(b.get(), rig_->bufferBytes(), kFill);
    return b;
  }
  // Some of the first 64 KiB written: a frame came into it.
  static bool filled(const uint8_t* b) {
    return std::any_of(b, b + 65536, [](uint8_t v) { return v != kFill; });
  }
  std::string movie(int round, int caller) const {
    return (dir_ / ("starts-" + std::to_string(round) + "-" + std::to_string(caller) + ".avi")).string();
  }

  int start(Kind kind, uint8_t* into, const std::string& name) {
    switch (kind) {
      case Kind::LiveView: return CAM_LV_StartMovieEx(h_, 0, into);
      case Kind::Still: return CAM_SIA_CaptureEx(h_, 0, into);
      case Kind::RandomTrigger: return CAM_SIA_StartRandomTriggerCapture(h_, 0, into);
      case Kind::Recording: {
        std::string text = name;
        return CAM_REC_StartRecordEx(h_, 0, rig_->channel(), 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                     text.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr);
      }
    }
    return 0;
  }

  bool idleWithin(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (rig_->state() != kIdle) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  struct Counts {
    std::size_t live, stills, recorded, ended, closed;
  };
  Counts counts() {
    return {reports_.count(kCAM_1FRAMETRANSFEREX), reports_.count(kCAM_SIA_CAPTUREEX),
            reports_.count(kCAM_REC_1FRAMERECORDEX), reports_.count(kRecordingEnded), reports_.count(kFileClosed)};
  }

  // What the start that answered 1 promised, into its caller's buffer; then its stop, back to idle.
  void made(Kind kind, const uint8_t* into, const Counts& before) {
    Reports::Report report{};
    switch (kind) {
      case Kind::LiveView:
        ASSERT_TRUE(reports_.waitFor(kCAM_1FRAMETRANSFEREX, before.live + 1, &report)) << "no live frame";
        EXPECT_EQ(report.error, 0);
        EXPECT_TRUE(filled(into)) << "the live frame went elsewhere";
        EXPECT_EQ(CAM_LV_StopMovieEx(h_, 1), 1);
        break;
      case Kind::Still:
        ASSERT_TRUE(reports_.waitFor(kCAM_SIA_CAPTUREEX, before.stills + 1, &report)) << "no still";
        EXPECT_EQ(report.error, 0);
        EXPECT_EQ(report.wParam, 0u) << "a still";
        EXPECT_TRUE(filled(into)) << "the still went elsewhere";
        break;
      case Kind::RandomTrigger:
        rig_->fireTrigger();
        ASSERT_TRUE(reports_.waitFor(kCAM_SIA_CAPTUREEX, before.stills + 1, &report)) << "the trigger made no frame";
        EXPECT_EQ(report.error, 0);
        EXPECT_EQ(report.wParam, uint64_t{kCAM_SIA_RANDOM_TRIGGER});
        EXPECT_TRUE(filled(into)) << "the trigger's frame went elsewhere";
        EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(h_, 1), 1);
        break;
      case Kind::Recording:
        ASSERT_TRUE(reports_.waitFor(kCAM_REC_1FRAMERECORDEX, before.recorded + 2)) << "no frame recorded";
        EXPECT_EQ(CAM_REC_StopRecordEx(h_, 0, rig_->channel(), 0), 1);
        ASSERT_TRUE(reports_.waitFor(kRecordingEnded, before.ended + 1)) << "the recording's end";
        // The channel is free again once its file is closed.
        ASSERT_TRUE(reports_.waitFor(kFileClosed, before.closed + 1)) << "the recording's file";
        break;
    }
    EXPECT_TRUE(idleWithin(10s)) << "state " << rig_->state();
  }

  // Whatever runs is stopped, and the camera is idle again.
  void settle() {
    const std::size_t ended = reports_.count(kRecordingEnded), closed = reports_.count(kFileClosed);
    if (CAM_REC_StopRecordEx(h_, 0, rig_->channel(), 1) == 1) {
      reports_.waitFor(kRecordingEnded, ended + 1);
      reports_.waitFor(kFileClosed, closed + 1);
    }
    CAM_LV_StopMovieEx(h_, 1);
    CAM_SIA_StopRandomTriggerCapture(h_, 1);
    CAM_SIA_StopEx(h_, 1);
    idleWithin(10s);
  }

  std::unique_ptr<Rig> rig_;
  Reports reports_;
  CAM_HANDLE h_ = nullptr;
};

// Rounds of two starts at once, each caller with a buffer of its own: one
// answers 1 and what it started comes into its buffer; the other answers 0
// and frees its buffer before the camera could write into it.
TEST_P(StartsAtOnce, ExactlyOneAnswersOneAndMakesWhatItStartedIntoItsOwnBuffer) {
  const Row row = GetParam();
  const Kind kinds[2] = {row.first, row.second};
  for (int round = 0; round < row.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(rig_->state(), kIdle);
    Buffer buffers[2] = {buffer(), buffer()};
    const uint8_t* into[2] = {buffers[0].get(), buffers[1].get()};
    const Counts before = counts();
    int results[2] = {-1, -1};
    std::atomic<int> ready{0};
    auto caller = [&](int i) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      results[i] = start(kinds[i], buffers[i].get(), movie(round, i));
      // A refused caller is done with its buffer.
      if (results[i] != 1) buffers[i].reset();
    };
    rig_->holdFrames(true);
    std::thread other(caller, 1);
    caller(0);
    other.join();
    rig_->holdFrames(false);
    const int started = (results[0] == 1) + (results[1] == 1);
    if (started == 2 && row.takesOver) {
      EXPECT_NO_FATAL_FAILURE(made(row.second, into[1], before)) << "the live view taken over";
      settle();
      continue;
    }
    EXPECT_EQ(started, 1) << kindName(kinds[0]) << ": " << results[0] << ", " << kindName(kinds[1]) << ": "
                          << results[1];
    for (int i = 0; i < 2; ++i) {
      if (results[i] != 1) continue;
      EXPECT_NO_FATAL_FAILURE(made(kinds[i], into[i], before)) << "caller " << i << ", " << kindName(kinds[i]);
      if (started == 2 && kinds[0] == kinds[1]) {
        // One trigger or frame for two starts of one kind: it is only one caller's.
        EXPECT_TRUE(filled(into[1 - i])) << "caller " << 1 - i << " answered 1 and got nothing";
        break;
      }
    }
    settle();
  }
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (Family family : {Family::QZ650, Family::QZ660, Family::QZ420}) {
    const bool trigger = family != Family::QZ420;
    for (Kind kind : {Kind::LiveView, Kind::Still, Kind::RandomTrigger, Kind::Recording}) {
      if (kind == Kind::RandomTrigger && !trigger) continue;
      out.push_back({family, kind, kind, kind == Kind::RandomTrigger ? 10 : 4});
    }
    if (trigger) {
      out.push_back({family, Kind::Still, Kind::RandomTrigger, 6});
      out.push_back({family, Kind::RandomTrigger, Kind::LiveView, 6});
      out.push_back({family, Kind::RandomTrigger, Kind::Recording, 6});
    }
    out.push_back({family, Kind::Still, Kind::LiveView, 4});
    out.push_back({family, Kind::LiveView, Kind::Recording, 4, family == Family::QZ660});
    if (!trigger) out.push_back({family, Kind::Still, Kind::Recording, 4});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Families, StartsAtOnce, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           const Row& r = info.param;
                           std::string name = std::string(familyName(r.family)) + "_" + kindName(r.first);
                           if (r.second != r.first) name += std::string("_") + kindName(r.second);
                           return name;
                         });

}  // namespace
