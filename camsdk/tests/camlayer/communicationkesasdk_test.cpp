// The camera-layer link: binding the wrapper from beside the SDK library,
// enumeration, commands and request threads against a recording wrapper,
// and live frames through the real wrapper over the quvi stand-in's QZ430.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "camlayer/communicationkesasdk.h"
#include "kesafake/kesafake.h"
#include "oprel/own_folder.h"
#include "platform/message_queue.h"
#include "platform/module.h"
#include "quvi/quvi_standin.h"
#include "sdktest.h"

namespace {

using namespace std::chrono_literals;

class KesaLink : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    settings("[Log]\nOutputLog=1\n");
    libs_ = dir_ / "libs";
    std::filesystem::create_directories(libs_);
    CCommunicationKESASDK::SetLibraryFolderForTests(libs_);
    platform::createThreadQueue();
    link_ = std::make_unique<CCommunicationKESASDK>();
    link_->SetReceiveThreadID(platform::currentThreadId());
  }
  void TearDown() override {
    if (link_) {
      link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP);
      link_->DeleteCamera();
      link_->Finalize();
      link_.reset();
    }
    platform::closeThreadQueue();
    for (void* h : handles_) dlclose(h);
    CCommunicationKESASDK::SetLibraryFolderForTests({});
    SdkTest::TearDown();
  }
  static std::filesystem::path file() { return platform::moduleFileName("QZKESAAPI"); }
  // The "full" or "lacking" stand-in in the link's folder.
  void place(const char* kind) {
    std::filesystem::copy_file(platform::programFolder() / "kesafakes" / kind / file(), libs_ / file(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  bool loaded() {
    void* h = dlopen((libs_ / file()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  KesaFakeState& fake() {
    void* h = dlopen((libs_ / file()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return *reinterpret_cast<KesaFakeStateFn>(dlsym(h, "KesaFake_State"))();
  }
  // The link with the full stand-in loaded and a camera made.
  KesaFakeState& ready() {
    place("full");
    EXPECT_EQ(link_->Initialize(), kCAM_NO_ERROR);
    KesaFakeState& s = fake();
    s.Reset();
    EXPECT_EQ(link_->CreateCamera("QZ430:1", 4096), kCAM_NO_ERROR);
    return s;
  }
  // The next frame message, or none within the time.
  static std::optional<platform::ThreadMessage> next(std::chrono::milliseconds wait = 10s) {
    auto m = platform::getThreadMessage(wait);
    if (m) {
      EXPECT_EQ(m->message, WM_REQUEST_FRAME);
    }
    return m;
  }
  static RequestFrameBuffer* record(const platform::ThreadMessage& m) {
    return reinterpret_cast<RequestFrameBuffer*>(m.wParam);
  }
  bool traced(const std::string& text) {
    const auto t = traceTexts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

  std::filesystem::path libs_;
  std::vector<void*> handles_;
  std::unique_ptr<CCommunicationKESASDK> link_;
};

TEST_F(KesaLink, TheWrapperComesOnlyFromBesideTheLibraryAndWhole) {
  // Absent from the folder: refused, though a copy lies beside the program.
  EXPECT_EQ(link_->Initialize(), kCAM_WINAPI_ERROR);
  int32_t count = -1;
  EXPECT_EQ(link_->GetConnetedCameraCount(&count), kCAM_API_INTERNAL_ERROR);
  EXPECT_TRUE(traced("CCommunicationKESASDK::GetConnetedCameraCount End(Error:m_hLibrary == NULL).\n"));
  place("lacking");
  EXPECT_EQ(link_->Initialize(), kCAM_WINAPI_ERROR);
  EXPECT_FALSE(loaded());
  EXPECT_TRUE(traced("CCommunicationKESASDK::Initialize End(Error:8).\n"));
  place("full");
  ASSERT_EQ(link_->Initialize(), kCAM_NO_ERROR);
  EXPECT_TRUE(loaded());
  KesaFakeState& s = fake();  // held: the script outlives the unloading
  EXPECT_EQ(s.Count("InitializeSDK"), 1);
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  EXPECT_EQ(s.Count("TerminateSDK"), 1);
  s.results["InitializeSDK"] = 0;
  EXPECT_EQ(link_->Initialize(), kCAM_API_LIB_INITIALIZE_ERROR);
  int32_t none = 0;
  EXPECT_EQ(link_->GetConnetedCameraCount(&none), kCAM_API_INTERNAL_ERROR);
  s.results.clear();
  ASSERT_EQ(link_->Initialize(), kCAM_NO_ERROR);
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  logkit::startCapture();
  EXPECT_EQ(link_->Finalize(), kCAM_NO_ERROR);  // twice: only traced
  EXPECT_EQ(traceTexts(), (std::vector<std::string>{"CCommunicationKESASDK::Finalize Start.\n",
                                                     "CCommunicationKESASDK::Finalize End.\n"}));
}

TEST_F(KesaLink, EnumerationCountsFilledSlotsAndKeepsTheNames) {
  place("full");
  ASSERT_EQ(link_->Initialize(), kCAM_NO_ERROR);
  KesaFakeState& s = fake();
  s.names[0] = "QZ430:1";
  s.names[2] = "QZ460:1";
  int32_t count = 0;
  ASSERT_EQ(link_->GetConnetedCameraCount(&count), kCAM_NO_ERROR);
  EXPECT_EQ(count, 2);
  s.names.assign(10, {});
  char name[128] = {};
  int32_t next = 0;
  ASSERT_EQ(link_->GetConnetedCameraName(2, name, sizeof name, &next), kCAM_NO_ERROR);
  EXPECT_STREQ(name, "QZ460:1");
  EXPECT_EQ(next, 3);
  EXPECT_EQ(link_->GetConnetedCameraName(10, name, sizeof name, &next), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(link_->GetConnetedCameraName(-1, name, sizeof name, &next), kCAM_API_INVALID_PARAM);
  s.results["EnumCameraEx"] = 0;
  count = 7;
  ASSERT_EQ(link_->GetConnetedCameraCount(&count), kCAM_NO_ERROR);
  EXPECT_EQ(count, 0);
}

TEST_F(KesaLink, ForwardedCallsPassTheWrappersErrorAndLeaveOutputs) {
  place("full");
  ASSERT_EQ(link_->Initialize(), kCAM_NO_ERROR);
  KesaFakeState& s = fake();
  s.Reset();
  tagCAM_RATIONAL speed{7, 9};
  EXPECT_EQ(link_->GetExpShutterSpeed(&speed), kCAM_API_INTERNAL_ERROR);  // no camera yet
  EXPECT_EQ(s.Count("EXP_GetManualShutterSpeedEx"), 0);
  ASSERT_EQ(link_->CreateCamera("QZ430:1", 4096), kCAM_NO_ERROR);
  s.results["EXP_GetManualShutterSpeedEx"] = 0;
  s.errors["EXP_GetManualShutterSpeedEx"] = 4;
  EXPECT_EQ(link_->GetExpShutterSpeed(&speed), 4);
  EXPECT_EQ(speed.numerator, 7);
  EXPECT_EQ(speed.denominator, 9);
  // A success hands over what the wrapper wrote.
  s.results.clear();
  s.shutter = {3, 250};
  ASSERT_EQ(link_->GetExpShutterSpeed(&speed), kCAM_NO_ERROR);
  EXPECT_EQ(speed.numerator, 3);
  EXPECT_EQ(speed.denominator, 250);
  tagCAM_RECTANGLE_EX roi{};
  ASSERT_EQ(link_->GetLvRoi(&roi), kCAM_NO_ERROR);
  EXPECT_EQ(roi.right, 640);
  EXPECT_EQ(roi.bottom, 480);
  s.results["EXP_GetManualShutterSpeedEx"] = 0;
  // A failure while the wrapper's last error is 0 reads as success.
  s.lastError = 0;
  s.results["EXP_SetModeEx"] = 0;
  EXPECT_EQ(link_->SetExpModeEx(1), kCAM_NO_ERROR);
  s.results["GetLastErrorEx"] = 0;
  EXPECT_EQ(link_->SetExpModeEx(1), kCAM_API_INTERNAL_ERROR);
  s.results.clear();
  char version[256];
  std::memset(version, 0x11, sizeof version);
  ASSERT_EQ(link_->GetVersion(7, version), kCAM_NO_ERROR);
  EXPECT_STREQ(version, "version 7");
  EXPECT_EQ(version[200], 0);
  EXPECT_EQ(version[255], 'Z');
  ASSERT_EQ(link_->SetWbRGBGainEx(1.5, 2.25, 10.125), kCAM_NO_ERROR);
  EXPECT_TRUE(traced("CCommunicationKESASDK::SetWbRGBGainEx Start(R:   1.500 G:   2.250 B:  10.125).\n"));
  // Time-out 0 means none: handed over as -1 with live view, read back as 0.
  ASSERT_EQ(link_->SetTimeoutEx(0), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP), kCAM_NO_ERROR);
  EXPECT_EQ(s.timeout, -1);
  int32_t timeout = 5;
  ASSERT_EQ(link_->GetTimeoutEx(&timeout), kCAM_NO_ERROR);
  EXPECT_EQ(timeout, 0);
  EXPECT_EQ(link_->InstructCamera(42), kCAM_NO_ERROR);
  EXPECT_TRUE(traced("CCommunicationKESASDK::InstructCamera(CmdID:42) Start.\n"));
}

TEST_F(KesaLink, LiveCommandsAndTheRequestThread) {
  KesaFakeState& s = ready();
  s.capturesBeforeFailure = 3;
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);  // one thread only
  EXPECT_EQ(s.Count("LV_StartMovieEx"), 1);
  // Three frames, each record given back after use, then the failure.
  for (int expected = 1; expected <= 3; ++expected) {
    auto m = next();
    ASSERT_TRUE(m);
    ASSERT_NE(record(*m), nullptr);
    EXPECT_EQ(record(*m)->frameNumber, expected);
    EXPECT_EQ(record(*m)->info.width, 640);
    EXPECT_EQ(record(*m)->info.height, 480);
    EXPECT_EQ(record(*m)->focusValue, 1234);
    EXPECT_EQ(record(*m)->buffer[0], 0x5A);
    record(*m)->inUse = 0;
  }
  auto failure = next();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->wParam, 0u);
  EXPECT_EQ(failure->lParam, QZ430_COMMON_DEFINE::kRequestFailed);
  // Ended: a start does nothing until the stop.
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  EXPECT_EQ(s.Count("LV_StartMovieEx"), 1);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP), kCAM_NO_ERROR);
  s.capturesBeforeFailure = -1;
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  EXPECT_EQ(s.Count("LV_StartMovieEx"), 2);
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(record(*first)->frameNumber, 1);
  // Both records out: the thread waits for one instead of capturing.
  auto second = next();
  ASSERT_TRUE(second);
  EXPECT_FALSE(next(300ms));
  record(*first)->inUse = 0;
  auto third = next();
  ASSERT_TRUE(third);
  EXPECT_EQ(record(*third)->frameNumber, 3);
  // Pause: the wrapper's live view stops; a second pause asks nothing more.
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON), kCAM_NO_ERROR);
  EXPECT_EQ(s.Count("LV_StopMovieEx"), 3);  // after the failure, the stop and this pause
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF), kCAM_NO_ERROR);
  EXPECT_EQ(s.Count("LV_StartMovieEx"), 3);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP), kCAM_NO_ERROR);
  platform::removeThreadMessages(WM_REQUEST_FRAME);
}

