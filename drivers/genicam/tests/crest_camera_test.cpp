// The GenICam camera plug-in over the fake camera API: its factory list, the
// camera list and exports, feature access, camera information, temperature,
// status LED, device callbacks and exposure-end signals.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cdk/factory.h"
#include "exports.h"
#include "fake_events.h"
#include "fake_features.h"
#include "fake_tree.h"
#include "platform/debug_output.h"
#include "platform/events.h"
#include "platform/text_sink.h"
#include "signal_receiver.h"


namespace {

using namespace kvi::cdk;
using fakecamera::FakeFeatures;
using fakevision::FakeTree;
using vision::core::InvalidCastException;

class Plugin : public fakecamera::CameraTest {
 protected:
  // A camera of the model with the features as its node map.
  std::shared_ptr<CVRN_CrestCamera> Camera(std::int32_t type = kModelQZ430) {
    auto camera = std::make_shared<CVRN_CrestCamera>(0, type, GetModelDescription(type));
    camera->Hidden().remoteNodeMap = features->Map();
    return camera;
  }

};

TEST_F(Plugin, TheFactoryListRunsFromKS524MToZRM800) {
  ICameraFactory* factory = cdk_GetICameraFactory();
  ASSERT_NE(factory, nullptr);
  const std::vector<std::wstring> expected{L"KS-524M",      L"KS-512C",      L"Tavren RB250",       L"Tavren QZ460",
                                           L"Tavren QZ430M", L"Tavren QZ430", L"Tavren ZRM800-CAM-M"};
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    wchar_t name[64] = {};
    std::size_t length = 64;
    ASSERT_EQ(factory->GetCameraName(i, &length, name), Ok) << i;
    EXPECT_EQ(std::wstring(name), expected[i]);
  }
  wchar_t name[64] = {};
  std::size_t length = 64;
  EXPECT_EQ(factory->GetCameraName(7, &length, name), OutOfRange);
  std::shared_ptr<ICamera> camera;
  ASSERT_EQ(factory->GetCamera(L"Tavren QZ460", 1, camera), Ok);
  auto* crest = dynamic_cast<CVRN_CrestCamera*>(camera.get());
  ASSERT_NE(crest, nullptr);
  EXPECT_EQ(crest->ModelTypeOf(), kModelQZ460);
  EXPECT_EQ(crest->CameraIndex(), 1);
  EXPECT_EQ(crest->Initialize(), 1u);  // no such camera connected
}

TEST_F(Plugin, LoadingStartsTheUpdateThreadAndUnloadingClosesTheCameraApi) {
  fakevision::on(&VISION_Library_Initialize, [] { return 0; });
  fakevision::on(&VISION_Library_Close, [] { return 0; });
  cdk_GetICameraFactory()->NotifyLoaded();
  cdk_GetICameraFactory()->NotifyUnloading();
  EXPECT_EQ(fakevision::count("VISION_Library_Initialize"), 1u);
  EXPECT_EQ(fakevision::count("VISION_Library_Close"), 1u);
  StopDeviceUpdateThread();  // without a thread it only closes the camera API
  EXPECT_EQ(fakevision::count("VISION_Library_Close"), 2u);
}

TEST_F(Plugin, ACameraApiThatCannotStartIsLoggedAndNoThreadRuns) {
  fakevision::on(&VISION_Library_Initialize, [] { return fakevision::fail(16, "no producer library"); });
  cdk_GetICameraFactory()->NotifyLoaded();  // nothing thrown into the camera layer
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().back().rfind("### StartDeviceUpdateThread: Error-Code: 16", 0), 0u) << sink.texts().back();
  fakevision::on(&VISION_Library_Close, [] { return 0; });
  cdk_GetICameraFactory()->NotifyUnloading();
}

