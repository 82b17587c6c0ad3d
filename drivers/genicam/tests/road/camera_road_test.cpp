// The plug-in over the real camera API, the USB3 Vision producer and the
// kernel driver with simulated microscope cameras: bring-up of several
// models, the camera list and exports, information strings, camera files,
// the status LED, the connection state and exposure-end signals. What the
// driver writes is read from the simulated camera's request log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "crest_camera.h"
#include "exports.h"
#include "kit_camera.h"
#include "model_cameras.h"
#include "null_outputs.h"
#include "platform/debug_output.h"
#include "platform/events.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "platform/text_sink.h"
#include "road_fixture.h"
#include "signal_receiver.h"
#include "u3vsim.h"

namespace {

using namespace genicamroad;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

struct ModelCase {
  const char* profile;
  std::int32_t type;
  std::int32_t sensorWidth, sensorHeight;
  const char* pixelFormat;  // written at bring-up
  std::uint16_t pixelNm;
  bool led, events, longExposure;
  std::uint32_t modes;  // of the model's table, each measured on the camera
};

class BringUp : public Road, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(BringUp, EachModelComesUpInItsKnownState) {
  const ModelCase& c = GetParam();
  const int id = Plug(c.profile);
  auto camera = Make(c.type);
  ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
  EXPECT_TRUE(camera->IsConnected());
  std::uint16_t width = 0, height = 0;
  camera->GetSensorSizeImpl(&width, &height);
  EXPECT_EQ(width, c.sensorWidth);
  EXPECT_EQ(height, c.sensorHeight);
  camera->GetPixelSizeImpl(&width, &height);
  EXPECT_EQ(width, c.pixelNm);
  EXPECT_EQ(camera->HasStatusLED(), c.led);
  EXPECT_EQ(camera->GetSignalType(), c.events ? 2 : 0);
  EXPECT_NE(camera->GetTemperatureCtrl(), nullptr);
  const auto writes = Writes(id);
  EXPECT_TRUE(Contains(writes, std::string("PixelFormat=") + c.pixelFormat));
  EXPECT_TRUE(Contains(writes, "TriggerMode=Off"));
  EXPECT_TRUE(Contains(writes, "AcquisitionFrameRateTarget=100"));
  EXPECT_TRUE(Contains(writes, "GainSelector=AnalogAll"));
  // The whole sensor as the region before the modes are measured.
  EXPECT_TRUE(Contains(writes, "Width=" + std::to_string(c.sensorWidth)));
  EXPECT_TRUE(Contains(writes, "Height=" + std::to_string(c.sensorHeight)));
  EXPECT_EQ(Contains(writes, "UserSetSelector=LongExposure"), c.longExposure);
  EXPECT_EQ(camera->GetModeCount(), c.modes);
  EXPECT_EQ(camera->Uninitialize(), Ok);
  EXPECT_FALSE(camera->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Models, BringUp,
    ::testing::Values(ModelCase{"microscope=QZ430", kModelQZ430, 3088, 2076, "BayerRG10p", 2400, true, true, true, 5},
                      ModelCase{"microscope=KS-524M", kModelKS524M, 4104, 3006, "Mono12p", 3450, false, true, false, 2},
                      ModelCase{"microscope=KS-512C", kModelKS512C, 2448, 2048, "BayerRG12p", 3450, false, true, false, 1},
                      ModelCase{"microscope=RB250", kModelRB250, 2592, 1944, "BayerGR10p", 2200, false, false, false, 3},
                      ModelCase{"microscope=QZ460", kModelQZ460, 4108, 2174, "BayerRG10p", 2900, true, true, false, 6},
                      ModelCase{"microscope=QZ430M", kModelQZ430M, 3088, 2076, "Mono10p", 2400, true, true, true, 4},
                      ModelCase{"microscope=ZRM800-CAM-M", kModelZRM800, 3088, 2076, "Mono12p", 2400, true, true,
                                true, 5}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
      std::string name = std::string(info.param.profile).substr(11);
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST_F(Road, AQZ430TakesItsPackedFormatAndTheLongExposureRangeIsReadAndLeftAgain) {
  const int id = Plug("microscope=QZ430");
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  auto& hidden = camera->Hidden();
  ASSERT_EQ(hidden.bitDepthTable.size(), 3u);  // BayerRG8, 10p and 12p: the unpacked forms are not used
  EXPECT_EQ(hidden.bitDepthTable[1].entryName, "EnumEntry_PixelFormat_BayerRG10p");
  EXPECT_EQ(hidden.bitDepthTable[2].entryName, "EnumEntry_PixelFormat_BayerRG12p");
  const auto writes = Writes(id);
  const size_t longSet = IndexOf(writes, "UserSetSelector=LongExposure");
  ASSERT_LT(longSet, writes.size());
  EXPECT_LT(IndexOf(writes, "UserSetFeatureEnable=0"), longSet);  // the region stays when a user set loads
  EXPECT_EQ(writes[longSet + 1], "UserSetLoad");
  EXPECT_LT(IndexOf(writes, "UserSetSelector=Default", longSet), writes.size());
  EXPECT_LT(IndexOf(writes, "BlackLevel=6"), writes.size());
  EXPECT_LT(IndexOf(writes, "Gain=1.3"), writes.size());
  // The normal range ends at the switch time on the camera's grid; the long one starts there.
  const auto& us = camera->SharedProperties()->exposureLimitsUs;
  EXPECT_EQ(us.at({1, 1, 1, 0})[0], 10.0);
  EXPECT_EQ(us.at({1, 1, 1, 0})[1], 8000000.0);
  EXPECT_EQ(us.at({2, 2, 1, 1})[0], 8000000.0);
  EXPECT_EQ(us.at({1, 1, 2, 1})[1], 15000000.0);
  EXPECT_EQ(hidden.longExposureMode, 0);
  EXPECT_EQ(hidden.bufferPool.at(0).size(), 3088u * 2076u * 2u);
}

// Loading the long-exposure user set resets a QZ430M's binning and region
// (it cannot take the ROI out of its user sets): the driver writes them again.
// A QZ430 keeps them by itself.
TEST_F(Road, BinningAndRegionSurviveTheLongExposureSwitch) {
  for (const auto& [profile, type, rewrites] :
       {std::tuple{"microscope=QZ430M", kModelQZ430M, true}, std::tuple{"microscope=QZ430", kModelQZ430, false}}) {
    const int id = Plug(profile);
    auto camera = Make(type, 0);
    ASSERT_EQ(camera->Initialize(), Ok) << profile;
    auto& hidden = camera->Hidden();
    ASSERT_TRUE(camera->SetBinning(2));
    ASSERT_TRUE(camera->SetAOI(0, 100, 1000, 500));
    const size_t from = Writes(id).size();
    ASSERT_TRUE(hidden.SetExposureTime(9000000.0));  // past the normal range
    EXPECT_EQ(hidden.longExposureMode, 1);
    const auto writes = Writes(id);
    const std::vector<std::string> switched(writes.begin() + static_cast<std::ptrdiff_t>(from), writes.end());
    EXPECT_EQ(Contains(switched, "BinningHorizontal=2"), rewrites) << profile;
    EXPECT_EQ(switched.back(), "ExposureTime=9000000");
    std::int64_t value = 0;
    for (const auto& [feature, expected] : {std::pair{"BinningHorizontal", 2}, std::pair{"BinningVertical", 2},
                                            std::pair{"Width", 1000}, std::pair{"Height", 500}, std::pair{"OffsetY", 100}}) {
      hidden.GetIntegerValue(feature, &value);
      EXPECT_EQ(value, expected) << profile << " " << feature;
    }
    camera->Uninitialize();
  }
}

// The camera delivers frames of what the driver programmed.
TEST_F(Road, FramesHaveTheProgrammedRegionAndPackedFormat) {
  Plug("microscope=QZ430");
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  auto& hidden = camera->Hidden();
  ASSERT_TRUE(camera->SetBinning(1));
  ASSERT_TRUE(camera->SetSubsampling(1));
  ASSERT_TRUE(camera->SetAOI(0, 0, 640, 480));
  ASSERT_TRUE(camera->SetBitDepth(12));
  std::int64_t payload = 0;
  hidden.GetIntegerValue("PayloadSize", &payload);
  ASSERT_EQ(payload, 640 * 480 * 12 / 8);
  std::vector<std::vector<std::uint8_t>> memory(3, std::vector<std::uint8_t>(static_cast<size_t>(payload)));
  auto& stream = *hidden.dataStream;
  for (auto& block : memory) stream.QueueBuffer(stream.AnnounceBuffer(block.data(), block.size(), nullptr, {}));
  stream.StartAcquisition(vision::core::AcquisitionStartMode::Default, ~std::uint64_t{0});
  hidden.ExecuteCommand("AcquisitionStart", false);
  for (int frame = 0; frame < 5; ++frame) {
    auto buffer = stream.WaitForFinishedBuffer(vision::core::Timeout(5000));
    EXPECT_EQ(buffer->PixelFormat(), 0x010C0059u);  // BayerRG12p
    EXPECT_EQ(buffer->Width(), 640u);
    EXPECT_EQ(buffer->Height(), 480u);
    stream.QueueBuffer(buffer);
  }
  hidden.ExecuteCommand("AcquisitionStop", false);
  stream.StopAcquisition(vision::core::AcquisitionStopMode::Kill);
  stream.Flush(vision::core::DataStreamFlushMode::DiscardAll);
  for (const auto& buffer : stream.AnnouncedBuffers()) stream.RevokeBuffer(buffer);
}

TEST_F(Road, TheRB250sThroughputLimitFollowsItsSubsampling) {
  const int id = Plug("microscope=RB250");
  auto camera = Make(kModelRB250);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto writes = Writes(id);
  const size_t halved = IndexOf(writes, "DeviceLinkThroughputLimit=86000000");
  ASSERT_LT(halved, writes.size());
  EXPECT_LT(IndexOf(writes, "DecimationHorizontal=2"), halved);
  EXPECT_LT(IndexOf(writes, "DeviceLinkThroughputLimit=162000000", halved), writes.size());  // back at subsampling 1
  EXPECT_TRUE(camera->Hidden().mirrored);  // a GR pattern
  for (const auto& w : writes) EXPECT_NE(w.rfind("BlackLevel=", 0), 0u) << w;  // the RB250 keeps its own
}

TEST_F(Road, AServiceCameraIsRestartedInItsRuntimeFirmwareAndOpenedAgain) {
  const int id = Plug("microscope=QZ430;service=1");
  Update();
  ASSERT_EQ(vision::DeviceManager::Instance().Devices().size(), 1u);
  EXPECT_EQ(vision::DeviceManager::Instance().Devices()[0]->ModelName(), "TAVREN QZ430-Service");
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_TRUE(camera->IsConnected());
  const auto writes = Writes(id);
  const size_t reset = IndexOf(writes, "DeviceReset");
  ASSERT_LT(reset, writes.size());
  EXPECT_LT(IndexOf(writes, "BootOptions=Runtime"), reset);
  EXPECT_EQ(writes.at(reset + 1), "RESET");
  EXPECT_LT(IndexOf(writes, "PixelFormat=BayerRG10p", reset), writes.size());  // brought up after the restart
  ASSERT_EQ(vision::DeviceManager::Instance().Devices().size(), 1u);
  EXPECT_EQ(vision::DeviceManager::Instance().Devices()[0]->ModelName(), "TAVREN QZ430");
}

TEST_F(Road, AnotherModelInsideOrASlowLinkIsRefused) {
  Plug("microscope=QZ430;info=TAVREN QZ460");
  auto camera = Make(kModelQZ430);
  EXPECT_EQ(camera->Initialize(), 1u);
  EXPECT_FALSE(camera->IsConnected());
  // Closed again: the device opens for control once more.
  EXPECT_NE(vision::DeviceManager::Instance().Devices().at(0)->OpenDevice(vision::core::DeviceAccessType::Control),
            nullptr);
  Plug("microscope=QZ430M;link_speed=499999999");
  auto slow = Make(kModelQZ430M);
  EXPECT_EQ(slow->Initialize(), 30u);
  EXPECT_TRUE(slow->IsConnected());  // left open
  slow->ExitCamera();
  Plug("microscope=KS-524M;link_speed=500000000");
  EXPECT_EQ(Make(kModelKS524M)->Initialize(), Ok);
}

TEST_F(Road, AMarkedQZ430MOpensAsZRM800OnlyWhenTheSettingAcceptsIt) {
  Plug("microscope=QZ430M;user_data2=ZRM800Prototype");
  Plug("microscope=QZ430M;user_data2=ZRM800Prototype!");  // 16 bytes: no mark
  Settings("Accept_ZRM800-CAM-M_Prototype=1\n");
  auto zrm = Make(kModelZRM800);
  ASSERT_EQ(zrm->Initialize(), Ok) << DebuggerOutput();
  EXPECT_EQ(zrm->Hidden().manufacturerInfo, L"TAVREN QZ430M");
  EXPECT_EQ(Make(kModelZRM800, 1)->Initialize(), 1u);
  auto plain = Make(kModelQZ430M);
  ASSERT_EQ(plain->Initialize(), Ok);  // the other one
  EXPECT_EQ(plain->GetInfoStringImpl(2, nullptr), L"12345672");
  zrm->Uninitialize();
  Settings("Accept_ZRM800-CAM-M_Prototype=0\n");
  EXPECT_EQ(zrm->Initialize(), 1u);
  EXPECT_EQ(Make(kModelQZ430M, 0)->Initialize(), Ok);
}

TEST_F(Road, TheCameraListCountsByModelNumberAndIndexesOpenInListOrder) {
  Plug("microscope=QZ430");
  Plug("microscope=KS-524M");
  Plug("microscope=QZ430");
  Plug("microscope=QZ430;model=TAVREN QZ430 Digital Microscope Camera");
  EXPECT_EQ(VRNCrestGetCameraCount(8), 3);
  EXPECT_EQ(VRNCrestGetCameraCount(9), 0);
  EXPECT_EQ(VRNCrestGetCameraCount(0), 1);
  std::vector<std::shared_ptr<CVRN_CrestCamera>> opened;
  for (std::int32_t index = 0; index < 4; ++index) {
    opened.push_back(Make(kModelQZ430, index));
    EXPECT_EQ(opened.back()->Initialize(), index < 3 ? Ok : 1u) << index;
  }
  const std::wstring serials[] = {L"12345671", L"12345673", L"12345674"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(opened[i]->GetInfoStringImpl(2, nullptr), serials[i]) << i;
}

TEST_F(Road, TheFactoriesCamerasAnswerTheSerialExport) {
  Plug("microscope=KS-512C");
  std::shared_ptr<ICamera> camera;
  ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"KS-512C", 0, camera), Ok);
  ASSERT_EQ(camera->Initialize(), Ok);
  char buffer[16] = {};
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345671", buffer, 10), 0);  // no room for the NUL
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345671", buffer, 11), 1);
  EXPECT_STREQ(buffer, "AB12345671");
  int count = -1;
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, nullptr), 0);
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, &count), 1);
  EXPECT_EQ(camera->Uninitialize(), Ok);
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345671", buffer, 11), 0);
}