// A call made while the live capture waits for the frame of a long exposure
// waits for that frame: only a capture late by more than its exposure and
// kNoFrameFor is given up.
TEST_F(KesaLink, ACallWaitsForTheFrameOfALongExposure) {
  KesaFakeState& s = ready();
  {
    std::lock_guard guard(s.lock);
    s.shutter = {1, 1};
    s.delays["CaptureEx"] = 1700;  // past kNoFrameFor alone
  }
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  while (s.Count("SetTimeoutEx") == 0) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);  // the first capture under way
  const auto since = std::chrono::steady_clock::now();
  EXPECT_EQ(link_->SetExpModeEx(0), kCAM_NO_ERROR);
  EXPECT_GE(std::chrono::steady_clock::now() - since, 1200ms) << "the call did not wait for the frame";
  EXPECT_EQ(s.Count("EXP_SetModeEx"), 1);
  EXPECT_EQ(s.Count("LV_StopMovieEx"), 0);
  auto frame = next();
  ASSERT_TRUE(frame);
  EXPECT_NE(record(*frame), nullptr) << frame->lParam;
  {
    std::lock_guard guard(s.lock);
    s.delays.clear();
  }
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP), kCAM_NO_ERROR);
  platform::removeThreadMessages(WM_REQUEST_FRAME);
}

