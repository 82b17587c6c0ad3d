// A frame-grabber camera whose head falls silent ([Simulator] Silent=1 of the
// simulated board, which it polls while it runs), for each model through the
// exported calls, over the simulated board counting what the camera asks its
// head: once the loss is known the head is asked nothing more and every call
// that needs it fails at once with the loss, reported once; a recording's
// close, a stop and a delete come back at once; a delete whose own exchange
// meets the silence still releases the camera; and no still is acknowledged
// that neither comes nor fails. A random-trigger capture on a lost head
// ends and leaves the camera deletable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz630.h"
#include "framegrabber/cameraqz640.h"
#include "framegrabber/cameraqz810.h"
#include "platform/ini.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Every exchange of the camera with its head, as the board sees them.
std::atomic<int> g_headExchanges{0};

class CountingBoard;
// The board of the camera made last, whose trigger input a test plays.
std::atomic<CountingBoard*> g_board{nullptr};

class CountingBoard final : public CCameraBoardQZSimulator {
 public:
  CountingBoard() { g_board = this; }
  ~CountingBoard() override {
    CountingBoard* self = this;
    g_board.compare_exchange_strong(self, nullptr);
  }
  // The head's trigger input: one exposure, which a silent head does not make.
  static bool Trigger() {
    CountingBoard* board = g_board;
    return board && board->CCameraBoardQZSimulator::InstructCamera(static_cast<tagE_INSID>(16)) == MAL_OK;
  }
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::InstructCamera(id);
  }
  tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length, uint16_t offset) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::SetCameraParam(address, data, length, offset);
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length, offset);
  }
  tagMALRESULT SetCameraParam(unsigned long address, uint16_t* data, long length) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::SetCameraParam(address, data, length);
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }
  tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length, uint16_t offset) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::GetCameraParam(address, data, length, offset);
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length, uint16_t offset) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::GetCameraParam(id, data, length, offset);
  }
  tagMALRESULT GetCameraParam(unsigned long address, uint16_t* data, long* length) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::GetCameraParam(address, data, length);
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::GetCameraParam(id, data, length);
  }
  tagMALRESULT GetCameraError(long* error) override {
    ++g_headExchanges;
    return CCameraBoardQZSimulator::GetCameraError(error);
  }
};

// The model as the factory makes it, over the counting board.
template <class Model>
class Counted final : public Model {
 public:
  using Model::Model;
  ~Counted() override { this->Exit(); }
  int CreateCameraBoard(int32_t device) override {
    // The simulator plays the head that the settings name for the device.
    char head[256] = {};
    this->ReadIniVirtualCameraHeadName(device, head, sizeof head);
    this->WriteIniVirtualCameraBoard(head);
    this->m_pCCameraDriver = new CountingBoard;
    return 1;
  }
};

template <class Model>
CameraConstructor countedModel() {
  return [](uint32_t size) {
    return std::unique_ptr<CCameraCore>(size ? new Counted<Model>(size) : new Counted<Model>());
  };
}

struct HeadModel {
  const char* name;
  CameraClass cameraClass;
  CameraConstructor make;
  const char* settings;  // of the simulator, beside the board's head
};
void PrintTo(const HeadModel& model, std::ostream* os) { *os << model.name; }

const HeadModel kModels[] = {
    {"QZ630", CameraClass::QZ630, countedModel<CCameraQZ630>(), "[Simulator]\nNoise=0\n"},
    {"QZ640", CameraClass::QZ640, countedModel<CCameraQZ640>(), "[Simulator]\nNoise=0\n"},
    {"QZ810", CameraClass::QZ810, countedModel<CCameraQZ810>(),
     "[Simulator]\nNoise=0\nBoard=QZ810\n[DEBUG]\nWaitTimeForCCDChange=200\n"},
};

struct Event {
  int id;
  int error;
  Clock::time_point at;
  uint64_t kind;
};

