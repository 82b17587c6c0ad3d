// The frame-grabber camera object over the simulated board: board binding,
// start-up and its failures, camera initialisation, board events, the
// operation frame and the status operations.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/testmodelqz.h"
#include "platform/ini.h"
#include "platform/message_queue.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using fgtest::CTestModelQZ;

namespace {

struct Report {
  int id;
  uint64_t wParam;
  int64_t lParam;
  int error;
  uint32_t thread;
  tagCAM_LNK_STATUS receive, send;
};

class Recorder {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    auto* self = static_cast<Recorder*>(user);
    auto* camera = static_cast<CCameraQZ*>(static_cast<CCameraCore*>(handle));
    Report r{id, wParam, lParam, error, platform::currentThreadId(), camera->LnkReceiveStatus(),
             camera->LnkSendStatus()};
    if (self->onReport) self->onReport(camera, r);
    std::lock_guard l(self->lock_);
    self->reports_.push_back(r);
    self->wake_.notify_all();
  }
  // Waits for `count` reports in all; false after the time-out.
  bool waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return reports_.size() >= count; });
  }
  std::vector<Report> reports() {
    std::lock_guard l(lock_);
    return reports_;
  }
  std::function<void(CCameraQZ*, const Report&)> onReport;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> reports_;
};

class FrameGrabberCamera : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    useBoard("CCameraBoardQZSimulator:QZ610");
  }
  void TearDown() override {
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  // Sencor.ini of the camera and of the simulated board in one file.
  void useBoard(const std::string& name0, const std::string& more = "") {
    settings("[VirtualCamera]\nEnumMode=2\nName0=" + name0 + "\n" + more);
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  }
  std::string ini(const char* section, const char* key) {
    return platform::ini::getString(dir_ / "Sencor.ini", section, key, "<none>");
  }
  // A started camera with the recorder as its callback.
  std::unique_ptr<CTestModelQZ> started(fgtest::ModelOptions options = {}, Recorder* to = nullptr) {
    auto camera = std::make_unique<CTestModelQZ>(options);
    EXPECT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
    EXPECT_EQ(camera->RegisterCallback(&Recorder::Callback, to ? to : &recorder), 1);
    return camera;
  }
  std::unique_ptr<CTestModelQZ> initialised(Recorder* to = nullptr) {
    auto camera = started({}, to);
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(0)), 1);
    EXPECT_TRUE((to ? to : &recorder)->waitFor(1));
    EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
    return camera;
  }
  static std::pair<int, int> pairOf(CCameraQZ& camera) { return {camera.LastError(), camera.DetailError()}; }

  Recorder recorder;
};

TEST_F(FrameGrabberCamera, EmptySettingsChooseTheSimulatedQZ620AndWriteTheirChoice) {
  settings("[VirtualCamera]\nEnumMode=2\n");
  CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  CTestModelQZ camera;
  ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
  EXPECT_EQ(ini("VirtualCamera", "Name0"), "CCameraBoardQZSimulator:QZ620");
  EXPECT_EQ(ini("Simulator", "Board"), "QZ620");
  ASSERT_NE(camera.SimBoard(), nullptr);
  EXPECT_EQ(camera.Board()->GetVirtualLevel(), VIRTUAL_SIMULATOR);
  EXPECT_EQ(camera.Board()->ModelIndex(), BOARD_QZ620);
  EXPECT_EQ(camera.CurrentState(), ID_CAMSTT_CAMPOWEROFF);
  // Start-up memorised the live condition and loaded the default table of contrast mode 1.
  EXPECT_EQ(camera.LVCondition().width, 680);
  EXPECT_EQ(camera.log.all(), (std::vector<std::string>{"default table 1"}));
}

TEST_F(FrameGrabberCamera, OtherBoardClassNamesMakeTheEmulatedBoard) {
  useBoard("CCameraBoardQZEmulator:QZ610");
  CTestModelQZ camera;
  ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
  EXPECT_EQ(camera.Board()->GetVirtualLevel(), VIRTUAL_EMULATOR);
}