TEST_F(Road, InformationStringsComeFromTheCameraTheProducerAndTheCameraApi) {
  Plug("microscope=KS-524M;version=FW 3.1.4;temperature=41.25");
  auto camera = Make(kModelKS524M);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_FALSE(camera->GetInfoStringImpl(1, nullptr).empty());  // DriverVersionReg of the producer's system
  EXPECT_EQ(camera->GetInfoStringImpl(1, nullptr), camera->Hidden().driverVersion);
  EXPECT_EQ(camera->GetInfoStringImpl(2, nullptr), L"12345671");
  EXPECT_EQ(camera->GetInfoStringImpl(3, nullptr), L"41.25°C");
  EXPECT_EQ(camera->GetInfoStringImpl(5, nullptr), L"FW 3.1.4");
  EXPECT_EQ(camera->GetInfoStringImpl(6, nullptr), L"KS-524M");
  EXPECT_FALSE(camera->GetInfoStringImpl(7, nullptr).empty());  // the camera API's file version
  double degrees = 0;
  ASSERT_NE(camera->GetTemperatureCtrl(), nullptr);
  EXPECT_EQ(camera->GetTemperatureCtrl()->GetTemperature(0, &degrees), Ok);
  EXPECT_EQ(degrees, 41.25);
  EXPECT_EQ(camera->GetTemperatureCtrl()->GetTemperature(1, &degrees), NotSupported);
}