// The application: every callback noted; live view and a recording go on frame by frame.
class Events {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t kind, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Events*>(user);
    {
      std::lock_guard l(self->lock_);
      self->all_.push_back(Event{id, error, Clock::now(), kind});
    }
    self->wake_.notify_all();
    if (id == kCAM_1FRAMETRANSFEREX && error == kCAM_NO_ERROR && self->keepLive)
      CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, self->live.data());
    if (id == kCAM_REC_1FRAMERECORDEX && error == kCAM_NO_ERROR)
      CAM_REC_ContinueRecordEx(static_cast<CAM_HANDLE>(handle), 0, nullptr);
  }
  // The first event of that id (with that error, unless any) at or after `from`, waiting up to `limit`.
  std::optional<Event> waitFor(int id, Clock::time_point from = {}, std::chrono::milliseconds limit = 10s,
                               int error = -1) {
    std::unique_lock l(lock_);
    std::optional<Event> found;
    wake_.wait_for(l, limit, [&] {
      for (const Event& e : all_)
        if (e.id == id && e.at >= from && (error < 0 || e.error == error)) return (found = e).has_value();
      return false;
    });
    return found;
  }
  int count(int id, int error = -1) {
    std::lock_guard l(lock_);
    const auto matches = [&](const Event& e) { return e.id == id && (error < 0 || e.error == error); };
    return static_cast<int>(std::count_if(all_.begin(), all_.end(), matches));
  }
  void clear() {
    std::lock_guard l(lock_);
    all_.clear();
  }
  std::string describe() {
    std::lock_guard l(lock_);
    std::string text;
    for (const Event& e : all_) text += std::to_string(e.id) + "/" + std::to_string(e.error) + " ";
    return text;
  }
  std::vector<uint8_t> live = std::vector<uint8_t>(size_t{1600} * 1200 * 4);
  std::atomic<bool> keepLive{true};

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Event> all_;
};

int lastErrorOf(CAM_HANDLE h) {
  tagCAM_ERROR error{};
  CAM_GetLastErrorEx(h, 1, &error);
  return error;
}

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The camera of a model over the counting board, with `events` as its application.
class HeadLossFixture : public SdkTest {
 protected:
  virtual const HeadModel& Model() const = 0;
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    const HeadModel& m = Model();
    settings(std::string("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:") + m.name + "\n" + m.settings);
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    setCameraConstructor(m.cameraClass, m.make);
  }
  void TearDown() override {
    // A camera kept by a refused delete goes with the head back and whatever it ran stopped.
    if (camera && !deleted()) {
      silence(false);
      CAM_SIA_StopEx(camera, 1);
      CAM_LV_StopMovieEx(camera, 1);
      CAM_REC_StopRecordEx(camera, 0, 1, 0);
      deleted();
    }
    SdkTest::TearDown();
    setCameraConstructor(Model().cameraClass, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  // The camera created and initialised, with `events` as its application.
  void open() {
    const std::string id = std::string(Model().name) + ":1";
    camera = CAM_CreateCameraEx(id.c_str(), 1);
    ASSERT_NE(camera, nullptr) << pair();
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &Events::Callback, &events), 1);
    const auto at = Clock::now();
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1) << lastError();
    const auto init = events.waitFor(kCAM_INITCAMERAEX, at, 60s);
    ASSERT_TRUE(init);
    ASSERT_EQ(init->error, 0);
    // The shutter speed is the application's from now on.
    ASSERT_EQ(CAM_EXP_SetModeEx(camera, 1, kCAM_EXP_MANUAL), 1) << lastError();
  }
  // CAM_DeleteCameraEx; the handle is gone when it returned 1.
  bool deleted() {
    if (CAM_DeleteCameraEx(camera, 1) != 1) return false;
    camera = nullptr;
    return true;
  }
  void streamLive() {
    ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, events.live.data()), 1) << lastError();
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(events.waitFor(kCAM_1FRAMETRANSFEREX, Clock::now())) << n;
  }
  // From now on the head answers nothing; the board takes that in at its next poll.
  void silence(bool silent = true) {
    platform::ini::writeString(dir_ / "Sencor.ini", "Simulator", "Silent", silent ? "1" : "0");
    std::this_thread::sleep_for(500ms);
  }
  int lastError() { return lastErrorOf(camera); }
  // The head found silent by a setting: it fails with the loss, which is reported.
  void learnTheLoss() {
    tagCAM_RATIONAL speed{1, 100};
    EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera, 1, &speed), 0);
    EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
    ASSERT_TRUE(events.waitFor(kCAM_ERROREX, {}, 5s, kCAM_COM_TIMEOUT)) << events.describe();
  }
  // The loss reached the application, once.
  void expectLossReportedOnce() {
    ASSERT_TRUE(events.waitFor(kCAM_ERROREX, {}, 5s, kCAM_COM_TIMEOUT)) << events.describe();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.count(kCAM_ERROREX), 1) << events.describe();
  }
  // The camera deleted, and the next one of that name opens: none was kept.
  void expectDeletedAndReopened() {
    ASSERT_TRUE(deleted()) << "CAM_DeleteCameraEx kept the camera: " << lastError();
    silence(false);
    open();
  }

  CAM_HANDLE camera = nullptr;
  Events events;
};