TEST_F(KesaLink, StillCommandsCancelAndFullRecords) {
  EXPECT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), 97);
  EXPECT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_CANCEL), 97);
  KesaFakeState& s = ready();
  {
    std::lock_guard guard(s.lock);
    s.captureWaitsForStop = true;
  }
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), kCAM_NO_ERROR);
  while (s.Count("SetTimeoutEx") == 0) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_CANCEL), kCAM_NO_ERROR);
  auto canceled = next();
  ASSERT_TRUE(canceled);
  EXPECT_EQ(canceled->lParam, QZ430_COMMON_DEFINE::kRequestCanceled);
  {
    std::lock_guard guard(s.lock);
    s.captureWaitsForStop = false;
  }
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), kCAM_NO_ERROR);
  auto still = next();
  ASSERT_TRUE(still);
  ASSERT_NE(record(*still), nullptr);
  EXPECT_EQ(record(*still)->info.width, 320);
  EXPECT_EQ(record(*still)->info.height, 240);
  EXPECT_EQ(record(*still)->shutter.denominator, 100);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), kCAM_NO_ERROR);
  auto other = next();
  ASSERT_TRUE(other);
  // Both records out: a failure, and both are free again.
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), kCAM_NO_ERROR);
  auto full = next();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->lParam, QZ430_COMMON_DEFINE::kRequestFailed);
  EXPECT_EQ(record(*still)->inUse.load(), 0);
  EXPECT_EQ(record(*other)->inUse.load(), 0);
  // A time-out of the wrapper.
  s.results["CaptureEx"] = 0;
  s.errors["CaptureEx"] = 102;
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), kCAM_NO_ERROR);
  auto late = next();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->lParam, QZ430_COMMON_DEFINE::kRequestTimeout);
  ASSERT_EQ(link_->DeleteCamera(), kCAM_NO_ERROR);
  EXPECT_EQ(link_->DeleteCamera(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_SGL_START), 97);
}