TEST_F(Road, UserDataFilesAreWrittenInChunksAndReadBack) {
  const int id = Plug("microscope=QZ460");
  auto camera = Make(kModelQZ460);
  ASSERT_EQ(camera->Initialize(), Ok);
  auto& hidden = camera->Hidden();
  std::vector<std::uint8_t> record(1300);  // three chunks of the camera's 512 bytes
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_TRUE(hidden.OpenCameraFile(1, false));
  ASSERT_TRUE(hidden.WriteCameraFile(32, 0, record));
  ASSERT_TRUE(hidden.WriteCameraFile(record.size() - 32, 32,
                                     std::vector<std::uint8_t>(record.begin() + 32, record.end())));
  ASSERT_TRUE(hidden.CloseCameraFile());
  std::vector<std::uint8_t> stored(2000);
  ASSERT_EQ(u3vsim_file(id, 1, stored.data(), stored.size()), record.size());
  stored.resize(record.size());
  EXPECT_EQ(stored, record);
  EXPECT_EQ(u3vsim_file(id, 2, nullptr, 0), 0u);  // UserData2 untouched

  ASSERT_TRUE(hidden.OpenCameraFile(1, true));
  std::int64_t size = 0;
  ASSERT_TRUE(hidden.GetFileSize(&size));
  EXPECT_EQ(size, 1300);
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(hidden.ReadCameraFile(size, 0, read));
  EXPECT_EQ(read, record);
  EXPECT_FALSE(hidden.WriteCameraFile(4, 0, {1, 2, 3, 4}));  // opened for reading
  ASSERT_TRUE(hidden.CloseCameraFile());
  EXPECT_TRUE(hidden.CloseCameraFile());  // nothing open
}

TEST_F(Road, TheStatusLedTakesEveryState) {
  const int id = Plug("microscope=ZRM800-CAM-M");
  auto camera = Make(kModelZRM800);
  ASSERT_EQ(camera->Initialize(), Ok);
  for (int state : {3, 2, 0, 1}) {
    ASSERT_TRUE(camera->SetStatusLED(state)) << state;
    int read = -1;
    ASSERT_TRUE(camera->GetStatusLED(&read));
    EXPECT_EQ(read, state);
  }
  const auto writes = Writes(id);
  EXPECT_LT(IndexOf(writes, "LEDTriggerSource=BlinkingFast"), IndexOf(writes, "LEDTriggerSource=BlinkingSlow"));
  EXPECT_FALSE(camera->SetStatusLED(4));
  EXPECT_TRUE(Logged("### SetStatusLED: "));
}

TEST_F(Road, WithTheLedDisabledEachModelComesUpInItsOwnLedState) {
  Settings("DisableLED=1\n");
  for (const auto& [profile, type, led] :
       {std::tuple{"microscope=ZRM800-CAM-M", kModelZRM800, "Off"}, std::tuple{"microscope=QZ430", kModelQZ430, "Off"},
        std::tuple{"microscope=QZ460", kModelQZ460, "CameraStatus"},
        std::tuple{"microscope=QZ430M", kModelQZ430M, "CameraStatus"}}) {
    const int id = Plug(profile);
    auto camera = MakeModel(type, 0);
    ASSERT_EQ(camera->Initialize(), Ok) << profile << DebuggerOutput();
    EXPECT_EQ(LastLed(id), led) << profile;
    const auto lamp = camera->GetStatusLampCtrl();
    EXPECT_EQ(lamp != nullptr, type == kModelQZ430M) << profile;
    if (lamp) {
      std::uint8_t state = 0;
      ASSERT_EQ(lamp->GetLampState(&state), Ok);
      EXPECT_EQ(state, 1);
      EXPECT_EQ(camera->LampState(), 1);
    }
    EXPECT_EQ(camera->Uninitialize(), Ok);
    Unplug(id, false);
    Update();
  }
}

TEST_F(Road, OnASlowLinkAModelShowsItOnItsLedAndIsClosed) {
  for (const auto& [profile, type, led] : {std::tuple{"microscope=ZRM800-CAM-M", kModelZRM800, "Off"},
                                           std::tuple{"microscope=QZ430M", kModelQZ430M, "BlinkingFast"}}) {
    const int id = Plug(std::string(profile) + ";link_speed=499999999");
    auto camera = MakeModel(type, 0);
    EXPECT_EQ(camera->Initialize(), 30u) << profile;
    EXPECT_EQ(LastLed(id), led) << profile;
    EXPECT_FALSE(camera->IsConnected()) << profile;
    EXPECT_EQ(camera->GetStatusLampCtrl(), nullptr) << profile;  // never came up
    // Closed again: the device opens for control once more.
    Update();
    ASSERT_EQ(vision::DeviceManager::Instance().Devices().size(), 1u);
    EXPECT_NE(vision::DeviceManager::Instance().Devices()[0]->OpenDevice(vision::core::DeviceAccessType::Control),
              nullptr)
        << profile;
    Unplug(id, false);
    Update();
  }
}

TEST_F(Road, TheQZ430MsLampSetsTheCameraLed) {
  const int id = Plug("microscope=QZ430M");
  auto camera = MakeModel(kModelQZ430M);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto lamp = camera->GetStatusLampCtrl();
  ASSERT_NE(lamp, nullptr);
  std::uint8_t state = 9;
  for (const auto& [set, led, read] : {std::tuple{3, "BlinkingFast", 1}, std::tuple{0, "Off", 0}}) {
    ASSERT_EQ(lamp->SetLampState(static_cast<std::uint8_t>(set)), Ok) << set;
    EXPECT_EQ(LastLed(id), led);
    ASSERT_EQ(lamp->GetLampState(&state), Ok);
    EXPECT_EQ(state, read) << set;
  }
  // Off survives the next bring-up of the same camera object.
  camera->Uninitialize();
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_EQ(LastLed(id), "Off");
  EXPECT_EQ(camera->GetStatusLampCtrl()->GetLampState(&state), Ok);
  EXPECT_EQ(state, 0);
}

TEST_F(Road, ALostCameraIsDisconnectedUntilItIsFoundAgain) {
  const int id = Plug("microscope=QZ430M");
  auto camera = Make(kModelQZ430M);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_TRUE(camera->IsConnected());
  Unplug(id, true);
  Update();
  EXPECT_FALSE(camera->IsConnected());
  // The same camera comes back (its serial number and GUID).
  PlugExactly("microscope=QZ430M;guid=GUIDR0000001;serial=AB12345671");
  Update();
  EXPECT_TRUE(camera->IsConnected());
}