TEST_F(FrameGrabberCamera, FailedStartUpLeavesNoBoardNoPartsAndNoThreads) {
  struct Case {
    const char* name;
    fgtest::ModelOptions options;
    int error, detail;
  };
  const Case cases[] = {
      {"common parts", {true, false, false, kCAM_NO_ERROR}, 5, 1004},
      {"parts", {false, true, false, kCAM_NO_ERROR}, 5, 1004},
      {"look-up buffers", {false, false, false, static_cast<tagCAM_ERROR>(187)}, 187, 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestModelQZ camera(c.options);
    EXPECT_EQ(camera.InitializeCamera(0, nullptr, 0), 0);
    EXPECT_EQ(pairOf(camera), std::make_pair(c.error, c.detail));
    EXPECT_EQ(camera.Board(), nullptr);
    EXPECT_FALSE(camera.HasParts());
    EXPECT_EQ(camera.WaitEventsThreadId(), 0u);
    EXPECT_EQ(camera.IndirectCallThreadId(), 0u);
  }
}

TEST_F(FrameGrabberCamera, InitCameraChecksItsModeCallbackAndParameterFirst) {
  auto camera = std::make_unique<CTestModelQZ>();
  ASSERT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
  EXPECT_EQ(camera->InitCamera(1, nullptr), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(7, 1000));
  EXPECT_EQ(camera->InitCamera(0, nullptr), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(18, 1000));
  ASSERT_EQ(camera->RegisterCallback(&Recorder::Callback, &recorder), 1);
  EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(2)), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(2, 1000));
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAMPOWEROFF);
}

TEST_F(FrameGrabberCamera, InitCameraReachesIdleAndReportsOnTheIndirectCallThread) {
  auto camera = started();
  ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(0)), 1);
  ASSERT_TRUE(recorder.waitFor(1));
  const auto r = recorder.reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, kCAM_INITCAMERAEX);
  EXPECT_EQ(r[0].error, 0);
  EXPECT_EQ(r[0].thread, camera->IndirectCallThreadId());
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  // The end of the initialisation applied the exposure defaults and read the card's version.
  EXPECT_EQ(camera->log.all().at(1), "exposure defaults");
  EXPECT_EQ(camera->HWRevision(), 1);
  tagCAM_POWER_STATE power = kCAM_POWER_OFF;
  EXPECT_EQ(camera->GetPowerState(1, &power), 1);
  EXPECT_EQ(power, kCAM_POWER_ON);
  // A second start-up message while idle is dropped.
  EXPECT_EQ(camera->CameraBoardCallback(CAM_INIT_COMPLETE, 0, 0, nullptr, camera.get(), camera.get()), MAL_OK);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(recorder.reports().size(), 1u);
  EXPECT_EQ(camera->CameraBoardCallback(static_cast<tagMAL_MESSAGE>(26), 0, 0, nullptr, nullptr, nullptr),
            MAL_ERR_FAILED);
  // A read-data message outside live view and capture changes nothing.
  EXPECT_EQ(camera->CameraBoardCallback(MM_READDATA_COMPLETE, 0, 0, nullptr, nullptr, nullptr), MAL_OK);
}

TEST_F(FrameGrabberCamera, FailingExposureDefaultsStillEndInIdleWithTheirError) {
  auto camera = started({false, false, true, kCAM_NO_ERROR});
  ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(0)), 1);
  ASSERT_TRUE(recorder.waitFor(1));
  EXPECT_EQ(recorder.reports()[0].error, 29);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
}

TEST_F(FrameGrabberCamera, InitCompletionAndTimeOutReportExactlyOnce) {
  for (uint32_t timeout : {1u, 2u, 5u, 20u}) {
    SCOPED_TRACE(timeout);
    Recorder local;
    auto camera = std::make_unique<CTestModelQZ>();
    ASSERT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
    camera->RegisterCallback(&Recorder::Callback, &local);
    ASSERT_EQ(camera->SetTimeout(1, timeout), 1);
    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(0)), 1);
    ASSERT_TRUE(local.waitFor(1));
    std::this_thread::sleep_for(300ms);
    const auto r = local.reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].error == 0 || r[0].error == 19) << r[0].error;
    EXPECT_EQ(camera->CurrentState(), r[0].error == 0 ? ID_CAMSTT_IDLE : ID_CAMSTT_CAMNONINIT);
  }
}

