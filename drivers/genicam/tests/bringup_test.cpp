// Camera bring-up over the fake camera API: a camera of the module tree with
// the features of a GenICam microscope camera; what bring-up writes is read
// from the features' write log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <unistd.h>

#include "cdk/factory.h"
#include "crest_mode.h"
#include "model_modes.h"
#include "exports.h"
#include "bringup_fixture.h"
#include "fake_camera_file.h"
#include "fake_features.h"
#include "fake_tree.h"
#include "platform/debug_output.h"
#include "platform/testkit/hostile_files.h"
#include "platform/text_sink.h"


namespace {

using namespace kvi::cdk;
using namespace genicamtest;
using fakecamera::FakeFeatures;
using fakevision::FakeTree;
using fakevision::TreeNode;

TEST_F(BringUp, AQZ430IsOpenedAndBroughtIntoItsKnownState) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10", "BayerRG10p", "BayerRG12", "BayerRG12p"});
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  auto& hidden = camera->Hidden();
  EXPECT_TRUE(camera->IsConnected());
  ASSERT_EQ(hidden.bitDepthTable.size(), 3u);  // the unpacked 10 and 12 bits are not used
  EXPECT_EQ(hidden.bitDepthTable[1].entryName, "EnumEntry_PixelFormat_BayerRG10p");
  EXPECT_EQ(hidden.bitDepthTable[1].pixelFormatCode, 0x0110000Du);
  EXPECT_FALSE(hidden.bitDepthTable[1].mirrored);
  EXPECT_EQ(hidden.pixelFormatCode, 0x0110000Du);
  EXPECT_FALSE(hidden.mirrored);
  const auto writes = features->Writes();
  for (const char* expected :
       {"PixelFormat=EnumEntry_PixelFormat_BayerRG10p", "TriggerMode=EnumEntry_TriggerMode_Off",
        "BlackLevel=6.000000", "AcquisitionFrameRateTarget=100.000000",
        "UserSetFeatureSelector=EnumEntry_UserSetFeatureSelector_Roi", "UserSetFeatureEnable=0",
        "UserSetSelector=EnumEntry_UserSetSelector_LongExposure", "Gain=1.300000"})
    EXPECT_TRUE(Contains(writes, expected)) << expected;
  EXPECT_GT(IndexOf(writes, "UserSetSelector=EnumEntry_UserSetSelector_Default"),
            IndexOf(writes, "UserSetSelector=EnumEntry_UserSetSelector_LongExposure"));
  EXPECT_EQ(features->Find("UserSetSelector").current, "EnumEntry_UserSetSelector_Default");
  EXPECT_TRUE(Contains(writes, "Width=2448"));  // the whole sensor, before the modes are measured
  EXPECT_TRUE(Contains(writes, "Height=2048"));
  EXPECT_EQ(camera->GetInfoStringImpl(1, nullptr), L"1.4.0.3");
  EXPECT_EQ(camera->GetInfoStringImpl(2, nullptr), L"12345678");
  EXPECT_EQ(camera->GetInfoStringImpl(7, nullptr), L"3.2.0.7");
  std::uint16_t width = 0, height = 0;
  camera->GetPixelSize(&width, &height);
  EXPECT_EQ(width, 3450);
  EXPECT_EQ(hidden.bufferPool.size(), 4u);  // at least four, whatever the stream asks
  EXPECT_EQ(hidden.bufferPool[0].size(), 2448u * 2048u * 2u);
  // Normal and long-exposure ranges of binning 1, 2 and subsampling 2.
  const auto& us = camera->SharedProperties()->exposureLimitsUs;
  EXPECT_EQ(us.size(), 6u);
  const auto normal = us.at({1, 1, 1, 0});
  EXPECT_EQ(normal[0], 10.0);
  EXPECT_EQ(normal[1], 8000000.0);
  const auto longer = us.at({1, 1, 1, 1});
  EXPECT_EQ(longer[0], 8000000.0);
  EXPECT_EQ(longer[1], 15000000.0);
  EXPECT_EQ(camera->SharedProperties()->exposureLimitsNs.at({2, 2, 1, 0})[1], 8000000000);
  EXPECT_EQ(camera->Uninitialize(), Ok);
  EXPECT_FALSE(camera->IsConnected());
  EXPECT_EQ(tree->destructed.back(), "device CAM0");
}