class HeadLoss : public HeadLossFixture, public ::testing::WithParamInterface<HeadModel> {
 protected:
  const HeadModel& Model() const override { return GetParam(); }
};

struct Call {
  const char* name;
  std::function<int(CAM_HANDLE, Events&)> call;
};

// Calls that each ask the head something on every model.
const Call kCalls[] = {
    {"CAM_EXP_SetManualShutterSpeedEx",
     [](CAM_HANDLE h, Events&) {
       tagCAM_RATIONAL speed{1, 200};
       return CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed);
     }},
    {"CAM_IP_SetContrastModeEx",
     [](CAM_HANDLE h, Events&) { return CAM_IP_SetContrastModeEx(h, 1, kCAM_IP_CONTRAST_MODE_HIGH); }},
    {"CAM_GetCCDTemperatureEx",
     [](CAM_HANDLE h, Events&) {
       double t = 0;
       return CAM_GetCCDTemperatureEx(h, 1, &t);
     }},
    {"CAM_LV_StartMovieEx", [](CAM_HANDLE h, Events& e) { return CAM_LV_StartMovieEx(h, 0, e.live.data()); }},
    {"CAM_SIA_CaptureEx", [](CAM_HANDLE h, Events& e) { return CAM_SIA_CaptureEx(h, 0, e.live.data()); }},
};

// Live view runs when the head falls silent, and a setting finds it: every
// later call that needs the head fails at once with the loss and asks it
// nothing, the loss is reported once, and the camera is deleted at once.
TEST_P(HeadLoss, OnceTheLossIsKnownEveryCallFailsAtOnceWithItAndAsksTheHeadNothing) {
  open();
  if (HasFatalFailure()) return;
  streamLive();
  if (HasFatalFailure()) return;
  silence();
  learnTheLoss();
  if (HasFatalFailure()) return;
  // Live view ends with the loss.
  ASSERT_TRUE(events.waitFor(kCAM_1FRAMETRANSFEREX, {}, 5s, kCAM_COM_TIMEOUT)) << events.describe();
  const int asked = g_headExchanges;
  for (const Call& c : kCalls) {
    const auto at = Clock::now();
    EXPECT_EQ(c.call(camera, events), 0) << c.name;
    EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT) << c.name;
    // The board's own time-out is 2 s for each exchange.
    EXPECT_LT(msSince(at), 1000) << c.name;
  }
  EXPECT_EQ(g_headExchanges - asked, 0) << "the head was asked again";
  const auto deleteAt = Clock::now();
  EXPECT_TRUE(deleted()) << lastError();
  EXPECT_LT(msSince(deleteAt), 2000) << "CAM_DeleteCameraEx";
  EXPECT_EQ(g_headExchanges - asked, 0) << "the delete asked the head";
  EXPECT_EQ(events.count(kCAM_ERROREX), 1) << events.describe();
}