TEST_F(Plugin, AProgramEndingWithTheUpdateThreadRunningEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fakevision::on(&VISION_Library_Initialize, [] { return 0; });
        cdk_GetICameraFactory()->NotifyLoaded();  // the camera layer never unloads the plug-in
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread is waiting by now
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Plugin, CamerasAreCountedByTheExportsModelNumbers) {
  auto* systemNode = tree->Producer("/p/a.cti");
  tree->environment = {"/p/a.cti"};
  auto* itf = tree->Plug(systemNode, "IF1");
  std::map<std::string, std::string> models{{"C1", "TAVREN QZ430"},
                                            {"C2", "TAVREN KS-524"},
                                            {"C3", "TAVREN QZ430"},
                                            {"C4", "TAVREN QZ430 Digital Microscope Camera"},
                                            {"C5", "TAVREN QZ430-Service"},
                                            {"C6", "tavren qz430"}};
  for (const auto& entry : models) tree->Plug(itf, entry.first);
  fakevision::on(&VISION_DeviceDescriptor_GetModelName, [&models](VISION_DEVICE_DESCRIPTOR* h, char* t, size_t* s) {
    const std::string& model = models.at(FakeTree::Node(h)->id);
    if (t == nullptr) return *s = model.size() + 1, 0;
    std::memcpy(t, model.c_str(), model.size() + 1);
    return 0;
  });
  EXPECT_EQ(VRNCrestGetCameraCount(8), 3);
  EXPECT_EQ(VRNCrestGetCameraCount(9), 0);
  EXPECT_EQ(VRNCrestGetCameraCount(0), 3);  // KS-524, the service firmware and the wrong case
  fakevision::on(&VISION_EnvironmentInspector_GetNumCTIPaths,
                 [](size_t*) { return fakevision::fail(11, "no producer path"); });
  EXPECT_EQ(VRNCrestGetCameraCount(8), 0);
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().back(),
            "### GetCameraList: Error-Code: 11 (VISION_RETURN_CODE_NOT_FOUND) | Error-Description: no producer path\n");
}

TEST_F(Plugin, SerialNumbersAnswerOnlyWithRoomForTheNul) {
  auto camera = Camera();
  camera->Hidden().serialNumber = L"AB12345678";
  camera->Hidden().shortSerialNumber = L"12345678";
  char buffer[16] = {};
  EXPECT_FALSE(camera->GetCompleteSerialNumber("12345678", buffer, 10));
  EXPECT_TRUE(camera->GetCompleteSerialNumber("12345678", buffer, 11));
  EXPECT_STREQ(buffer, "AB12345678");
  EXPECT_FALSE(camera->GetCompleteSerialNumber("1234567", buffer, 16));
  // The exports ask initialised cameras only.
  EXPECT_EQ(VRNCrestGetCompleteSerialNumber("12345678", buffer, 16), 0);
  int count = -1;
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, nullptr), 0);
  EXPECT_EQ(VRNCrestGetStoredHotPixelCount(nullptr, &count), 0);
  EXPECT_EQ(count, -1);
}

TEST_F(Plugin, FeatureAccessorsReadAndWriteThroughTheNodeMap) {
  features->Integer("SensorWidth", (int64_t{1} << 32) + 2448);
  auto& gain = features->Float("Gain", 2.0);
  gain.numberMin = 1.0;
  gain.numberMax = 16.0;
  gain.numberIncrement = 0.5;
  gain.incrementType = 0;  // no fixed increment
  features->Enumeration("TriggerMode", {"Off", "On"});
  features->Enumeration("PixelFormat", {"BayerRG8", "BayerRG10", "BayerRG10p"});
  features->Find("EnumEntry_PixelFormat_BayerRG8").access = 1;
  features->Find("EnumEntry_PixelFormat_BayerRG10").access = 0;
  features->String("DeviceSerialNumber", "AB12345678");
  features->Command("AcquisitionStart");
  features->Register("LUT");
  auto camera = Camera();
  auto& hidden = camera->Hidden();

  std::int32_t narrow = 0;
  hidden.GetIntegerValue("SensorWidth", &narrow);
  EXPECT_EQ(narrow, 2448);
  FloatRange range;
  hidden.GetFloatRange("Gain", &range);
  EXPECT_EQ(range.minimum, 1.0);
  EXPECT_EQ(range.maximum, 16.0);
  EXPECT_EQ(range.increment, -1.0);
  gain.incrementType = 1;
  hidden.GetFloatRange("Gain", &range);
  EXPECT_EQ(range.increment, 0.5);
  std::string entry;
  hidden.GetEnumValue("TriggerMode", &entry);
  EXPECT_EQ(entry, "EnumEntry_TriggerMode_Off");
  std::vector<std::shared_ptr<vision::core::nodes::EnumerationEntryNode>> available{nullptr};
  hidden.GetAvailableEnumEntries("PixelFormat", &available);
  ASSERT_EQ(available.size(), 1u);
  EXPECT_EQ(vision::core::nodes::GetNodeName(available[0]->Handle()), "EnumEntry_PixelFormat_BayerRG10p");
  std::vector<std::uint8_t> bytes;
  hidden.ReadRegisterNode("LUT", &bytes, 3);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2}));

  hidden.SetEnumValue("TriggerMode", "EnumEntry_TriggerMode_On");
  EXPECT_THROW(hidden.SetEnumValue("TriggerMode", "EnumEntry_TriggerMode_Sometimes"), vision::core::NotFoundException);
  hidden.SetIntegerValue("SensorWidth", std::int32_t{-2});
  hidden.SetFloatValue("Gain", 4.0);
  hidden.ExecuteCommand("AcquisitionStart", true);
  hidden.ExecuteCommand("AcquisitionStart", false);
  EXPECT_EQ(features->Writes(),
            (std::vector<std::string>{"TriggerMode=EnumEntry_TriggerMode_On", "SensorWidth=-2", "Gain=4.000000",
                                      "AcquisitionStart", "AcquisitionStart wait 500", "AcquisitionStart"}));
  try {
    hidden.ExecuteCommand("Gain", false);
    FAIL() << "nothing thrown";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "Invalid node cast!");
  }
  EXPECT_THROW(hidden.GetFloatValue("TriggerMode", &range.minimum), InvalidCastException);
}

