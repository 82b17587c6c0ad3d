// The camera-layer camera's life through the exported functions: creation by
// the factory, the asynchronous start-up with its time-out, the general
// members, the permission table and deletion.
#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "oprel/band_threads.h"
#include "qz430test.h"

namespace qz430test {
namespace {

using Qz430Life = Qz430Test;

TEST_F(Qz430Life, TheFactoryMakesTheRealCameraUnlessTheSimulatorIsOn) {
  KesaFakeState& s = useFake();
  create();
  EXPECT_NE(camera(), nullptr);
  EXPECT_EQ(s.identifier, "QZ430:1");
  EXPECT_EQ(State(), 1);
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  settings("[QZ430]\nSimulator=1\n");
  CAM_HANDLE simulated = CAM_CreateCameraEx("QZ430:1", 1);
  ASSERT_NE(simulated, nullptr);
  EXPECT_EQ(dynamic_cast<CCameraQZ430*>(simulated), nullptr);
  EXPECT_EQ(CAM_DeleteCameraEx(simulated, 1), 1);
  // The object itself refuses to run over the simulator.
  CCameraQZ430 direct;
  EXPECT_EQ(direct.Initialize(), 0);
  tagCAM_ERROR e, d;
  ASSERT_EQ(direct.GetDetailError(1, &e, &d), 1);
  EXPECT_EQ(e, kCAM_API_INTERNAL_ERROR);
}

TEST_F(Qz430Life, IdentifiersInitializeTwiceAndTheEnumeration) {
  KesaFakeState& s = useFake();
  CCameraQZ430 probe;
  ASSERT_EQ(probe.Initialize(), 1);
  EXPECT_EQ(probe.Initialize(), 0);  // keeps the first link
  EXPECT_NE(probe.Link(), nullptr);
  tagCAM_ERROR e, d;
  probe.GetDetailError(1, &e, &d);
  EXPECT_EQ(sdkerror::Pair(e, d), Pair(6, 1000));
  ASSERT_EQ(probe.InitializeCamera(9, nullptr, 0), 1);
  EXPECT_EQ(s.identifier, "QZ430:10");
  s.names[0] = "QZ430:1";
  s.names[1] = "XY100:1";
  s.names[2] = "QZ460:1";
  EXPECT_EQ(probe.GetConnectCountMax(), 3);
  char name[16];
  EXPECT_EQ(probe.GetCameraName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "QZ430:1");
  probe.SetLastError(1, static_cast<tagCAM_ERROR>(77), nullptr);
  EXPECT_EQ(probe.GetCameraName(1, name, sizeof name), 0);
  probe.GetDetailError(1, &e, &d);
  EXPECT_EQ(e, 77);  // another model's name sets no error
  EXPECT_EQ(probe.GetCameraName(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "QZ460:1");
  EXPECT_EQ(probe.Finalize(), 1);
  EXPECT_EQ(probe.GetConnectCountMax(), 0);
}

TEST_F(Qz430Life, StartUpRefusals) {
  useFake();
  CCameraQZ430 unmade;
  ASSERT_EQ(unmade.Initialize(), 1);
  EXPECT_EQ(unmade.InitCamera(0, nullptr), 0);  // state 0
  tagCAM_ERROR e, d;
  unmade.GetDetailError(1, &e, &d);
  EXPECT_EQ(sdkerror::Pair(e, d), Pair(4, 1000));

  camera_ = CAM_CreateCameraEx("QZ430:1", 1);
  ASSERT_NE(camera_, nullptr);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(18, 1000));
  EXPECT_EQ(State(), 1);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, App::callback, &app_), 1);
  EXPECT_EQ(CAM_InitCameraEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));
  EXPECT_EQ(CAM_InitCameraEx(camera_, 2, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(State(), 3);
}

TEST_F(Qz430Life, AFailingParameterSetReportsFiveAndLeavesTheCameraCreated) {
  KesaFakeState& s = useFake();
  create();
  s.results["EXP_SetGain"] = 0;
  s.errors["EXP_SetGain"] = 44;
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(app_.last(kCAM_INITCAMERAEX).error, kCAM_API_LIB_INITIALIZE_ERROR);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(errorOf(), Pair(0, 1000));
  // Accepted again in state 1.
  s.results.clear();
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, 2));
  EXPECT_EQ(app_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);
}

TEST_F(Qz430Life, ATimeOutShorterThanTheParameterSetReportsOnceAndDeleteWaitsForTheThread) {
  KesaFakeState& s = useFake();
  create();
  // The parameter set outlasts the time-out by far.
  s.delays["EXP_SetGain"] = 800;
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 50), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(app_.last(kCAM_INITCAMERAEX).error, static_cast<tagCAM_ERROR>(19));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(errorOf(), Pair(0, 1000));
  // Deleting waits for the parameter thread, which still uses the camera; no second report follows.
  ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
  camera_ = nullptr;
  EXPECT_EQ(s.Count("IP_SetColorEx"), 1);  // the parameter set ran to its end
  EXPECT_EQ(app_.count(kCAM_INITCAMERAEX), 1u);
}