// Live view waits for the application's continue when the head falls silent,
// and a setting that pauses live view finds it: the continue is refused at
// once with the loss, and the stop and the delete come back at once.
TEST_P(HeadLoss, APausedLiveViewThatASettingFindsLostIsRefusedItsContinueAndStops) {
  open();
  if (HasFatalFailure()) return;
  events.keepLive = false;  // the first frame's report leaves live view paused
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, events.live.data()), 1) << lastError();
  ASSERT_TRUE(events.waitFor(kCAM_1FRAMETRANSFEREX));
  silence();
  EXPECT_EQ(CAM_IP_SetContrastModeEx(camera, 1, kCAM_IP_CONTRAST_MODE_HIGH), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  auto at = Clock::now();
  EXPECT_EQ(CAM_LV_ContinueMovieEx(camera, 0, events.live.data()), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  EXPECT_LT(msSince(at), 1000) << "CAM_LV_ContinueMovieEx";
  at = Clock::now();
  EXPECT_EQ(CAM_LV_StopMovieEx(camera, 1), 1) << lastError();
  EXPECT_LT(msSince(at), 2000) << "CAM_LV_StopMovieEx";
  at = Clock::now();
  EXPECT_TRUE(deleted()) << lastError();
  EXPECT_LT(msSince(at), 2000) << "CAM_DeleteCameraEx";
  EXPECT_EQ(events.count(kCAM_ERROREX), 1) << events.describe();
}

// A recording runs when the head falls silent, and a setting that pauses live
// view finds it: the setting, the recording's stop and the delete each come
// back within 2 s, and the recording's close (8, 9, 10) within 2 s of the stop.
TEST_P(HeadLoss, ARecordingEndsAndTheCameraDeletesAtOnceAfterASettingThatPausesLiveView) {
  open();
  if (HasFatalFailure()) return;
  std::string file = (dir_ / "silent.avi").string();
  ASSERT_EQ(CAM_REC_StartRecordEx(camera, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                  static_cast<tagCAM_REC_FORMAT>(0), nullptr),
            1)
      << lastError();
  for (int n = 0; n < 2; ++n) ASSERT_TRUE(events.waitFor(kCAM_REC_1FRAMERECORDEX, Clock::now())) << n;
  silence();
  const auto settingAt = Clock::now();
  EXPECT_EQ(CAM_IP_SetContrastModeEx(camera, 1, kCAM_IP_CONTRAST_MODE_HIGH), 0);
  EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
  EXPECT_LT(msSince(settingAt), 2000) << "CAM_IP_SetContrastModeEx";
  const auto stopAt = Clock::now();
  CAM_REC_StopRecordEx(camera, 0, 1, 0);
  EXPECT_LT(msSince(stopAt), 2000) << "CAM_REC_StopRecordEx";
  for (int id : {8, 9, 10}) {
    const auto e = events.waitFor(id, {}, 5s);
    ASSERT_TRUE(e) << id << ": " << events.describe();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(e->at - stopAt).count(), 2000) << id;
  }
  const auto deleteAt = Clock::now();
  EXPECT_TRUE(deleted()) << lastError();
  EXPECT_LT(msSince(deleteAt), 2000) << "CAM_DeleteCameraEx";
  EXPECT_EQ(events.count(kCAM_ERROREX), 1) << events.describe();
}

// The head falls silent and nothing has asked it since: the delete's own
// exchanges meet the silence, and the delete still releases the camera and
// reports the loss once; the next camera of that name opens.
struct Before {
  const char* name;
  std::function<void(CAM_HANDLE, Events&)> run;  // with the head still there
  std::function<void(CAM_HANDLE)> silent;        // with the head silent
};
const Before kBefore[] = {
    {"idle", [](CAM_HANDLE, Events&) {}, [](CAM_HANDLE) {}},
    {"a finished still",
     [](CAM_HANDLE h, Events& e) {
       ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, e.live.data()), 1);
       const auto done = e.waitFor(kCAM_SIA_CAPTUREEX, {}, 30s);
       ASSERT_TRUE(done) << e.describe();
       ASSERT_EQ(done->error, 0);
     },
     [](CAM_HANDLE) {}},
    {"a setting that never reached it", [](CAM_HANDLE, Events&) {},
     [](CAM_HANDLE h) {
       tagCAM_RATIONAL none{1, 0};
       EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &none), 0);
     }},
};

TEST_P(HeadLoss, ADeleteThatMeetsTheSilenceReleasesTheCameraAndReportsTheLossOnce) {
  for (const Before& before : kBefore) {
    SCOPED_TRACE(before.name);
    events.clear();
    open();
    if (HasFatalFailure()) return;
    before.run(camera, events);
    if (HasFatalFailure()) return;
    silence();
    before.silent(camera);
    const int reported = events.count(kCAM_ERROREX, kCAM_COM_TIMEOUT);
    expectDeletedAndReopened();
    if (HasFatalFailure()) return;
    EXPECT_EQ(events.count(kCAM_ERROREX, kCAM_COM_TIMEOUT) - reported, 1) << events.describe();
    EXPECT_TRUE(deleted()) << lastError();
  }
}