TEST_F(Plugin, InformationStringsAndSizes) {
  auto camera = Camera(kModelKS524M);
  auto& hidden = camera->Hidden();
  hidden.driverVersion = L"1.4.0.3";
  hidden.shortSerialNumber = L"12345678";
  hidden.firmwareVersion = L"FW 2.1";
  hidden.cameraApiVersion = L"3.2.0.7";
  hidden.pixelWidthUm = hidden.pixelHeightUm = 3.45;
  hidden.sensorWidth = 0x10000 + 2448;
  hidden.sensorHeight = 2048;
  const std::vector<std::pair<std::int32_t, std::wstring>> strings{
      {1, L"1.4.0.3"}, {2, L"12345678"}, {3, L""}, {4, L""}, {5, L"FW 2.1"}, {6, L"KS-524M"}, {7, L"3.2.0.7"}, {9, L""}};
  for (const auto& [type, text] : strings) EXPECT_EQ(camera->GetInfoStringImpl(type, nullptr), text) << type;
  EXPECT_EQ(camera->GetTemperatureCtrl(), nullptr);
  features->Float("DeviceTemperature", 41.25);
  EXPECT_EQ(camera->GetInfoStringImpl(3, nullptr), L"41.25\u00b0C");
  std::uint16_t width = 0, height = 0;
  camera->GetPixelSizeImpl(&width, &height);
  EXPECT_EQ(width, 3450);
  EXPECT_EQ(height, 3450);
  camera->GetSensorSizeImpl(&width, &height);
  EXPECT_EQ(width, 2448);
  EXPECT_EQ(height, 2048);
  EXPECT_EQ(camera->GetInterfaceVersion(), 2);
  EXPECT_EQ(camera->GetStoredHotPixelCount(), -1);  // no list read yet
}

TEST_F(Plugin, TemperatureControlReadsSensorZeroOnly) {
  features->Float("DeviceTemperature", 36.5);
  auto camera = Camera();
  CVRN_CrestCamera::CTempCtrl control(camera.get());
  double degrees = 0;
  const size_t before = fakevision::count("VISION_FloatNode_GetValue");
  EXPECT_EQ(control.GetTemperature(1, &degrees), NotSupported);
  EXPECT_EQ(fakevision::count("VISION_FloatNode_GetValue"), before);
  EXPECT_EQ(control.GetTemperature(0, &degrees), Ok);
  EXPECT_EQ(degrees, 36.5);
  EXPECT_EQ(control.GetInterfaceVersion(), 2);
  EXPECT_FALSE(control.IsTemperatureStable(0));
}