TEST_F(Road, ExposureEndsOfTheCameraSignalTheOneReceiver) {
  const int id = Plug("microscope=QZ430");
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->GetSignalType(), 2);
  Receiver first(2), second(2), wrongType(1);
  EXPECT_EQ(camera->RegisterSignalReceiver(&wrongType), InvalidArgument);
  ASSERT_EQ(camera->RegisterSignalReceiver(&first), Ok);
  EXPECT_EQ(camera->RegisterSignalReceiver(&second), NotSupported);
  EXPECT_TRUE(Contains(Writes(id), "EventNotification=On"));
  auto& hidden = camera->Hidden();
  hidden.WriteTriggerMode(true);
  ASSERT_TRUE(hidden.SetExposureTime(2000.0));
  for (int exposure = 0; exposure < 3; ++exposure) {
    hidden.ExecuteCommand("TriggerSoftware", false);
    EXPECT_TRUE(first.event.wait(10s)) << exposure;
  }
  EXPECT_FALSE(second.event.wait(100ms));
  camera->UnregisterSignalReceiver(&first);
  EXPECT_EQ(Writes(id).back(), "EventNotification=Off");
  hidden.ExecuteCommand("TriggerSoftware", false);
  EXPECT_FALSE(first.event.wait(300ms));  // no receiver, no signal
  EXPECT_FALSE(Logged("### CEventWorker"));
}


// A mode change that keeps the old region (2 x 2 binning on the whole 3088 x 2076 sensor), through the
// kit's interfaces as the camera layer makes it: the settings are not valid and are refused before the
// camera is touched; the camera keeps its settings and takes the next valid ones, and streams them.
TEST_F(Road, AModeChangeKeepingTheOldRegionIsRefusedAndTheNextValidSettingsStream) {
  const int id = Plug("microscope=QZ430");
  std::shared_ptr<ICamera> camera;
  std::shared_ptr<ICameraSettings> first;
  ASSERT_NO_FATAL_FAILURE(fakecamera::OpenThroughTheKit(L"Tavren QZ430", camera, first));
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  first->GetRoi(&x, &y, &width, &height);
  ASSERT_EQ(width, 3088);
  ASSERT_EQ(height, 2076);
  std::uint32_t binnedIndex = camera->GetModeCount();
  for (std::uint32_t m = 0; m < camera->GetModeCount(); ++m) {
    std::uint16_t bx = 1, by = 1;
    camera->GetMode(static_cast<std::int32_t>(m))->GetBinning(&bx, &by);
    if (bx == 2 && by == 2) binnedIndex = m;
  }
  ASSERT_LT(binnedIndex, camera->GetModeCount());
  std::uint16_t binnedWidth = 0, binnedHeight = 0;
  camera->GetMode(static_cast<std::int32_t>(binnedIndex))->GetImageSize(&binnedWidth, &binnedHeight);
  ASSERT_EQ(binnedWidth, 1544);

  auto binned = first->Clone();
  EXPECT_EQ(binned->SetModeIndex(binnedIndex), SettingsInconsistent);
  EXPECT_FALSE(binned->IsValid());
  const size_t before = Writes(id).size();
  EXPECT_EQ(camera->SetSettings(binned), SettingsInconsistent);
  EXPECT_EQ(Writes(id).size(), before);  // nothing reached the camera
  std::shared_ptr<ICameraSettings> kept;
  ASSERT_EQ(camera->GetSettings(kept), Ok);
  EXPECT_EQ(kept->GetModeIndex(), first->GetModeIndex());

  // The region fitted to the mode: valid, applied and streamed.
  ASSERT_EQ(binned->SetRoi(0, 0, binnedWidth, binnedHeight), Ok);
  EXPECT_TRUE(binned->IsValid());
  ASSERT_EQ(camera->SetSettings(binned), Ok) << DebuggerOutput();
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint8_t> memory(std::size_t{binnedWidth} * binnedHeight * 2);
  CCamRawFrame frame;
  frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  frame.SetSize(binnedWidth, binnedHeight);
  for (int i = 0; i < 3; ++i) {
    frame.SetStatus(5);
    ASSERT_EQ(camera->AcquireRawFrame(&frame, 5'000'000'000), Ok) << i;
    EXPECT_EQ(frame.GetStatus(), 0);
  }
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  // And back to the whole sensor.
  ASSERT_EQ(camera->SetSettings(first), Ok);
  EXPECT_EQ(camera->Uninitialize(), Ok);
}

// The driver's own calls on a camera the host has closed (Uninitialize), as a call that raced the
// close makes them: settings, a start, a frame and a re-open all answer the closed answer without
// reaching the camera, which stays closed: a second object opens it, and the first opens again. An
// exposure-end receiver registered across the close is let go without harm and signals again.
TEST_F(Road, TheDriverTouchesNoCameraTheHostClosed) {
  for (const auto& [profile, type] : {std::pair{"microscope=QZ430", kModelQZ430}, {"microscope=RB250", kModelRB250}}) {
    SCOPED_TRACE(profile);
    const int id = Plug(profile);
    auto camera = MakeModel(type);
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    std::shared_ptr<ICameraSettings> s;
    ASSERT_EQ(camera->GetSettings(s), Ok);
    Receiver receiver(2);
    const bool signals = camera->GetSignalType() == 2;
    if (signals) {
      ASSERT_EQ(camera->RegisterSignalReceiver(&receiver), Ok);
    }
    ASSERT_EQ(camera->Uninitialize(), Ok);
    const std::string closed = Log(id);
    EXPECT_EQ(camera->ApplySettings(s, false), WrongState);
    EXPECT_EQ(camera->ApplySettings(s, true), WrongState);
    EXPECT_EQ(camera->StartCamera(), WrongState);
    EXPECT_FALSE(camera->Reopen());
    std::vector<std::uint16_t> pixels(640 * 480);
    CCamRawFrame frame;
    frame.SetData(reinterpret_cast<std::uint8_t*>(pixels.data()), static_cast<std::uint32_t>(pixels.size() * 2));
    frame.SetSize(640, 480);
    EXPECT_EQ(camera->AcquireRawFrameImpl(&frame, 1'000'000'000), WrongState);
    ExpectNoRequestSince(id, closed);
    auto other = MakeModel(type);
    EXPECT_EQ(other->Initialize(), Ok) << DebuggerOutput();
    EXPECT_EQ(other->Uninitialize(), Ok);
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    if (signals) {
      // The worker came again with the camera.
      auto& hidden = camera->Hidden();
      hidden.WriteTriggerMode(true);
      receiver.event.reset();
      hidden.ExecuteCommand("TriggerSoftware", false);
      EXPECT_TRUE(receiver.event.wait(10s));
      ASSERT_EQ(camera->Uninitialize(), Ok);
      camera->UnregisterSignalReceiver(&receiver);  // after the close
      ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    }
    EXPECT_EQ(camera->Uninitialize(), Ok);
  }
}

class Host : public HostCamera, public ::testing::WithParamInterface<HostCase> {
 protected:
  void Open() { OpenModel(GetParam()); }
};

// What a simulated camera sends for a frame: packed byte i of the payload is (i + k) % 251 for the
// frame's own k, but for its first eight bytes, which hold the block id. Unpacked LSB first into
// samples of `bits`, each row mirrored when the driver mirrors, for every k; the number of pixels
// off the nearest of them (the few pixels holding the block id left out).
std::size_t PixelsOffThePattern(const std::vector<std::uint16_t>& frame, std::uint32_t width, int bits,
                                bool mirrored) {
  const std::size_t n = frame.size();
  std::vector<std::uint16_t> expected(n);
  std::size_t best = n;
  for (int k = 0; k < 251 && best != 0; ++k) {
    const auto byte = [k](std::uint64_t i) { return static_cast<std::uint32_t>((i + k) % 251); };
    // The first row decides whether k is worth a whole frame.
    std::size_t off = 0;
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint64_t bit = std::uint64_t(p) * bits;
      const std::uint32_t word = byte(bit / 8) | byte(bit / 8 + 1) << 8 | byte(bit / 8 + 2) << 16;
      const std::size_t row = p / width, column = p % width;
      const std::size_t at = row * width + (mirrored ? width - 1 - column : column);
      expected[at] = bit < 64 ? frame[at] : static_cast<std::uint16_t>((word >> (bit % 8)) & ((1u << bits) - 1));
      if (row == 1 && p == width) {
        for (std::size_t c = 0; c < width; ++c) off += expected[c] != frame[c];
        if (off > width / 2) break;
      }
    }
    if (off > width / 2) continue;
    off = 0;
    for (std::size_t p = 0; p < n; ++p) off += expected[p] != frame[p];
    best = std::min(best, off);
  }
  return best;
}

// Started right after Initialize with no settings of the host's own: the camera is programmed with
// the geometry the settings announce, and every pixel of a frame of that geometry is delivered.
TEST_P(Host, TheFirstFramesAfterInitializeHaveTheAnnouncedGeometry) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto s = Current();
  const Geometry g = GeometryOf(*s);
  ASSERT_EQ(g.result, Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  EXPECT_EQ(Node("Width"), g.width);
  EXPECT_EQ(Node("Height"), g.height);
  std::vector<std::uint16_t> memory;
  std::vector<std::size_t> off;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << i << DebuggerOutput();
    EXPECT_EQ(std::count(memory.begin(), memory.end(), kMark), 0) << i;  // every pixel delivered
    off.push_back(PixelsOffThePattern(memory, g.width, g.bits, Mirrored()));
  }
  EXPECT_EQ(camera->StopAcquisition(), Ok);

  // A frame of the same settings applied by the host, as far off the pattern as the model's
  // hot-pixel detector takes it (none without one).
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok);
  const std::size_t reference = PixelsOffThePattern(memory, g.width, g.bits, Mirrored());
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  if (!GetParam().detectsHotPixels) {
    EXPECT_EQ(reference, 0u);
  }
  for (std::size_t i = 0; i < off.size(); ++i) EXPECT_LE(off[i], reference + reference / 50) << i;
}

// While streaming: an exposure change reaches the camera at once; a change of the region, the mode
// or the trigger needs the camera stopped and answers 8, keeping the settings and the stream.
TEST_P(Host, WhileStreamingTheExposureAppliesAndGeometryAsksForARestart) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto s = Current();
  const Geometry g = GeometryOf(*s);
  ASSERT_EQ(g.result, Ok);
  const std::uint32_t width = g.width, height = g.height;
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint16_t> memory;
  ASSERT_EQ(Acquire(width, height, memory), Ok);

  auto exposure = s->Clone();
  std::uint64_t longer = 0;
  ASSERT_EQ(camera->GetMode(-1)->RoundExposureUp(s->GetExposureTime() * 2, &longer), Ok);
  ASSERT_EQ(exposure->SetExposureTime(longer), Ok);
  const size_t before = Writes(id).size();
  ASSERT_EQ(camera->SetSettings(exposure), Ok) << DebuggerOutput();
  const auto writes = Writes(id);
  const std::vector<std::string> written(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end());
  EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                          [](const std::string& w) { return w.rfind("ExposureTime=", 0) == 0; }));
  EXPECT_FALSE(std::any_of(written.begin(), written.end(),
                           [](const std::string& w) { return w.rfind("PixelFormat=", 0) == 0; }));
  EXPECT_EQ(Current()->GetExposureTime(), longer);
  EXPECT_EQ(Acquire(width, height, memory), Ok);

  std::vector<std::pair<const char*, std::shared_ptr<ICameraSettings>>> restarts;
  auto region = exposure->Clone();
  ASSERT_EQ(region->SetRoi(0, 0, 640, 480), Ok);
  restarts.emplace_back("region", region);
  auto trigger = exposure->Clone();
  ASSERT_EQ(trigger->SetTriggerMode(2), Ok);
  restarts.emplace_back("trigger", trigger);
  if (camera->GetModeCount() > 1) {
    auto mode = exposure->Clone();
    mode->SetModeIndex(s->GetModeIndex() == 0 ? 1 : 0);  // 7 until the region fits the mode
    std::uint16_t w = 0, h = 0;
    mode->GetMode(-1)->GetImageSize(&w, &h);
    ASSERT_EQ(mode->SetRoi(0, 0, w, h), Ok);
    ASSERT_TRUE(mode->IsValid());
    restarts.emplace_back("mode", mode);
  }
  for (const auto& [what, settings] : restarts) {
    const size_t count = Writes(id).size();
    EXPECT_EQ(camera->SetSettings(settings), RestartRequired) << what;
    EXPECT_EQ(Writes(id).size(), count) << what;  // the camera untouched
    EXPECT_EQ(Current()->GetModeIndex(), s->GetModeIndex()) << what;
    EXPECT_EQ(Acquire(width, height, memory), Ok) << what;
  }
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  // Stopped, the region is taken.
  EXPECT_EQ(camera->SetSettings(region), Ok);
}