// A still asked for once the loss is known is refused at once with it; one
// asked for while the head is silent but not yet known lost ends with an
// error (refused, or reported): none is acknowledged and then left hanging.
TEST_P(HeadLoss, AStillOnALostHeadIsRefusedAndOneThatMeetsTheSilenceEndsWithAnError) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "the loss known" : "the head just silent");
    open();
    if (HasFatalFailure()) return;
    silence();
    if (known) learnTheLoss();
    if (HasFatalFailure()) return;
    const int asked = g_headExchanges;
    const auto at = Clock::now();
    const int accepted = CAM_SIA_CaptureEx(camera, 0, events.live.data());
    if (known) {
      EXPECT_EQ(accepted, 0);
      EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
      EXPECT_LT(msSince(at), 1000);
      EXPECT_EQ(g_headExchanges - asked, 0) << "the head was asked again";
    } else if (accepted == 0) {
      EXPECT_EQ(lastError(), kCAM_COM_TIMEOUT);
    } else {
      const auto end = events.waitFor(kCAM_SIA_CAPTUREEX, at, 10s);
      ASSERT_TRUE(end) << "the still was acknowledged and then nothing came: " << events.describe();
      EXPECT_EQ(end->error, kCAM_COM_TIMEOUT);
    }
    expectLossReportedOnce();
    expectDeletedAndReopened();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(deleted()) << lastError();
    events.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, HeadLoss, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<HeadModel>& info) { return std::string(info.param.name); });

// ---- random-trigger capture -----------------------------------------------------------------------

// One triggered frame, reported as such, into the capture's buffer.
void expectTriggeredFrame(Events& events) {
  const auto at = Clock::now();
  ASSERT_TRUE(CountingBoard::Trigger());
  const auto frame = events.waitFor(kCAM_SIA_CAPTUREEX, at, 10s);
  ASSERT_TRUE(frame) << events.describe();
  EXPECT_EQ(frame->kind, uint64_t{kCAM_SIA_RANDOM_TRIGGER});
  EXPECT_EQ(frame->error, 0);
}

// Where the head falls silent in a random-trigger capture, and which call finds it.
struct TriggerLoss {
  const char* name;
  bool known;                                    // the loss known before the capture's calls
  std::function<void(CAM_HANDLE, Events&)> run;  // with the head still there
  std::function<void(CAM_HANDLE, Events&)> lost;
  bool stop;  // the application stops the capture before it deletes the camera
};
void PrintTo(const TriggerLoss& loss, std::ostream* os) { *os << loss.name; }

// A call on the lost head: refused with the loss.
void expectRefusedWithTheLoss(int result, CAM_HANDLE h, const char* call) {
  EXPECT_EQ(result, 0) << call;
  EXPECT_EQ(lastErrorOf(h), kCAM_COM_TIMEOUT) << call;
}

void startCapture(CAM_HANDLE h, Events& e) {
  ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(h, 0, e.live.data()), 1) << lastErrorOf(h);
}
void startAndTakeAFrame(CAM_HANDLE h, Events& e) {
  startCapture(h, e);
  if (::testing::Test::HasFatalFailure()) return;
  expectTriggeredFrame(e);
}
void startRefused(CAM_HANDLE h, Events& e) {
  expectRefusedWithTheLoss(CAM_SIA_StartRandomTriggerCapture(h, 0, e.live.data()), h,
                           "CAM_SIA_StartRandomTriggerCapture");
}
void continueRefused(CAM_HANDLE h, Events& e) {
  expectRefusedWithTheLoss(CAM_SIA_ContinueRandomTriggerCapture(h, 0, e.live.data()), h,
                           "CAM_SIA_ContinueRandomTriggerCapture");
}

const TriggerLoss kTriggerLosses[] = {
    {"LostBeforeTheStart", true, [](CAM_HANDLE, Events&) {}, startRefused, false},
    {"FoundByTheStart", false, [](CAM_HANDLE, Events&) {}, startRefused, false},
    {"FoundByTheContinue", false, startAndTakeAFrame, continueRefused, true},
    {"FoundByTheContinueNoStop", false, startAndTakeAFrame, continueRefused, false},
    {"FoundByTheStop", false, startAndTakeAFrame, [](CAM_HANDLE, Events&) {}, true},
    // Whichever of the two comes first finds the loss; neither waits for the other long.
    {"FoundByAContinueWithAStopBeside", false, startAndTakeAFrame,
     [](CAM_HANDLE h, Events& e) {
       auto stop = std::async(std::launch::async, [h] { return CAM_SIA_StopRandomTriggerCapture(h, 1); });
       EXPECT_EQ(CAM_SIA_ContinueRandomTriggerCapture(h, 0, e.live.data()), 0);
       ASSERT_EQ(stop.wait_for(5s), std::future_status::ready) << "the stop beside the continue hung";
       EXPECT_EQ(stop.get(), 0);
     },
     false},
    {"FoundWhileWaitingForATrigger", false, startCapture,
     [](CAM_HANDLE h, Events& e) {
       int type = 0, polarity = 0;
       expectRefusedWithTheLoss(CAM_GetRandomTriggerCondition(h, 1, &type, &polarity), h,
                                "CAM_GetRandomTriggerCondition");
       // The capture ends with the loss, as a frame of it would be reported.
       const auto end = e.waitFor(kCAM_SIA_CAPTUREEX, {}, 5s, kCAM_COM_TIMEOUT);
       ASSERT_TRUE(end) << e.describe();
       EXPECT_EQ(end->kind, uint64_t{kCAM_SIA_RANDOM_TRIGGER});
     },
     true},
    // A pixel-shift still whose start meets the silence (its shift step first) is refused and ends at once.
    {"PixelShiftStillFoundByItsStart", false,
     [](CAM_HANDLE h, Events&) {
       // The model's pixel-shift still: the QZ640's two-by-two, or the QZ810's three-by-three.
       if (CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)) != 1) {
         ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1)
             << lastErrorOf(h);
       }
     },
     [](CAM_HANDLE h, Events& e) {
       std::vector<uint8_t> still(size_t{4080} * 3072 * 3);
       expectRefusedWithTheLoss(CAM_SIA_CaptureEx(h, 0, still.data()), h, "CAM_SIA_CaptureEx");
       std::this_thread::sleep_for(300ms);
       EXPECT_EQ(e.count(kCAM_SIA_CAPTUREEX), 0) << "a refused still reported: " << e.describe();
     },
     false},
};