TEST_F(Plugin, StatusLedThroughTheLedStatusSelector) {
  features->Enumeration("LEDSelector", {"LEDStatus"});
  features->Enumeration("LEDTriggerSource", {"Other", "Off", "CameraStatus", "BlinkingSlow", "BlinkingFast"});
  auto camera = Camera();
  int state = -1;
  EXPECT_FALSE(camera->GetStatusLED(&state));  // no LED found at bring-up: nothing asked
  EXPECT_FALSE(camera->SetStatusLED(1));
  EXPECT_TRUE(features->Writes().empty());
  camera->Hidden().ledAvailable = true;
  EXPECT_TRUE(camera->HasStatusLED());
  EXPECT_TRUE(camera->GetStatusLED(&state));
  EXPECT_EQ(state, 0);  // an entry outside the table
  EXPECT_TRUE(camera->SetStatusLED(2));
  EXPECT_TRUE(camera->GetStatusLED(&state));
  EXPECT_EQ(state, 2);
  EXPECT_FALSE(camera->SetStatusLED(4));
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().back().rfind("### SetStatusLED: ", 0), 0u);
  EXPECT_EQ(features->Writes().back(), "LEDSelector=EnumEntry_LEDSelector_LEDStatus");
}

TEST_F(Plugin, TheOpenDeviceIsConnectedUntilLostAndAgainWhenFound) {
  auto* systemNode = tree->Producer("/p/a.cti");
  tree->environment = {"/p/a.cti"};
  auto* itf = tree->Plug(systemNode, "IF1");
  auto* mine = tree->Plug(itf, "C1");
  auto* other = tree->Plug(itf, "C2");
  auto camera = Camera();
  auto& manager = vision::DeviceManager::Instance();
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  EXPECT_FALSE(camera->IsConnected());
  camera->Hidden().SetConnectedDevice(mine->key);
  EXPECT_TRUE(camera->IsConnected());
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});  // found, never lost
  EXPECT_TRUE(camera->IsConnected());
  tree->Pull(itf, other);
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  EXPECT_TRUE(camera->IsConnected());
  tree->Pull(itf, mine);
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  EXPECT_FALSE(camera->IsConnected());
  itf->present.push_back(mine);
  manager.Update(vision::DeviceManager::UpdatePolicy::ScanEnvironment, {});
  EXPECT_TRUE(camera->IsConnected());
}

using fakecamera::EventQueue;
using fakecamera::Receiver;

TEST_F(Plugin, ExposureEndSignalsReachTheOneReceiver) {
  features->Enumeration("EventSelector", {"ExposureEnd"});
  features->Enumeration("EventNotification", {"Off", "On"});
  features->Integer("EventExposureEnd", 7);
  auto camera = Camera();
  Receiver first(2), second(2), wrongType(1);
  EXPECT_EQ(camera->GetSignalType(), 0);
  EXPECT_EQ(camera->RegisterSignalReceiver(&first), NotSupported);  // the kit's, without exposure-end events
  camera->Hidden().exposureEndEvents = true;
  EXPECT_EQ(camera->GetSignalType(), 2);
  EXPECT_EQ(camera->RegisterSignalReceiver(&wrongType), InvalidArgument);

  EventQueue events;
  events.Script();
  struct TestDevice : vision::core::Device {
    TestDevice() : Device(reinterpret_cast<VISION_DEVICE*>(0x60), {}) {}
  };
  fakevision::on(&VISION_Device_GetKey, [](VISION_DEVICE*, char* key, size_t* size) {
    if (key == nullptr) return *size = 1, 0;
    return *key = '\0', 0;
  });
  fakevision::on(&VISION_Device_Destruct, [](VISION_DEVICE*) { return 0; });
  camera->Hidden().device = std::make_shared<TestDevice>();
  ASSERT_EQ(camera->RegisterSignalReceiver(&first), Ok);
  EXPECT_EQ(camera->RegisterSignalReceiver(&second), NotSupported);
  EXPECT_EQ(features->Writes(), (std::vector<std::string>{"EventSelector=ExposureEnd", "EventNotification=On"}));
  using namespace std::chrono_literals;
  events.Post({1, 7});  // not a remote-device event
  events.Post({4, 8});  // another exposure
  EXPECT_FALSE(first.event.wait(200ms));
  events.Post({4, 7});
  EXPECT_TRUE(first.event.wait(5s));
  camera->UnregisterSignalReceiver(&second);  // not the registered one
  EXPECT_EQ(features->Writes().size(), 2u);
  camera->UnregisterSignalReceiver(&first);
  EXPECT_EQ(features->Writes().back(), "EventNotification=Off");
  ASSERT_EQ(camera->RegisterSignalReceiver(&second), Ok);
  camera.reset();  // the worker goes with the camera
}

}  // namespace