// Every getter with an output pointer, each output NULL in turn: the invalid-argument error.
TEST_P(Host, EveryGetterAnswersInvalidArgumentForANullOutput) {
  ASSERT_NO_FATAL_FAILURE(Open());
  cdktest::ExpectNullOutputsRefused(*camera);
  cdktest::ExpectNullFactoryOutputsRefused(*cdk_GetICameraFactory());
}

// A camera that leaves and comes back (the same serial number and GUID), removed in order or pulled
// out, while it streams between two frame calls or while one waits, while it is stopped, or while
// another thread applies settings: frames of its current settings come again within 5 s, pixel for
// pixel the camera's pattern, without an Uninitialize, and Stop and Start stream. It is away until
// the plug-in's device update thread has noticed it gone, as under a host, or for a gap of its own,
// however short: one that comes back between two looks of the update thread (every 500 ms) is
// found gone by the call that meets its dead handles.
enum class Gone { BetweenCalls, DuringAWait, WhileStopped, DuringSettings };

constexpr int kNoticed = -1;  // away until the update thread has found it gone

struct ReplugCase {
  HostCase host;
  bool surprise;
  Gone when;
  int gapMs;  // or kNoticed
};

class Replug : public LoadedHostCamera, public ::testing::WithParamInterface<ReplugCase> {
 protected:
  // Waits (bounded) for the connection state the update thread reports.
  bool ConnectedWithin(bool connected, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (camera->IsConnected() != connected) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  std::size_t OffThePattern(const std::vector<std::uint16_t>& memory, const Geometry& g) {
    return PixelsOffThePattern(memory, g.width, g.bits, Mirrored());
  }
};

TEST_P(Replug, AReturningCameraFramesAgainWithItsSettings) {
  const ReplugCase& c = GetParam();
  const bool noticed = c.gapMs == kNoticed;
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  // Settings of the host's own, which the camera must have again when it is back.
  const auto s = Current();
  const auto shorter = s->Clone();
  std::uint64_t longer = 0;
  ASSERT_EQ(camera->GetMode(-1)->RoundExposureUp(s->GetExposureTime() * 2, &longer), Ok);
  ASSERT_EQ(s->SetExposureTime(longer), Ok);
  ASSERT_EQ(camera->SetSettings(s), Ok);
  const Geometry g = GeometryOf(*s);
  ASSERT_EQ(g.result, Ok);
  // A camera that signals its exposure ends signals them again when it is back.
  Receiver receiver(2);
  const bool signals = camera->GetSignalType() == 2;
  if (signals) {
    ASSERT_EQ(camera->RegisterSignalReceiver(&receiver), Ok);
  }
  struct Unregister {
    ICamera& camera;
    Receiver& receiver;
    ~Unregister() { camera.UnregisterSignalReceiver(&receiver); }
  } unregister{*camera, receiver};
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint16_t> memory;
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  const std::size_t reference = OffThePattern(memory, g);
  if (!c.host.detectsHotPixels) {
    EXPECT_EQ(reference, 0u);
  }

  const std::string profile = lastProfile_;
  std::future<std::vector<ResultCode>> waiting;
  std::atomic<bool> back{false};
  if (c.when == Gone::WhileStopped) {
    EXPECT_EQ(camera->StopAcquisition(), Ok);
  }
  if (c.when == Gone::DuringAWait) {
    // Frame calls one after the other, each waiting up to 2 s, from before the camera goes until a
    // frame comes after it is back.
    waiting = std::async(std::launch::async, [&] {
      std::vector<ResultCode> results;
      std::vector<std::uint16_t> frame;
      const auto end = std::chrono::steady_clock::now() + 30s;
      while (std::chrono::steady_clock::now() < end) {
        const bool wasBack = back.load();
        results.push_back(Acquire(g.width, g.height, frame, 2'000'000'000));
        if (results.back() == Ok && wasBack) break;
      }
      return results;
    });
    std::this_thread::sleep_for(100ms);
  }
  if (c.when == Gone::DuringSettings) {
    // Another thread applies the exposure back and forth, from before the camera goes until one
    // applies after it is back; no frame is asked for meanwhile.
    waiting = std::async(std::launch::async, [&] {
      std::vector<ResultCode> results;
      const auto end = std::chrono::steady_clock::now() + 30s;
      for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const bool wasBack = back.load();
        results.push_back(camera->SetSettings(i % 2 == 0 ? shorter : s));
        if (results.back() == Ok && wasBack && i % 2 == 1) break;
        std::this_thread::sleep_for(10ms);
      }
      return results;
    });
    std::this_thread::sleep_for(100ms);
  }
  Unplug(id, c.surprise);
  if (noticed) {
    ASSERT_TRUE(c.when == Gone::DuringAWait || c.when == Gone::DuringSettings ? GoneWithin(5s)
                                                                               : ConnectedWithin(false, 5s));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
  }
  id = PlugExactly(profile);
  const auto plugged = std::chrono::steady_clock::now();
  back = true;
  ResultCode last = Failed;
  if (c.when == Gone::DuringAWait) {
    ASSERT_EQ(waiting.wait_for(40s), std::future_status::ready);
    const auto results = waiting.get();
    last = results.back();
  } else {
    if (c.when == Gone::DuringSettings) {
      ASSERT_EQ(waiting.wait_for(40s), std::future_status::ready);
      ASSERT_EQ(waiting.get().back(), Ok) << DebuggerOutput();
    }
    // A host that waits for the camera to be there again.
    if (noticed && c.when != Gone::DuringSettings) {
      ASSERT_TRUE(ConnectedWithin(true, 5s));
    }
    if (c.when == Gone::WhileStopped) {
      // The host applies its settings again and starts.
      ASSERT_EQ(camera->SetSettings(s), Ok) << DebuggerOutput();
      ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
    }
    while (std::chrono::steady_clock::now() - plugged < 5s)
      if ((last = Acquire(g.width, g.height, memory)) == Ok) break;
  }
  const auto took = std::chrono::steady_clock::now() - plugged;
  ASSERT_EQ(last, Ok) << DebuggerOutput();
  EXPECT_LT(took, 5s);
  // The camera streams its settings again: the exposure written anew, and frames of the geometry.
  EXPECT_TRUE(camera->IsConnected());
  const auto writes = Writes(id);
  EXPECT_TRUE(std::any_of(writes.begin(), writes.end(),
                          [](const std::string& w) { return w.rfind("ExposureTime=", 0) == 0; }));
  EXPECT_EQ(Node("Width"), g.width);
  EXPECT_EQ(Node("Height"), g.height);
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  EXPECT_EQ(std::count(memory.begin(), memory.end(), kMark), 0);
  EXPECT_LE(OffThePattern(memory, g), reference + reference / 50);
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  // Stopped and started again as a host does.
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  EXPECT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  if (signals) {
    auto& hidden = dynamic_cast<CVRN_CrestCamera&>(*camera).Hidden();
    hidden.WriteTriggerMode(true);
    receiver.event.reset();
    hidden.ExecuteCommand("TriggerSoftware", false);
    EXPECT_TRUE(receiver.event.wait(10s));
    // While the camera was gone its old worker told of its failed waits once, not at full speed.
    const auto texts = sink.texts();
    EXPECT_LE(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.rfind("### CEventWorker Run", 0) == 0; }),
              1);
  }
}