TEST_F(FrameGrabberCamera, CameraErrorOfTheLinkMarksBothDirectionsBeforeTheReport) {
  auto camera = initialised();
  const uint16_t errorRegister = boardlayer::paramRow(1).readCode;
  camera->SimBoard()->SetRegister(errorRegister, {89, 0});  // the head's link error code
  EXPECT_EQ(camera->CameraBoardCallback(CAM_ERROR_HAPPEN, 0, 0, nullptr, camera.get(), camera.get()), MAL_OK);
  ASSERT_TRUE(recorder.waitFor(2));
  const Report r = recorder.reports()[1];
  EXPECT_EQ(r.id, kCAM_ERROREX);
  EXPECT_EQ(r.error, 162);
  EXPECT_EQ(r.receive, kCAM_LNK_ERROR);
  EXPECT_EQ(r.send, kCAM_LNK_ERROR);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);

  // The light-path shutter error goes to the model first.
  camera->SimBoard()->SetRegister(errorRegister, {48, 0});
  camera->CameraBoardCallback(CAM_ERROR_HAPPEN, 0, 0, nullptr, camera.get(), camera.get());
  ASSERT_TRUE(recorder.waitFor(3));
  EXPECT_EQ(recorder.reports()[2].error, 123);
  EXPECT_EQ(camera->log.all().back(), "light path error");
}

TEST_F(FrameGrabberCamera, ErrorOperationsFollowTheFrame) {
  auto camera = started();
  EXPECT_EQ(camera->SetLastError(1, static_cast<tagCAM_ERROR>(226), nullptr), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(16, 1000));
  EXPECT_EQ(camera->SetLastError(1, static_cast<tagCAM_ERROR>(10002), nullptr), 1);
  tagCAM_ERROR out = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  EXPECT_EQ(camera->GetLastError(1, &out), 1);
  EXPECT_EQ(out, 10002);
  EXPECT_EQ(camera->GetLastError(0, &out), 0);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(camera->GetDetailError(1, &out, &detail), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(detail, 1000);
}

TEST_F(FrameGrabberCamera, ApplicationReportsCarryTheirOwnLParam) {
  auto camera = std::make_unique<CTestModelQZ>();
  ASSERT_EQ(camera->InitializeCamera(0, nullptr, 0), 1);
  EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(3), 0, 0, kCAM_NO_ERROR), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(18, 1000));
  ASSERT_EQ(camera->RegisterCallback(&Recorder::Callback, &recorder), 1);
  EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(22), 0, 0, kCAM_NO_ERROR), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(15, 1000));
  EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(3), 0, 0, static_cast<tagCAM_ERROR>(300)), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(16, 1000));
  EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(21), 5, 111, kCAM_NO_ERROR), 1);
  EXPECT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(20), 6, 222, kCAM_NO_ERROR), 1);
  ASSERT_TRUE(recorder.waitFor(2));
  const auto r = recorder.reports();
  EXPECT_EQ(r[0].id, 21);
  EXPECT_EQ(r[0].lParam, 111);
  EXPECT_EQ(r[1].wParam, 6u);
  EXPECT_EQ(r[1].lParam, 222);
}

TEST_F(FrameGrabberCamera, RecorderEventsReachTheApplicationWithTheirChannel) {
  auto camera = started();
  const auto self = reinterpret_cast<intptr_t>(camera.get());
  CTestModelQZ::SitCallback(3, 2, self);   // a recorder code: event 8 with code - 1
  CTestModelQZ::SitCallback(-1, 2, self);  // the end of the recording: event 9
  ASSERT_TRUE(recorder.waitFor(2));
  const auto r = recorder.reports();
  EXPECT_EQ(r[0].id, 8);
  EXPECT_EQ(r[0].wParam, 2u);
  EXPECT_EQ(r[0].lParam, 2);
  EXPECT_EQ(r[1].id, 9);
}

TEST_F(FrameGrabberCamera, ACallbackMayCallBackButNotDeleteItsOwnCamera) {
  auto camera = started();
  std::atomic<int> deleteResult{-1}, timeoutResult{-1};
  recorder.onReport = [&](CCameraQZ* c, const Report&) {
    deleteResult = c->DeleteCamera(1);
    timeoutResult = c->SetTimeout(1, 0);
  };
  ASSERT_EQ(camera->OnRegisteredCallback(static_cast<tagCAM_CALLBACK_ID>(4), 0, 0, kCAM_NO_ERROR), 1);
  ASSERT_TRUE(recorder.waitFor(1));
  EXPECT_EQ(deleteResult, 0);
  EXPECT_EQ(timeoutResult, 1);
  recorder.onReport = nullptr;
  EXPECT_EQ(camera->DeleteCamera(1), 1);
  EXPECT_EQ(camera->Board(), nullptr);
  EXPECT_EQ(camera->WaitEventsThreadId(), 0u);
}