TEST_F(BringUp, MonochromeModelsTakeTheirPackedMonoFormat) {
  Devices({"TAVREN KS-524"});
  Camera("TAVREN KS-524", {"Mono8", "Mono10p", "Mono12", "Mono12p"});
  minimumBuffers = 6;
  auto camera = Make(kModelKS524M);
  ASSERT_EQ(camera->Initialize(), Ok);
  EXPECT_TRUE(Contains(features->Writes(), "PixelFormat=EnumEntry_PixelFormat_Mono12p"));
  EXPECT_EQ(camera->Hidden().pixelFormatCode, 0x01100005u);
  EXPECT_EQ(camera->Hidden().bufferPool.size(), 6u);
}

TEST_F(BringUp, TheRB250sThroughputLimitFollowsItsSubsampling) {
  Devices({"TAVREN RB250"});
  Camera("TAVREN RB250", {"BayerGR8", "BayerGR10p"});
  auto camera = Make(kModelRB250);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto writes = features->Writes();
  EXPECT_TRUE(Contains(writes, "DeviceLinkThroughputLimit=86000000"));
  EXPECT_EQ(features->Find("DeviceLinkThroughputLimit").integer, 162000000);
  EXPECT_TRUE(camera->Hidden().mirrored);  // a GR pattern
  EXPECT_FALSE(Contains(writes, "BlackLevel=-1.000000"));
}

TEST_F(BringUp, CamerasOfAModelAreCountedInListOrder) {
  Devices({"TAVREN QZ430", "TAVREN KS-524", "TAVREN QZ430 Digital Microscope Camera"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  auto camera = Make(kModelQZ430);
  auto& hidden = camera->Hidden();
  std::int32_t deviceIndex = -1;
  EXPECT_EQ(hidden.CheckCamera(0, kModelQZ430, &deviceIndex), 0);
  EXPECT_EQ(deviceIndex, 0);
  EXPECT_EQ(hidden.CheckCamera(1, kModelQZ430, &deviceIndex), 0);
  EXPECT_EQ(deviceIndex, 2);  // the position in the whole list
  EXPECT_EQ(hidden.CheckCamera(2, kModelQZ430, &deviceIndex), 1);
  EXPECT_EQ(hidden.CheckCamera(0, kModelKS524M, &deviceIndex), 0);
  EXPECT_EQ(deviceIndex, 1);
}

TEST_F(BringUp, TheFactoriesCamerasOpenInListOrderAndAnswerTheExports) {
  Devices({"TAVREN QZ430", "TAVREN KS-524", "TAVREN QZ430", "TAVREN QZ430 Digital Microscope Camera"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  std::vector<std::shared_ptr<ICamera>> opened;
  for (std::uint32_t index = 0; index < 4; ++index) {
    std::shared_ptr<ICamera> camera;
    ASSERT_EQ(cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", index, camera), Ok);
    EXPECT_EQ(camera->Initialize(), index < 3 ? Ok : 1u) << index;
    opened.push_back(camera);
  }
  EXPECT_EQ(static_cast<CVRN_CrestCamera&>(*opened[1]).Hidden().device->Key(), cameras[2]->key);
  char buffer[16] = {};
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345678", buffer, 10), 0);  // no room for the NUL
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345678", buffer, 11), 1);
  EXPECT_STREQ(buffer, "AB12345678");
  int count = -1;
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, &count), 1);
  EXPECT_EQ(count, -1);  // the camera has no record of a list
  for (auto& camera : opened) camera->Uninitialize();
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345678", buffer, 11), 0);
}

TEST_F(BringUp, RefusalsCloseTheCameraOrReportTheSlowLink) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ460", {"BayerRG8", "BayerRG10p"});
  auto camera = Make(kModelQZ430);
  EXPECT_EQ(camera->Initialize(), 1u);  // another model inside
  EXPECT_FALSE(camera->IsConnected());
  EXPECT_EQ(tree->destructed.back(), "device CAM0");
  features->Find("DeviceManufacturerInfo").text = "TAVREN QZ430";
  features->Find("DeviceLinkSpeed").integer = 499999999;
  EXPECT_EQ(camera->Initialize(), 30u);
  features->Find("DeviceLinkSpeed").integer = 500000000;
  EXPECT_EQ(camera->Initialize(), Ok);
}

TEST_F(BringUp, AMissingFeatureFailsBringUpAndIsLogged) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  features->Find("SensorWidth").name = "SensorWidthX";
  auto camera = Make(kModelQZ430);
  EXPECT_EQ(camera->Initialize(), 1u);
  bool logged = false;
  for (const auto& text : sink.texts())
    logged = logged || text.rfind("### InitCamera: Error-Code: 11 (VISION_RETURN_CODE_NOT_FOUND) | ", 0) == 0;
  EXPECT_TRUE(logged);
  SetCameraApiModuleForTests(folder / "missing.so");  // no camera API version
  features->Find("SensorWidthX").name = "SensorWidth";
  EXPECT_EQ(camera->Initialize(), 1u);
}

// The camera API's version record replaced by something that is no plain
// file: bring-up answers at once, as it does without the record.
TEST_F(BringUp, ACameraApiVersionRecordThatIsNoPlainFileFailsBringUpAtOnce) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  const auto record = folder / "qel_vision_api.so.version";
  EXPECT_EQ(platform::testkit::hostileAnswersHere(record, "FileVersion=3.2.0.7\n", [&] {
              const std::uint32_t result = Make(kModelQZ430)->Initialize();
              return result == 1u ? "" : "answered " + std::to_string(result);  // as without the record
            }),
            "");
}