const char* NameOf(Gone when) {
  switch (when) {
    case Gone::BetweenCalls: return "BetweenCalls";
    case Gone::DuringAWait: return "DuringAWait";
    case Gone::WhileStopped: return "WhileStopped";
    case Gone::DuringSettings: return "DuringSettings";
  }
  return "?";
}

// Every model, removed and pulled, in every situation, away until noticed or for each gap: with
// GENICAMDRV_FULL_MATRIX set, all 448 of them (a quarter of an hour); otherwise the rows away until
// noticed of the first three situations and every twenty-first of the others, which still take every
// model, gap and situation.
std::vector<ReplugCase> ReplugCases() {
  const bool full = std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr;
  std::vector<ReplugCase> cases;
  std::size_t other = 0;
  for (const HostCase& h : kHostCases)
    for (const bool surprise : {false, true})
      for (const Gone when : {Gone::BetweenCalls, Gone::DuringAWait, Gone::WhileStopped, Gone::DuringSettings})
        for (const int gap : {kNoticed, 50, 100, 150, 200, 300, 400, 1000}) {
          const bool always = gap == kNoticed && when != Gone::DuringSettings;
          if (always || full || other++ % 21 == 0) cases.push_back({h, surprise, when, gap});
        }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, Replug, ::testing::ValuesIn(ReplugCases()), [](const auto& info) {
  const std::string n = RowName(info.param.host);
  const std::string gap = info.param.gapMs == kNoticed ? "" : "_" + std::to_string(info.param.gapMs) + "ms";
  return n + (info.param.surprise ? "_Pulled" : "_Removed") + NameOf(info.param.when) + gap;
});

// A stop from a second thread while a frame call waits for a camera that stays away (removed in
// order or pulled), whatever that call's time-out: the stop returns within 1 s, the waiting call
// ends as stopped, and the camera shuts down. A stop that does not return in time gets the camera
// back, which ends the wait, so that the test ends either way.
struct StopCase {
  HostCase host;
  bool surprise;
  std::uint64_t timeoutNs;
};