TEST_F(FrameGrabberCamera, TimeoutReachesBothBalancers) {
  auto camera = started();
  ASSERT_EQ(camera->SetTimeout(1, 250), 1);
  uint32_t out = 0;
  EXPECT_EQ(camera->GetTimeout(1, &out), 1);
  EXPECT_EQ(out, 250u);
  const auto calls = camera->log.all();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "white timeout 250"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "black timeout 250"), calls.end());
}

TEST_F(FrameGrabberCamera, TargetTemperatureIsALowByteInTwosComplement) {
  auto camera = initialised();
  auto* sim = camera->SimBoard();
  const uint16_t reg = boardlayer::writeRegisterOf(boardlayer::paramRow(99));
  EXPECT_EQ(camera->SetCCDTargetTemperature(1, 16), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(141, 1000));
  ASSERT_EQ(camera->SetCCDTargetTemperature(1, -15), 1);
  EXPECT_EQ(sim->RegisterU16(reg), 0xF1);
  int32_t t = 0;
  // The board reads parameter 99 back from its read register.
  sim->SetRegister(boardlayer::paramRow(99).readCode, {0xF1, 0});
  ASSERT_EQ(camera->GetCCDTargetTemperature(1, &t), 1);
  EXPECT_EQ(t, -15);
  sim->SetRegister(boardlayer::paramRow(99).readCode, {0x0F, 0});
  ASSERT_EQ(camera->GetCCDTargetTemperature(1, &t), 1);
  EXPECT_EQ(t, 15);
}

TEST_F(FrameGrabberCamera, SerialNumberAndVersions) {
  CTestModelQZ bare;
  char text[64] = {};
  ASSERT_EQ(bare.GetSerialNumber(1, kCAM_IFCARD, text), 1);
  EXPECT_STREQ(text, "STUB");
  EXPECT_EQ(bare.GetSerialNumber(1, kCAM_CAMERA_HEAD, text), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(134, 1000));
  EXPECT_EQ(bare.GetSerialNumber(1, kCAM_IFCARD_ID, text), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(137, 1000));

  auto camera = started();
  ASSERT_EQ(camera->GetVersion(1, kCAM_IFCARD_FPGA_DIP2, text), 1);
  EXPECT_STREQ(text, "V01.04.01");
  ASSERT_EQ(camera->GetVersion(1, kCAM_IFCARD_ID, text), 1);
  EXPECT_STREQ(text, "QZB610");
  EXPECT_EQ(camera->GetVersion(1, kCAM_CAMERA_HEAD, text), 0);  // powered off
  EXPECT_EQ(pairOf(*camera), std::make_pair(132, 1000));
  EXPECT_EQ(camera->GetVersion(1, kCAM_IFCARD_CISC_BOOT, text), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(137, 1000));

  ASSERT_EQ(camera->GetSerialNumber(1, kCAM_IFCARD, text), 1);
  EXPECT_STREQ(text, "1A12345");
  camera->SimBoard()->SetRegister(boardlayer::paramRow(7).readCode, {'A', 'B', 0x80, 'C', 'D', 'E', 'F', 'G'});
  ASSERT_EQ(camera->GetSerialNumber(1, kCAM_IFCARD, text), 1);
  EXPECT_STREQ(text, "AB");
}

TEST_F(FrameGrabberCamera, TemperatureWordsAreTwelveBitSixteenths) {
  struct Case {
    uint16_t raw;
    double degrees;
  };
  for (const Case c : {Case{0x1908, 25.5}, Case{0xFF0C, -0.25}, Case{0x8000, -128.0}, Case{0x7F0F, 127.9375},
                       Case{0x19F8, 25.5}}) {
    EXPECT_DOUBLE_EQ(CCameraQZ::ConvertCCDHwTempToAppTemp(c.raw), c.degrees) << std::hex << c.raw;
  }
  auto camera = initialised();
  camera->SimBoard()->SetRegister(boardlayer::paramRow(97).readCode, {0x0C, 0xFF});
  double t = 0;
  ASSERT_EQ(camera->GetCCDTemperature(1, &t), 1);
  EXPECT_DOUBLE_EQ(t, -0.25);
}