TEST_F(Qz430Life, WithoutATimeOutOnlyTheParameterThreadReports) {
  KesaFakeState& s = useFake();
  create();
  s.delays["EXP_SetGain"] = 300;
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(app_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);
  EXPECT_EQ(State(), 3);
}

TEST_F(Qz430Life, InitCamWaitTimeDelaysTheReport) {
  useFake();
  settings("[QZ430]\nInitCamWaitTime=500\n");
  create();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_GE(app_.last(kCAM_INITCAMERAEX).at - start, 500ms);
}

TEST_F(Qz430Life, GeneralMembersAndTheirRefusals) {
  KesaFakeState& s = useFake();
  open();
  char text[256] = {};
  // The fake names no cmosdrv module: another driver.
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
  EXPECT_STREQ(text, "2.1.1.1");
  EXPECT_EQ(camera()->DriverKind(), 2);
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(5), text), 1);
  EXPECT_STREQ(text, "version 5");
  EXPECT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(3), text), 0);
  EXPECT_EQ(errorOf(), Pair(137, 1000));
  EXPECT_EQ(CAM_GetVersionEx(camera_, 0, static_cast<tagCAM_DEVICE_ID>(0), text), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));

  EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(225), nullptr), 1);
  EXPECT_EQ(errorOf(), Pair(225, 1000));
  EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(226), nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));

  struct Case {
    int id;
    int error;
    int expected;  // 0: called
  };
  for (const Case& c : {Case{21, 0, 0}, Case{22, 0, 15}, Case{1, 225, 0}, Case{1, 10003, 0}, Case{1, 226, 16},
                        Case{1, 10004, 16}}) {
    const std::size_t before = app_.calls().size();
    const int r = CAM_OnRegisteredCallbackEx(camera_, static_cast<tagCAM_CALLBACK_ID>(c.id), 5, 6,
                                             static_cast<tagCAM_ERROR>(c.error));
    EXPECT_EQ(r, c.expected == 0 ? 1 : 0) << c.id << "/" << c.error;
    EXPECT_EQ(app_.calls().size(), before + (c.expected == 0 ? 1 : 0));
    if (c.expected != 0) {
      EXPECT_EQ(errorOf(), Pair(c.expected, 1000));
    }
  }

  const int before = s.Count("GetSerialNumberEx");
  EXPECT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(1), text), 0);
  EXPECT_EQ(errorOf(), Pair(137, 1000));
  EXPECT_EQ(s.Count("GetSerialNumberEx"), before);

  double temperature = 0;
  EXPECT_EQ(CAM_GetCCDTemperatureEx(camera_, 1, &temperature), 0);
  EXPECT_EQ(errorOf(), Pair(10, 1000));
  EXPECT_EQ(camera_->IsFatalError(), kCAM_NO_ERROR);

  // Timeout read back from the wrapper.
  s.timeout = 1234;
  uint32_t timeout = 0;
  ASSERT_EQ(CAM_GetTimeoutEx(camera_, 1, &timeout), 1);
  EXPECT_EQ(timeout, 1234u);
}

TEST_F(Qz430Life, CameraParametersPassThroughByType) {
  KesaFakeState& s = useFake();
  open();
  double gamma = 1.25;
  EXPECT_EQ(camera_->SetCameraParam(1, reinterpret_cast<uint16_t*>(&gamma), 8), 1);
  EXPECT_EQ(s.Count("IP_SetGamma"), 2);  // the start-up's and this one
  int32_t brightness = 3;
  EXPECT_EQ(camera_->SetCameraParam(2, reinterpret_cast<uint16_t*>(&brightness), 4, 0), 1);
  EXPECT_EQ(s.Count("IP_SetBrightness"), 1);
  EXPECT_EQ(camera_->SetCameraParam(6, reinterpret_cast<uint16_t*>(&gamma), 8), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
  s.results["IP_GetContrast"] = 0;
  s.errors["IP_GetContrast"] = 33;
  int32_t length = 8;
  EXPECT_EQ(camera_->GetCameraParam(5, reinterpret_cast<uint16_t*>(&gamma), &length), 0);
  EXPECT_EQ(errorOf(), Pair(33, 1000));
}

TEST_F(Qz430Life, ThePermissionTable) {
  useFake();
  EXPECT_EQ(kFuncEnableTable.size(), 106u);
  std::set<int32_t> numbers;
  for (const auto& row : kFuncEnableTable) EXPECT_TRUE(numbers.insert(row.function).second) << row.function;
  CCameraQZ430 camera;
  struct Case {
    int32_t function;
    std::set<int> allowed;
  };
  for (const Case& c : {Case{0, {1, 3, 9}}, Case{1, {0, 1, 3, 4, 5, 6}}, Case{2, {0, 1, 3, 4, 5, 6, 9}},
                        Case{3, {1, 3}}, Case{9, {1, 3, 4}}, Case{118, {3}}, Case{119, {4}}, Case{121, {3, 4, 5, 6}},
                        Case{126, {3}}, Case{135, {5}}, Case{142, {3, 4, 6}}, Case{129, {3, 4, 5}}, Case{158, {6}},
                        Case{60, {4}}, Case{160, {3, 4}}, Case{10, {}}}) {
    for (int state = 0; state <= 9; ++state)
      EXPECT_EQ(camera.CheckFuncEnable(c.function, state), c.allowed.count(state) ? 1 : 0)
          << c.function << " in " << state;
  }
  EXPECT_EQ(camera.CheckFuncEnable(0, 10), 0);
}

TEST_F(Qz430Life, DeleteIsRefusedInLiveViewAndAfterwardsTheCameraStartsAgain) {
  useFake();
  open();
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  ASSERT_EQ(camera_->DeleteCamera(1), 1);
  EXPECT_EQ(State(), 1);
  // The wrapper camera is gone: a new start-up has nothing to ask and says so.
  EXPECT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(6, 1000));
  EXPECT_EQ(State(), 1);
}