class Cif3HeadLoss : public HeadLossFixture,
                              public ::testing::WithParamInterface<std::tuple<HeadModel, TriggerLoss>> {
 protected:
  const HeadModel& Model() const override { return std::get<0>(GetParam()); }
};

// The head falls silent before, at or during a random-trigger capture (or at
// a pixel-shift still's start): the call that meets it fails with the loss,
// the stop ends the capture, the delete releases the camera with the loss
// reported once and the head asked nothing more, and the next camera of that
// name opens, triggers and streams.
TEST_P(Cif3HeadLoss, ACaptureOnALostHeadEndsAndTheCameraDeletesAndReopens) {
  const TriggerLoss& loss = std::get<1>(GetParam());
  open();
  if (HasFatalFailure()) return;
  loss.run(camera, events);
  if (HasFatalFailure()) return;
  silence();
  if (loss.known) learnTheLoss();
  if (HasFatalFailure()) return;
  loss.lost(camera, events);
  if (HasFatalFailure()) return;
  if (loss.stop) {
    const auto at = Clock::now();
    expectRefusedWithTheLoss(CAM_SIA_StopRandomTriggerCapture(camera, 1), camera, "CAM_SIA_StopRandomTriggerCapture");
    // The head's own answer to the stop is all it waits for.
    EXPECT_LT(msSince(at), 3000) << "CAM_SIA_StopRandomTriggerCapture";
  }
  // Found by now: nothing more is asked of it.
  const int asked = g_headExchanges;
  const auto at = Clock::now();
  ASSERT_TRUE(deleted()) << "CAM_DeleteCameraEx kept the camera: " << lastError();
  EXPECT_LT(msSince(at), 2000) << "CAM_DeleteCameraEx";
  EXPECT_EQ(g_headExchanges - asked, 0) << "the head was asked again";
  EXPECT_EQ(events.count(kCAM_ERROREX), 1) << events.describe();
  EXPECT_EQ(events.count(kCAM_ERROREX, kCAM_COM_TIMEOUT), 1) << events.describe();

  // The next camera of that name.
  silence(false);
  events.clear();
  open();
  if (HasFatalFailure()) return;
  streamLive();
  if (HasFatalFailure()) return;
  ASSERT_EQ(CAM_LV_StopMovieEx(camera, 1), 1) << lastError();
  startAndTakeAFrame(camera, events);
  if (HasFatalFailure()) return;
  EXPECT_EQ(CAM_SIA_StopRandomTriggerCapture(camera, 1), 1) << lastError();
  EXPECT_TRUE(deleted()) << lastError();
  EXPECT_EQ(events.count(kCAM_ERROREX), 0) << events.describe();
}


// The CIF3 heads, which take random triggers.
INSTANTIATE_TEST_SUITE_P(Models, Cif3HeadLoss,
                         ::testing::Combine(::testing::Values(kModels[1], kModels[2]),
                                            ::testing::ValuesIn(kTriggerLosses)),
                         [](const ::testing::TestParamInfo<std::tuple<HeadModel, TriggerLoss>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