TEST_F(FrameGrabberCamera, PowerStateChecksAndWithoutABoard) {
  CTestModelQZ bare;
  EXPECT_EQ(bare.SetPowerState(0, kCAM_POWER_ON), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(7, 1000));
  EXPECT_EQ(bare.SetPowerState(1, static_cast<tagCAM_POWER_STATE>(2)), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(20, 1000));
  EXPECT_EQ(bare.SetPowerState(1, kCAM_POWER_OFF), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(21, 1000));
  // No board: success, nothing changed, outputs untouched.
  EXPECT_EQ(bare.SetPowerState(1, kCAM_POWER_ON), 1);
  EXPECT_EQ(bare.CurrentState(), ID_CAMSTT_CAMPOWEROFF);
  tagCAM_CONNECT_STATUS status = kCAM_NOT_CONNECTED_CAMERA;
  EXPECT_EQ(bare.GetCameraConnectionStatus(1, &status), 1);
  EXPECT_EQ(status, kCAM_CONNECTED_CAMERA);
  // The QZ610 family has no external trigger; the frame's own checks come first.
  EXPECT_EQ(bare.SetExternalTriggerState(1, kCAM_EXTERNAL_TRIGGER_STATE_AUTO), 0);
  EXPECT_EQ(pairOf(bare), std::make_pair(4, 1000));

  auto camera = initialised();
  EXPECT_EQ(camera->SetExternalTriggerCondition(1, 0, 0, 0.0, 0, 0, static_cast<tagCAM_EXT_TRG_LIVE_MODE>(2)), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(2, 1000));
  EXPECT_EQ(camera->GetExternalTriggerCondition(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(2, 1000));
  EXPECT_EQ(camera->SetExternalTriggerCondition(1, 0, 0, 0.0, 0, 0, static_cast<tagCAM_EXT_TRG_LIVE_MODE>(1)), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(10, 1000));

  ASSERT_EQ(camera->SetPowerState(1, kCAM_POWER_OFF), 1);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAMPOWEROFF);
  ASSERT_EQ(camera->SetPowerState(1, kCAM_POWER_ON), 1);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAMNONINIT);
}

TEST_F(FrameGrabberCamera, NameProbeFindsTheHeadAndLeavesNothingRunning) {
  useBoard("CCameraBoardQZSimulator:QZ620", "Name1=CCameraBoardQZSimulator:NONE\n");
  CTestModelQZ probe;
  char name[256] = {};
  ASSERT_EQ(probe.GetCameraName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "QZ620:1");
  EXPECT_EQ(probe.Board(), nullptr);
  EXPECT_EQ(probe.WaitEventsThreadId(), 0u);
  // A board index whose board has no head.
  EXPECT_EQ(probe.GetCameraName(1, name, sizeof name), 0);
  EXPECT_EQ(probe.Board(), nullptr);
  EXPECT_EQ(probe.WaitEventsThreadId(), 0u);
  EXPECT_EQ(probe.IndirectCallThreadId(), 0u);
}

TEST_F(FrameGrabberCamera, DeleteCameraPowersOffAndReleasesInOrder) {
  auto camera = initialised();
  auto* sim = camera->SimBoard();
  (void)sim;
  EXPECT_EQ(camera->DeleteCamera(0), 0);
  EXPECT_EQ(pairOf(*camera), std::make_pair(7, 1000));
  ASSERT_EQ(camera->DeleteCamera(1), 1);
  EXPECT_EQ(camera->Board(), nullptr);
  const auto calls = camera->log.all();
  const std::vector<std::string> tail(calls.end() - 5, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"delete exposure", "delete focus", "delete white", "delete black",
                                            "delete processer"}));
}

TEST_F(FrameGrabberCamera, DestroyingAStartedCameraWithoutDeleteStopsEverythingFirst) {
  for (int i = 0; i < 3; ++i) {
    Recorder local;
    auto camera = initialised(&local);
    // Board events keep arriving while the object goes.
    camera->CameraBoardCallback(CAM_EXT_TRIGGER, 0, 0, nullptr, camera.get(), camera.get());
    camera.reset();
  }
}

}  // namespace