TEST_F(BringUp, AServiceCameraIsRestartedInItsRuntimeFirmware) {
  Devices({"TAVREN QZ430-Service"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  const auto writes = features->Writes();
  EXPECT_LT(IndexOf(writes, "BootOptions=EnumEntry_BootOptions_Runtime"), IndexOf(writes, "DeviceReset"));
  EXPECT_TRUE(Contains(writes, "DeviceReset wait 500"));
  EXPECT_EQ(fakevision::count("VISION_DeviceDescriptor_OpenDevice"), 2u);
}

TEST_F(BringUp, ACameraThatNeverComesBackFromItsRestartFailsBringUp) {
  Devices({"TAVREN QZ430-Service"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  auto camera = Make(kModelQZ430);
  camera->Hidden().restartTimeout = std::chrono::milliseconds(1200);
  fakevision::on(&VISION_CommandNode_Execute, [this](VISION_COMMAND_NODE*) {
    tree->Pull(itf, cameras[0]);  // gone for good
    return 0;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(camera->Initialize(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(BringUp, ExposureRequestsAreClampedAndSwitchTheLongExposureUserSet) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  auto camera = Make(kModelQZ430);
  ASSERT_EQ(camera->Initialize(), Ok);
  auto& hidden = camera->Hidden();
  auto& selector = features->Find("UserSetSelector");
  const std::vector<std::tuple<double, double, std::string>> cases{
      {0.001, 10.0, "EnumEntry_UserSetSelector_Default"},             // below the minimum
      {9000000.0, 9000000.0, "EnumEntry_UserSetSelector_LongExposure"},  // past the normal range
      {20000000.0, 15000000.0, "EnumEntry_UserSetSelector_LongExposure"},  // past the long maximum
      {5000.0, 5000.0, "EnumEntry_UserSetSelector_Default"}};
  for (const auto& [request, written, userSet] : cases) {
    ASSERT_TRUE(hidden.SetExposureTime(request)) << request;
    EXPECT_EQ(features->Find("ExposureTime").number, written) << request;
    EXPECT_EQ(selector.current, userSet) << request;
  }
  hidden.binning = 4;  // no table row
  EXPECT_THROW(hidden.SetExposureTime(5000.0), std::out_of_range);
}

TEST_F(BringUp, CameraSettersWriteAndLogTheirFailures) {
  Devices({"TAVREN RB250"});
  Camera("TAVREN RB250", {"BayerGR8", "BayerGR10p"});
  features->Find("Width").integerIncrement = 4;
  features->Find("OffsetX").integerIncrement = 6;
  features->Find("Width").integerMax = 2448;
  features->Find("Gain").incrementType = 0;
  auto camera = Make(kModelRB250);
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_TRUE(camera->SetAOI(100, 0, 1000, 500));
  EXPECT_EQ(features->Find("OffsetX").integer, 2448 - 100 - 1000);  // mirrored
  EXPECT_EQ(camera->Hidden().aoi[0], 100);
  ASSERT_TRUE(camera->SetTriggerMode(true));
  const auto writes = features->Writes();
  EXPECT_EQ(std::vector<std::string>(writes.end() - 4, writes.end()),
            (std::vector<std::string>{"TriggerSource=EnumEntry_TriggerSource_Software", "TriggerDelay=0.000000",
                                      "TriggerDivider=1", "TriggerMode=EnumEntry_TriggerMode_On"}));
  EXPECT_TRUE(camera->SetBitDepth(8));
  EXPECT_EQ(features->Find("PixelFormat").current, "EnumEntry_PixelFormat_BayerGR8");
  const size_t logged = sink.texts().size();
  EXPECT_FALSE(camera->SetBitDepth(12));  // no such entry: nothing written, nothing logged
  EXPECT_EQ(sink.texts().size(), logged);
  BinningHWParams params;
  ASSERT_TRUE(camera->GetCurrentBinningHWParams(&params));
  EXPECT_TRUE(params.mirrored);
  EXPECT_EQ(params.widthIncrement, 12);
  EXPECT_EQ(params.offsetXIncrement, 12);
  EXPECT_EQ(params.heightIncrement, 2);
  EXPECT_EQ(params.maximumWidth, 2448);
  double minimum = 0, maximum = 0, increment = 0;
  camera->GetGainRange(&minimum, &maximum, &increment);
  EXPECT_EQ(maximum, 16.0);
  EXPECT_EQ(increment, 0.01);  // no fixed increment
  features->Find("TriggerSource").name = "TriggerSourceX";
  EXPECT_FALSE(camera->SetTriggerMode(true));
  EXPECT_EQ(sink.texts().back().rfind("### SetTriggerMode(1): Error-Code: 11", 0), 0u) << sink.texts().back();
  features->Find("Gain").name = "GainX";
  EXPECT_FALSE(camera->SetGain(2.0));
  EXPECT_EQ(sink.texts().back().rfind("### SetGain: Error-Code: 11", 0), 0u) << sink.texts().back();
}

TEST_F(BringUp, TheZRM800BuildsItsFiveModesAndDefaultSettings) {
  Devices({"TAVREN ZRM800-CAM-M"});
  exposureMinimum = 25;
  exposureIncrement = 1;
  Camera("TAVREN ZRM800-CAM-M", {"Mono8", "Mono10p", "Mono12p"});
  features->Find("SensorWidth").integer = 3088;
  features->Find("SensorHeight").integer = 2076;
  auto camera = Make(kModelZRM800);
  ASSERT_EQ(camera->Initialize(), Ok);
  ASSERT_EQ(camera->GetModeCount(), 5u);
  const std::vector<std::pair<std::wstring, std::int32_t>> names{
      {L"Full resolution", -1}, {L"Square 1:1", 15}, {L"2x2 Binning", -1}, {L"2x2 subsampling", -1}, {L"Full-HD", 12}};
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    auto mode = std::dynamic_pointer_cast<CZRM800Mode>(camera->GetMode(static_cast<std::int32_t>(i)));
    ASSERT_NE(mode, nullptr) << i;
    EXPECT_EQ(mode->Name(), names[i].first);
    std::int32_t value = -1;
    EXPECT_EQ(mode->GetModeProperty(7, &value), names[i].second >= 0) << i;
    if (names[i].second >= 0) {
      EXPECT_EQ(value, names[i].second);
    }
    EXPECT_EQ(mode->GetModeProperty(15, &value), i == 3) << i;
    EXPECT_EQ(mode->GetColorType(), 1);
    EXPECT_EQ(mode->GetBitDepth(), 12);
    std::int32_t black = 0;
    mode->GetTimingValue(&black);
    EXPECT_EQ(black, 6);
    EXPECT_NE(mode->GetShadingCorrectionCapabilities(), nullptr);
    EXPECT_EQ(mode->GetExtendedModeCapabilities(), nullptr);
    EXPECT_EQ(mode->GetWhiteBalanceCapabilities(), nullptr);
    EXPECT_EQ(mode->GetHotPixelsCorrectionCapabilities(), nullptr);
    std::uint8_t block[ParameterBlockSize] = {};
    mode->GetParameterBlock(block);
    std::uint32_t mask = 0;
    std::memcpy(&mask, block, 4);
    EXPECT_EQ(mask, 609u);
  }
  std::int32_t property = 0;
  camera->GetMode(4)->GetModeProperty(16, &property);
  EXPECT_EQ(property, 6);
  std::int32_t width = 0, height = 0;
  const std::vector<std::int32_t> binned{3450, 3450, 6900, 6900, 5175};
  for (std::int32_t i = 0; i < 5; ++i) {
    camera->GetMode(i)->GetBinnedPixelSize(&width, &height);
    EXPECT_EQ(width, binned[static_cast<size_t>(i)]) << i;
  }
  auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(camera->GetMode(2));
  EXPECT_EQ(mode->frameRateLimit, 55.0);  // measured for a row without a limit of its own
  EXPECT_EQ(std::dynamic_pointer_cast<CVRN_CrestMode>(camera->GetMode(0))->frameRateLimit, 30.0);
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  camera->GetMode(0)->GetExposureLimits(&minimum, &maximum, &step);
  EXPECT_EQ(minimum, 25000u);
  EXPECT_EQ(maximum, 15000000000u);
  double low = 0, high = 0, gainStep = 0, factor = 0;
  std::int32_t kind = 0;
  ASSERT_EQ(camera->GetMode(0)->GetParameterRange(1, &low, &high, &gainStep, &kind), Ok);
  EXPECT_EQ(high, 100.0);
  ASSERT_EQ(camera->GetMode(0)->GetParameterListValue(1, 100, &factor), Ok);
  EXPECT_DOUBLE_EQ(factor, 14.5);
  std::shared_ptr<ICameraSettings> settings;
  ASSERT_EQ(camera->GetSettings(settings), Ok);
  ASSERT_NE(std::dynamic_pointer_cast<CZRM800Settings>(settings), nullptr);
  EXPECT_EQ(settings->GetModeIndex(), 0u);
  EXPECT_EQ(settings->GetExposureTime(), 10000000u);
  EXPECT_EQ(settings->GetTriggerMode(), 1);
  std::int32_t x = -1, y = -1, w = 0, h = 0;
  settings->GetRoi(&x, &y, &w, &h);
  EXPECT_EQ(w, 3088);
  EXPECT_EQ(h, 2076);
  EXPECT_EQ(camera->SetSettings(settings), Ok);  // the defaults apply
}

// A camera whose modes the test adds in place of its model's table.
class ModeCamera : public CVRN_CrestCamera {
 public:
  using CVRN_CrestCamera::CVRN_CrestCamera;
  using CCameraBase::AddMode;
  ResultCode OnInitialized() override { return Ok; }
};

TEST_F(BringUp, SettingsAreAppliedWhereTheyDiffer) {
  Devices({"TAVREN QZ430"});
  Camera("TAVREN QZ430", {"BayerRG8", "BayerRG10p"});
  auto camera = std::make_shared<ModeCamera>(0, kModelQZ430, GetModelDescription(kModelQZ430));
  auto rules = std::make_shared<SharedParams>();
  auto addMode = [&](std::uint16_t binning, std::uint16_t width, std::uint16_t height, double frameRate) {
    auto mode = std::make_shared<CVRN_CrestMode>(camera->SharedProperties(),
                                                 std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}});
    mode->SetBinning(binning, binning);
    mode->SetImageSize(width, height);
    mode->sensorAreaWidth = width;
    mode->sensorAreaHeight = height;
    mode->SetBitDepth(10);
    mode->frameRateLimit = frameRate;
    mode->SetSupportedTriggerModes(1 | 2);
    BinningHWParams p;
    p.widthIncrement = p.heightIncrement = p.offsetXIncrement = p.offsetYIncrement = 2;
    p.maximumWidth = width;
    p.maximumHeight = height;
    (*rules)[{binning, binning, 0}] = p;
    camera->AddMode(mode);
  };
  ASSERT_EQ(camera->Initialize(), Ok);  // empties the mode list first
  addMode(1, 2448, 2048, 30.0);
  addMode(2, 1224, 1024, 60.0);
  auto& gains = camera->SharedProperties()->gainTable;  // in place of the one bring-up built
  gains.clear();
  for (int i = 0; i <= 100; ++i) gains.push_back({1.3 + i * 0.1, 1.0 + i * 0.1});
  const CamRect full{0, 0, 2448, 2048};
  auto first = std::make_shared<CVRN_CrestSettings>(*camera, 0, 10000000, 0, &full, rules);
  size_t from = features->Writes().size();
  ASSERT_EQ(camera->SetSettings(first), Ok);
  auto writes = WritesSince(from);
  for (const char* expected :
       {"TriggerMode=EnumEntry_TriggerMode_Off", "ExposureTime=10000.000000", "AcquisitionFrameRateTarget=30.000000",
        "PixelFormat=EnumEntry_PixelFormat_BayerRG10p", "Width=2448", "Height=2048", "Gain=1.300000"})
    EXPECT_TRUE(Contains(writes, expected)) << expected;

  const CamRect binned{0, 0, 1224, 1024};
  auto second = std::make_shared<CVRN_CrestSettings>(*camera, 1, 10000000, 0, &binned, rules);
  from = features->Writes().size();
  ASSERT_EQ(camera->SetSettings(second), Ok);
  writes = WritesSince(from);
  const std::vector<std::string> expected{"AcquisitionFrameRateTargetEnable=0",
                                          "AcquisitionFrameRateTarget=60.000000",
                                          "AcquisitionFrameRateTargetEnable=1",
                                          "OffsetX=0", "OffsetY=0", "Width=2448", "Height=2048", "OffsetX=0", "OffsetY=0",
                                          "BinningHorizontal=2", "BinningVertical=2",
                                          "OffsetX=0", "OffsetY=0", "Width=1224", "Height=1024", "OffsetX=0", "OffsetY=0"};
  EXPECT_EQ(writes, expected);  // no exposure, trigger, bit depth or gain: they did not change

  auto brighter = std::dynamic_pointer_cast<CVRN_CrestSettings>(second->Clone());
  ASSERT_EQ(brighter->SetParameter(1, 100.0), Ok);
  ASSERT_EQ(brighter->SetTriggerMode(2), Ok);
  from = features->Writes().size();
  ASSERT_EQ(camera->SetSettings(brighter), Ok);
  writes = WritesSince(from);
  EXPECT_EQ(writes, (std::vector<std::string>{"TriggerSource=EnumEntry_TriggerSource_Software",
                                              "TriggerDelay=0.000000", "TriggerDivider=1",
                                              "TriggerMode=EnumEntry_TriggerMode_On", "Gain=11.300000"}));
  features->Find("Gain").name = "GainX";  // the camera refuses the next gain: still connected
  auto darker = std::dynamic_pointer_cast<CVRN_CrestSettings>(brighter->Clone());
  ASSERT_EQ(darker->SetParameter(1, 5.0), Ok);
  EXPECT_EQ(camera->SetSettings(darker), Failed);
}

// UserData2 of a QZ430M through the file-access features, moving at most 8 bytes an operation.
class Prototype : public BringUp {
 protected:
  void SetUp() override {
    BringUp::SetUp();
    Devices({"TAVREN QZ430M"});
    Camera("TAVREN QZ430M", {"Mono8", "Mono10p"});
    file = std::make_unique<fakecamera::FakeCameraFile>(*features, 8);
    file->content = "ZRM800Prototype";
  }
  void TearDown() override {
    file.reset();
    BringUp::TearDown();
  }
  void Accept(int value) { std::ofstream(folder / "genicamdrv.ini") << "[GENERAL]\nAccept_ZRM800-CAM-M_Prototype=" << value << "\n"; }

  std::unique_ptr<fakecamera::FakeCameraFile> file;
};

TEST_F(Prototype, AMarkedQZ430MOpensAsZRM800OnlyWhenAccepted) {
  Accept(1);
  auto zrm = Make(kModelZRM800);
  ASSERT_EQ(zrm->Initialize(), Ok);
  EXPECT_EQ(file->reads, (std::vector<std::pair<size_t, size_t>>{{0, 8}, {8, 7}, {0, 8}, {8, 7}}));  // counting, then bring-up
  EXPECT_EQ(features->Find("FileOpenStatus").current, "EnumEntry_FileOpenStatus_Close");
  zrm->Uninitialize();
  file->content = "ZRM800Prototype!";  // 16 bytes: no mark
  EXPECT_EQ(zrm->Initialize(), 1u);
  EXPECT_EQ(Make(kModelQZ430M)->Initialize(), Ok);
}

TEST_F(Prototype, WithoutTheSettingTheFilesAreNotRead) {
  Accept(0);
  EXPECT_EQ(Make(kModelZRM800)->Initialize(), 1u);
  EXPECT_EQ(Make(kModelQZ430M)->Initialize(), Ok);
  EXPECT_TRUE(file->reads.empty());
}

TEST_F(Prototype, FileReadsGoInChunksAndAChunkSizeBelowOneFailsAtOnce) {
  file->content = std::string(20, 'x');
  auto camera = Make(kModelQZ430M);
  auto& hidden = camera->Hidden();
  hidden.remoteNodeMap = features->Map();
  std::vector<std::uint8_t> read;
  ASSERT_TRUE(hidden.OpenCameraFile(2, true));
  EXPECT_TRUE(hidden.ReadCameraFile(20, 0, read));
  EXPECT_EQ(read.size(), 20u);
  EXPECT_EQ(file->reads, (std::vector<std::pair<size_t, size_t>>{{0, 8}, {8, 8}, {16, 4}}));
  file->reads.clear();
  EXPECT_FALSE(hidden.ReadCameraFile(30, 0, read));  // the camera moves fewer bytes than asked
  EXPECT_EQ(read.size(), 36u);                        // the chunks before stay appended
  EXPECT_EQ(file->reads, (std::vector<std::pair<size_t, size_t>>{{0, 8}, {8, 8}, {16, 8}}));
  features->Find("FileAccessLength").integerMax = 0;
  file->reads.clear();
  EXPECT_FALSE(hidden.ReadCameraFile(20, 0, read));
  EXPECT_TRUE(file->reads.empty());
  EXPECT_FALSE(hidden.WriteCameraFile(4, 0, {1, 2, 3, 4}));
  EXPECT_TRUE(hidden.CloseCameraFile());
}

}  // namespace