TEST_F(KesaLink, LiveFramesThroughTheRealWrapper) {
  oprel::UseOwnFolder(dir_);
  auto quviLibrary = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
  ASSERT_NE(quviLibrary, nullptr);
  auto* quvi = reinterpret_cast<quvi::ControlFunction>(quviLibrary->symbol(quvi::kControlFunction))();
  quvi->Reset();
  quvi->AddCamera(quvi::SensorSetup(567));
  // The real wrapper with its plug-ins, where the build puts them all.
  CCommunicationKESASDK::SetLibraryFolderForTests(platform::programFolder());
  ASSERT_EQ(link_->Initialize(), kCAM_NO_ERROR);
  ASSERT_EQ(link_->CreateCamera("QZ430:1", 74'299'264), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InitCamera(), kCAM_NO_ERROR);
  const tagCAM_RECTANGLE_EX roi{0, 0, 1024, 768};
  ASSERT_EQ(link_->SetLvRoi(&roi), kCAM_NO_ERROR);
  ASSERT_EQ(link_->SetTimeoutEx(10000), kCAM_NO_ERROR);
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_START), kCAM_NO_ERROR);
  for (int expected = 1; expected <= 3; ++expected) {
    auto m = next(30s);
    ASSERT_TRUE(m);
    ASSERT_NE(record(*m), nullptr) << m->lParam;
    EXPECT_EQ(record(*m)->frameNumber, expected);
    EXPECT_EQ(record(*m)->info.width, 1024);
    EXPECT_EQ(record(*m)->info.height, 768);
    record(*m)->inUse = 0;
  }
  ASSERT_EQ(link_->InstructCamera(ID_QZ430_SDKCMD_LV_STOP), kCAM_NO_ERROR);
  platform::removeThreadMessages(WM_REQUEST_FRAME);
  ASSERT_EQ(link_->DeleteCamera(), kCAM_NO_ERROR);
  ASSERT_EQ(link_->Finalize(), kCAM_NO_ERROR);
  link_.reset();
  quvi->Reset();
}

}  // namespace