class StopWhileGone : public LoadedHostCamera, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhileGone, TheStopReturnsAtOnceAndTheWaitingCallEnds) {
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  const Geometry g = GeometryOf(*Current());
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint16_t> memory;
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  // Frame calls one after the other until one does not deliver: the one the camera's going meets.
  // A call may still answer a frame it received before the camera went (on a loaded machine its
  // processing outlasts the removal): the stop comes once a call has waited 200 ms.
  using Clock = std::chrono::steady_clock;
  std::atomic<int> begun{0}, answered{0};
  std::atomic<Clock::rep> lastBegan{0};
  auto waiting = std::async(std::launch::async, [&] {
    std::vector<std::uint16_t> pixels(std::size_t{g.width} * g.height);
    CCamRawFrame frame;
    frame.SetData(reinterpret_cast<std::uint8_t*>(pixels.data()), static_cast<std::uint32_t>(pixels.size() * 2));
    frame.SetSize(static_cast<std::uint16_t>(g.width), static_cast<std::uint16_t>(g.height));
    ResultCode r = Ok;
    for (const auto end = Clock::now() + 30s; r == Ok && Clock::now() < end;) {
      lastBegan = Clock::now().time_since_epoch().count();
      ++begun;
      r = camera->AcquireRawFrame(&frame, c.timeoutNs);
      ++answered;
    }
    return r;
  });
  std::this_thread::sleep_for(100ms);
  const std::string profile = lastProfile_;
  Unplug(id, c.surprise);
  ASSERT_TRUE(GoneWithin(5s));
  for (const auto end = Clock::now() + 30s; Clock::now() < end;) {
    if (waiting.wait_for(0s) == std::future_status::ready) break;
    const int calls = begun.load();
    if (answered.load() < calls) {
      std::this_thread::sleep_for(200ms);
      if (begun.load() == calls && answered.load() < calls) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the call waits for the camera to come back";

  const auto stopped = Clock::now();
  auto stopping = std::async(std::launch::async, [&] { return camera->StopAcquisition(); });
  const bool returned = stopping.wait_for(5s) == std::future_status::ready;
  const auto took = Clock::now() - stopped;
  const bool ended = waiting.wait_for(returned ? 5s : 0s) == std::future_status::ready;
  if (!returned || !ended) id = PlugExactly(profile);
  ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(returned);
  EXPECT_TRUE(ended);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(stopping.get(), Ok);
  // The call that waited ends as stopped; one that began only as the stop ran (the one before it had
  // answered a received frame just then) may find the camera stopped already.
  const ResultCode last = waiting.get();
  if (lastBegan.load() < stopped.time_since_epoch().count()) {
    EXPECT_EQ(last, 19);
  } else {
    EXPECT_TRUE(last == 19 || last == WrongState) << last;
  }
  EXPECT_EQ(camera->Uninitialize(), Ok);
}

const StopCase kStopCases[] = {{kHostCases[0], false, 40'000'000'000ull},
                               {kHostCases[4], true, 40'000'000'000ull},
                               {kHostCases[2], false, 600'000'000'000ull},
                               {kHostCases[6], true, 600'000'000'000ull}};

INSTANTIATE_TEST_SUITE_P(Models, StopWhileGone, ::testing::ValuesIn(kStopCases), [](const auto& info) {
  const std::string n = RowName(info.param.host);
  return n + (info.param.surprise ? "_Pulled_" : "_Removed_") +
         std::to_string(info.param.timeoutNs / 1'000'000'000ull) + "s";
});

// A stop soon after a camera comes back (plugged again after it was removed in order or pulled,
// away until noticed or for a gap of its own; or the system woken after a sleep) while a frame call
// waits that began before the camera went: the call ends as stopped (19), never with a frame after
// the stop returned (a frame already on its way while the stop runs may still be answered), and the
// camera starts and streams again.
enum class Back { Removed, Pulled, Woken };

struct ReturnCase {
  HostCase host;
  Back how;
  int gapMs;  // or kNoticed
};

class StopAfterReturn : public LoadedHostCamera, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(StopAfterReturn, TheWaitingFrameCallEndsAsStopped) {
  const ReturnCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  const Geometry g = GeometryOf(*Current());
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint16_t> memory;
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  // Frame calls one after the other until the camera is about to go; the last of them waits.
  // The camera goes only once the calls have begun: a slow machine may take longer to set up
  // the frame's memory than the whole removal and stop, and a loop that never ran has no answer.
  std::atomic<bool> leaving{false};
  std::atomic<int> begun{0};
  using Clock = std::chrono::steady_clock;
  auto waiting = std::async(std::launch::async, [&] {
    std::vector<std::uint16_t> pixels(std::size_t{g.width} * g.height);
    CCamRawFrame frame;
    frame.SetData(reinterpret_cast<std::uint8_t*>(pixels.data()), static_cast<std::uint32_t>(pixels.size() * 2));
    frame.SetSize(static_cast<std::uint16_t>(g.width), static_cast<std::uint16_t>(g.height));
    ResultCode r = Failed;
    auto answered = Clock::now();
    for (const auto end = Clock::now() + 30s; !leaving.load() && answered < end;) {
      ++begun;
      r = camera->AcquireRawFrame(&frame, 30'000'000'000);
      answered = Clock::now();
    }
    return std::pair{r, answered};
  });
  for (const auto end = Clock::now() + 30s; begun.load() == 0 && Clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  if (begun.load() == 0) leaving = true;
  ASSERT_GT(begun.load(), 0);
  std::this_thread::sleep_for(100ms);
  const std::string profile = lastProfile_;
  leaving = true;
  if (c.how == Back::Woken) {
    ASSERT_EQ(u3vsim_power(id, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
    ASSERT_EQ(u3vsim_power(id, 1), 0);
  } else {
    Unplug(id, c.how == Back::Pulled);
    if (c.gapMs == kNoticed) {
      ASSERT_TRUE(GoneWithin(5s));
      std::this_thread::sleep_for(600ms);  // the update thread has looked again
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
    }
    id = PlugExactly(profile);
  }
  std::this_thread::sleep_for(60ms);
  const auto stopAt = Clock::now();
  const bool pending = waiting.wait_for(0s) == std::future_status::timeout;
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  const auto stopped = Clock::now();
  ASSERT_EQ(waiting.wait_for(40s), std::future_status::ready);
  const auto [result, ended] = waiting.get();
  // A frame that came while the stop was on its way may still be answered, but never one after it.
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped).count();
  if (pending && (result != Ok || after > 0)) {
    EXPECT_EQ(result, 19) << "answered " << after << " ms after the stop returned" << DebuggerOutput();
  }
  EXPECT_LT(stopped - stopAt, 1s);
  // Started again, it streams.
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  ResultCode last = Failed;
  for (const auto end = Clock::now() + 10s; Clock::now() < end;)
    if ((last = Acquire(g.width, g.height, memory)) == Ok) break;
  EXPECT_EQ(last, Ok) << DebuggerOutput();
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

// Every model, each way back: with GENICAMDRV_FULL_MATRIX set, all 70 rows; otherwise one way
// per model, in turn.
std::vector<ReturnCase> ReturnCases() {
  const bool full = std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr;
  std::vector<std::pair<Back, int>> ways;
  for (const int gap : {kNoticed, 50, 200, 400})
    for (const Back how : {Back::Removed, Back::Pulled}) ways.emplace_back(how, gap);
  ways.emplace_back(Back::Woken, 20);
  ways.emplace_back(Back::Woken, 300);
  std::vector<ReturnCase> cases;
  std::size_t row = 0;
  for (const HostCase& h : kHostCases) {
    for (std::size_t w = 0; w < ways.size(); ++w)
      if (full || w == (row * 3) % ways.size()) cases.push_back({h, ways[w].first, ways[w].second});
    ++row;
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, StopAfterReturn, ::testing::ValuesIn(ReturnCases()), [](const auto& info) {
  const ReturnCase& c = info.param;
  const char* how = c.how == Back::Removed ? "_Removed" : c.how == Back::Pulled ? "_Pulled" : "_Woken";
  return RowName(c.host) + how + (c.gapMs == kNoticed ? std::string() : "_" + std::to_string(c.gapMs) + "ms");
});

// The system sleeps and wakes while a frame call waits, twenty times; at each sleep the camera cuts
// its block short (the producer marks that buffer incomplete): no frame with pixels off the camera's
// pattern is answered as a success, and each call gets the next whole frame within its time-out.
class SleepAndWake : public HostCamera, public ::testing::WithParamInterface<HostCase> {};

TEST_P(SleepAndWake, NoFrameCutShortIsAnsweredAsASuccess) {
  ASSERT_NO_FATAL_FAILURE(OpenModel(GetParam()));
  const auto s = Current();
  ASSERT_EQ(s->SetRoi(0, 0, 640, 480), Ok);  // small frames, one block in flight at a time
  ASSERT_EQ(camera->SetSettings(s), Ok) << DebuggerOutput();
  const Geometry g = GeometryOf(*s);
  ASSERT_EQ(g.result, Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint16_t> memory;
  ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  const std::size_t reference = PixelsOffThePattern(memory, g.width, g.bits, Mirrored());
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << round << DebuggerOutput();
    ASSERT_EQ(u3vsim_fault(id, "sleep_cut", 1), 0);
    auto waiting = std::async(std::launch::async, [&] {
      std::vector<std::uint16_t> frame;
      const ResultCode r = Acquire(g.width, g.height, frame, 5'000'000'000);
      return std::pair{r, r == Ok ? PixelsOffThePattern(frame, g.width, g.bits, Mirrored()) : 0};
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 4)));
    ASSERT_EQ(u3vsim_power(id, 0), 0);
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(u3vsim_power(id, 1), 0);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << round;
    const auto [result, off] = waiting.get();
    EXPECT_EQ(result, Ok) << round << DebuggerOutput();
    EXPECT_LE(off, reference + reference / 50) << round;
  }
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

// A 10-bit colour, a 10-bit monochrome and a 12-bit colour model; every model with
// GENICAMDRV_FULL_MATRIX set.
std::vector<HostCase> SleepCases() {
  if (std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr) return {std::begin(kHostCases), std::end(kHostCases)};
  return {kHostCases[0], kHostCases[1], kHostCases[5]};
}

INSTANTIATE_TEST_SUITE_P(Models, SleepAndWake, ::testing::ValuesIn(SleepCases()), [](const auto& info) {
  return RowName(info.param);
});

// Host threads call the camera while another closes it with Uninitialize: setters alone (1 to 3 of
// them, in turn from round to round), or a setter beside a start, stop and frame caller and a
// reader of the temperature, the information strings, the settings, the modes and the status lamp.
// A setter answers 0 or the closed answer (15), and every call that begins after Uninitialize
// returned answers 15; nothing reaches the camera after Uninitialize returned (its request log stays
// as it was); the next Initialize of the object answers 0 and a setting after it applies; and at
// the end a second object of the same camera opens while the first is held uninitialised.
enum class Racing { Setters, EveryCall };

struct CloseCase {
  HostCase host;
  Racing racing;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.host.profile << (c.racing == Racing::Setters ? ", setters" : ", every call");
}

class CloseWhileCalled : public HostCamera, public ::testing::WithParamInterface<CloseCase> {};

// What one caller's calls answered: the wrong answers, and how the setters that began before the
// close ended.
struct CallerReport {
  std::vector<std::string> wrong;
  std::size_t applied = 0, refused = 0;
};

TEST_P(CloseWhileCalled, NothingAnswersOrReachesTheCameraAfterTheCloseAndItOpensAgain) {
  const CloseCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  const auto first = Current();
  const auto second = WithLongerExposure(*first);
  const Geometry g = GeometryOf(*first);
  ASSERT_EQ(g.result, Ok);
  const int rounds = c.racing == Racing::Setters ? 24 : 6;
  std::size_t applied = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int threads = c.racing == Racing::Setters ? 1 + round % 3 : 3;
    std::atomic<bool> closed{false};
    std::atomic<int> calling{0};
    // Each caller calls until two of its calls began after the close (bounded by time).
    const auto caller = [&](int kind) {
      CallerReport report;
      std::vector<std::uint16_t> pixels(std::size_t{g.width} * g.height);
      CCamRawFrame frame;
      frame.SetData(reinterpret_cast<std::uint8_t*>(pixels.data()), static_cast<std::uint32_t>(pixels.size() * 2));
      frame.SetSize(static_cast<std::uint16_t>(g.width), static_cast<std::uint16_t>(g.height));
      int after = 0;
      const auto end = std::chrono::steady_clock::now() + 20s;
      for (int i = 0; after < 2 && std::chrono::steady_clock::now() < end; ++i) {
        const bool began = closed.load();
        after += began;
        bool answeredClosed = false;
        const auto check = [&](const char* what, ResultCode r) {
          answeredClosed = answeredClosed || r == WrongState;
          if (began && r != WrongState && report.wrong.size() < 10)
            report.wrong.push_back(std::string(what) + " after the close answered " + std::to_string(r));
        };
        if (kind == 0) {
          const ResultCode r = camera->SetSettings(i % 2 ? first : second);
          check("SetSettings", r);
          if (!began && r != Ok && r != WrongState && report.wrong.size() < 10)
            report.wrong.push_back("SetSettings answered " + std::to_string(r) + DebuggerOutput());
          if (!began) ++(r == Ok ? report.applied : report.refused);
        } else if (kind == 1) {
          check("StartAcquisition", camera->StartAcquisition());
          check("AcquireRawFrame", camera->AcquireRawFrame(&frame, 2'000'000'000));
          check("StopAcquisition", camera->StopAcquisition());
        } else {
          double degrees = 0;
          if (const auto temperature = camera->GetTemperatureCtrl()) temperature->GetTemperature(0, &degrees);
          wchar_t text[64];
          std::size_t length = 64;
          camera->GetInfoString(3, &length, text, nullptr);
          std::shared_ptr<ICameraSettings> s;
          check("GetSettings", camera->GetSettings(s));
          camera->GetMode(-1);
          camera->GetModeCount();
          camera->IsConnected();
          if (const auto lamp = camera->GetStatusLampCtrl()) {
            std::uint8_t on = 0;
            lamp->GetLampState(&on);
          }
        }
        if (i == 0) ++calling;
        // A host that is told the camera is closed does not hammer it.
        if (answeredClosed) std::this_thread::sleep_for(200us);
      }
      return report;
    };
    std::vector<std::future<CallerReport>> callers;
    for (int t = 0; t < threads; ++t)
      callers.push_back(std::async(std::launch::async, caller, c.racing == Racing::Setters ? 0 : t));
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         calling.load() < threads && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    const ResultCode closing = camera->Uninitialize();
    const std::string logAtClose = Log(id);
    closed = true;
    for (auto& f : callers) ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(closing, Ok) << DebuggerOutput();
    for (auto& f : callers) {
      const CallerReport report = f.get();
      for (const auto& wrong : report.wrong) ADD_FAILURE() << wrong;
      applied += report.applied;
      refused += report.refused;
    }
    ExpectNoRequestSince(id, logAtClose);
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    ASSERT_EQ(camera->SetSettings(round % 2 ? first : second), Ok) << DebuggerOutput();
  }
  std::cout << "setters before the close: " << applied << " applied, " << refused << " refused\n";
  ASSERT_EQ(camera->Uninitialize(), Ok);
  // A second object of the same camera, the first held uninitialised.
  auto other = MakeModel(dynamic_cast<CVRN_CrestCamera&>(*camera).ModelTypeOf());
  EXPECT_EQ(other->Initialize(), Ok) << DebuggerOutput();
  EXPECT_EQ(other->Uninitialize(), Ok);
  EXPECT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
}

std::vector<CloseCase> CloseCases() {
  std::vector<CloseCase> cases;
  for (const HostCase& h : {kHostCases[0], kHostCases[4], kHostCases[6]})
    for (const Racing racing : {Racing::Setters, Racing::EveryCall}) cases.push_back({h, racing});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, CloseWhileCalled, ::testing::ValuesIn(CloseCases()), [](const auto& info) {
  return RowName(info.param.host) + (info.param.racing == Racing::Setters ? "_Setters" : "_EveryCall");
});

// The rows of the host tests are every model a host finds in the plug-in's factory list.
TEST(HostRows, CoverEveryFactoryOfThePlugin) {
  ASSERT_NE(cdk_GetICameraFactory(), nullptr);
  std::vector<std::wstring> rows;
  for (const HostCase& c : kHostCases) rows.emplace_back(c.model);
  cdktest::ExpectRowsAreTheFactoryList(*cdk_GetICameraFactory(), rows);
}

INSTANTIATE_TEST_SUITE_P(Models, Host, ::testing::ValuesIn(kHostCases), [](const auto& info) {
  return RowName(info.param);
});

}  // namespace