TEST_F(Qz430Life, DeleteFromInsideItsOwnCallbackIsRefused) {
  useFake();
  create();
  std::atomic<int> answer{-1};
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_INITCAMERAEX) answer = handle->DeleteCamera(1);
  };
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX));
  EXPECT_EQ(answer.load(), 0);
  app_.inside = nullptr;
}

TEST_F(Qz430Life, TheChainStartsWithTheDefaultParameterSet) {
  useChain();
  open();
  CCommunicationKESASDK& link = *camera()->Link();
  int32_t width = 0, height = 0, mode = -1, colour = -1;
  ASSERT_EQ(link.GetLvImageSizeEx(&width, &height), kCAM_NO_ERROR);
  EXPECT_EQ(width, 3088);
  EXPECT_EQ(height, 2076);
  ASSERT_EQ(link.GetExpModeEx(&mode), kCAM_NO_ERROR);
  EXPECT_EQ(mode, 9);
  double gain = 0, sharpness = 0, gamma = 0;
  ASSERT_EQ(link.GetExpGain(&gain), kCAM_NO_ERROR);
  EXPECT_DOUBLE_EQ(gain, 2.0);
  ASSERT_EQ(link.GetIpColorEx(&colour), kCAM_NO_ERROR);
  EXPECT_EQ(colour, 6);
  ASSERT_EQ(link.GetIpSharpness(&sharpness), kCAM_NO_ERROR);
  EXPECT_DOUBLE_EQ(sharpness, 5.0);
  ASSERT_EQ(link.GetIpGamma(&gamma), kCAM_NO_ERROR);
  EXPECT_DOUBLE_EQ(gamma, 1.0);  // colour 6's preset after the 0.6 of the contrast mode
  char text[256] = {};
  ASSERT_EQ(CAM_GetVersionEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
  EXPECT_STREQ(text, "1.1.1.1");
  EXPECT_EQ(camera()->DriverKind(), 1);
  ASSERT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), text), 1);
  char held[256] = {};
  ASSERT_EQ(link.GetSerialNumberEx(0, held), kCAM_NO_ERROR);
  EXPECT_STREQ(text, held);
  EXPECT_STRNE(text, "");
}


using Qz430Chain = Qz430ChainTest;

// Live view spreads each frame's development over the camera layer's own
// threads; a delete ends the layer, and none of its threads stays behind it,
// cycle after cycle.
TEST_P(Qz430Chain, NoThreadOfTheCameraLayerOutlivesADelete) {
  useChain(GetParam().sensor);
  for (int cycle = 1; cycle <= 2; ++cycle) {
    create(GetParam().name);
    if (HasFatalFailure()) return;
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    ASSERT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, static_cast<std::size_t>(cycle)));
    ASSERT_EQ(app_.last(kCAM_INITCAMERAEX).error, kCAM_NO_ERROR);
    ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 10000), 1);
    const tagCAM_RECTANGLE_EX part{400, 300, 911, 683};
    ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &part), 1) << errorOf();
    app_.continueLive = true;
    const std::size_t before = app_.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
    ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, before + 3, 30s)) << "cycle " << cycle;
    EXPECT_GT(oprel::BandThreads(), 0) << "cycle " << cycle << ": live view ran without the layer's threads";
    app_.continueLive = false;
    ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
    ASSERT_EQ(CAM_DeleteCameraEx(camera_, 1), 1);
    camera_ = nullptr;
    EXPECT_EQ(oprel::BandThreadsLeft(), 0) << "cycle " << cycle << ": threads of the camera layer outlived the delete";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Qz430Chain, kChainModels, chainModelName);

}  // namespace
}  // namespace qz430test
