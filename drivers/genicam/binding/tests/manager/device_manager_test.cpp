// The device manager over the fake camera API's scripted module tree. The
// manager is one per process: the first test meets it unmade, every other
// test resets it when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_tree.h"
#include "platform/debug_output.h"
#include "platform/events.h"
#include "platform/text_sink.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;
using vision::DeviceManager;
using fakevision::FakeTree;
using fakevision::TreeNode;
constexpr auto Scan = DeviceManager::UpdatePolicy::ScanEnvironment;

TEST(DeviceManagerFirstUse, NeedsTheInitializedCameraApi) {
  fakevision::reset();
  FakeTree tree;
  tree.initialized = 0;
  try {
    DeviceManager::Instance();
    FAIL() << "nothing thrown";
  } catch (const NotInitializedException& e) {
    EXPECT_STREQ(e.what(),
                 "TAVREN Vision genericC++ library not initialized. Call vision::Library::Initialize() / "
                 "VISION_C_ABI_PREFIX VISION_InitializeLibrary() before anything else.");
  }
  tree.initialized = 1;
  EXPECT_TRUE(DeviceManager::Instance().Devices().empty());
  fakevision::reset();
}

class DeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevision::reset();
    tree = std::make_unique<FakeTree>();
    manager = &DeviceManager::Instance();
    foundHandle = manager->RegisterDeviceFoundCallback(
        [this](const std::shared_ptr<DeviceDescriptor>& d) { found.push_back(d->Key()); });
    lostHandle = manager->RegisterDeviceLostCallback([this](const std::string& key) { lost.push_back(key); });
  }
  void TearDown() override {
    manager->UnregisterDeviceFoundCallback(foundHandle);
    manager->UnregisterDeviceLostCallback(lostHandle);
    manager->Reset(true);
    tree.reset();
    fakevision::reset();
  }

  // A producer in the environment whose system has IF1 with CAM1 and CAM2.
  TreeNode* TwoCameras(const std::string& path = "/p/a.cti") {
    systemNode = tree->Producer(path);
    tree->environment.push_back(path);
    interfaceNode = tree->Plug(systemNode, "IF1");
    tree->Plug(interfaceNode, "CAM1");
    tree->Plug(interfaceNode, "CAM2");
    return interfaceNode;
  }
  std::vector<std::string> DeviceKeys() {
    std::vector<std::string> keys;
    for (const auto& d : manager->Devices()) keys.push_back(d->Key());
    return keys;
  }
  void Update(std::vector<std::string>* errors = nullptr) {
    manager->Update(Scan, errors ? DeviceManager::ErrorCallback([errors](const std::string& e) { errors->push_back(e); })
                                 : DeviceManager::ErrorCallback());
  }

  std::unique_ptr<FakeTree> tree;
  DeviceManager* manager = nullptr;
  TreeNode* systemNode = nullptr;
  TreeNode* interfaceNode = nullptr;
  std::vector<std::string> found, lost;
  DeviceManager::DeviceFoundCallback* foundHandle = nullptr;
  DeviceManager::KeyCallback* lostHandle = nullptr;
  const std::string cam1 = "TL:/p/a.cti|System|IF1|CAM1", cam2 = "TL:/p/a.cti|System|IF1|CAM2";
};

TEST_F(DeviceManagerTest, AttachedDevicesAreListedAndToldFoundAndLostByKey) {
  TwoCameras();
  Update();
  EXPECT_EQ(DeviceKeys(), (std::vector<std::string>{cam1, cam2}));
  EXPECT_EQ(found, DeviceKeys());
  ASSERT_EQ(manager->Systems().size(), 1u);
  ASSERT_EQ(manager->Interfaces().size(), 1u);
  EXPECT_EQ(manager->Interfaces()[0]->Key(), "TL:/p/a.cti|System|IF1");
  tree->Pull(interfaceNode, interfaceNode->present[0]);
  Update();
  EXPECT_EQ(lost, std::vector<std::string>{cam1});  // the key, not the ID
  EXPECT_EQ(DeviceKeys(), std::vector<std::string>{cam2});
  Update();
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(fakevision::count("VISION_ProducerLibrary_Construct"), 1u);
  // Only the update mechanism's found and lost registrations stay.
  EXPECT_EQ(tree->Registrations(systemNode), 2u);
  EXPECT_EQ(tree->Registrations(interfaceNode), 2u);
}

TEST_F(DeviceManagerTest, TheDevicesOfALostInterfaceAreLostWithIt) {
  TwoCameras();
  Update();
  tree->Pull(systemNode, interfaceNode);  // its devices are still there behind it
  Update();
  EXPECT_EQ(lost, (std::vector<std::string>{cam1, cam2}));
  EXPECT_TRUE(manager->Interfaces().empty());
  EXPECT_TRUE(manager->Devices().empty());
}

TEST_F(DeviceManagerTest, ProducersThatFailToOpenAreTriedOnEveryUpdate) {
  TwoCameras();
  tree->environment = {"/p/gone.cti", "/p/bad.cti", "/p/a.cti", "/p/a.cti"};
  tree->openFailures["/p/bad.cti"] = 1;
  std::vector<std::string> errors;
  Update(&errors);
  Update(&errors);
  const std::string report = "[CTI - /p/bad.cti]: Error-Code: 1 (VISION_RETURN_CODE_ERROR) | Error-Description: "
                             "cannot load /p/bad.cti";
  EXPECT_EQ(errors, (std::vector<std::string>{report, report}));  // nothing for the one not available
  EXPECT_EQ(tree->constructSizes.size(), 5u);  // gone and bad twice each, a.cti once
  EXPECT_EQ(manager->Systems().size(), 1u);
}

TEST_F(DeviceManagerTest, AFailingSystemOrInterfaceIsReportedByKeyWithWhatItOpened) {
  TwoCameras();
  TreeNode* broken = tree->Plug(systemNode, "IF2");
  fakevision::on(&VISION_InterfaceDescriptor_OpenInterface, [broken](VISION_INTERFACE_DESCRIPTOR* h, VISION_INTERFACE** i) {
    if (FakeTree::Node(h) == broken) return fakevision::fail(4, "interface busy");
    return *i = reinterpret_cast<VISION_INTERFACE*>(h), 0;
  });
  std::vector<std::string> errors;
  Update(&errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("[System - TL:/p/a.cti|System]: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("interface busy"), std::string::npos) << errors[0];
  ASSERT_EQ(manager->Interfaces().size(), 1u);  // opened before the failure
  EXPECT_EQ(DeviceKeys(), (std::vector<std::string>{cam1, cam2}));
  EXPECT_EQ(tree->Registrations(systemNode), 2u);

  errors.clear();
  fakevision::on(&VISION_Interface_UpdateDevices,
                 [](VISION_INTERFACE*, uint64_t) { return fakevision::fail(13, "no answer"); });
  Update(&errors);
  EXPECT_EQ(errors, std::vector<std::string>{"[Interface - TL:/p/a.cti|System|IF1]: Error-Code: 13 "
                                             "(VISION_RETURN_CODE_TIMEOUT) | Error-Description: no answer"});
  EXPECT_EQ(tree->Registrations(interfaceNode), 2u);
}

TEST_F(DeviceManagerTest, AFailedUnregistrationIsLoggedAndTheUpdateGoesOn) {
  TwoCameras();
  platform::CollectingTextSink sink;
  auto* previous = platform::setDebugOutputSink(&sink);
  tree->unregisterFailures = 1;  // the system task's lost registration
  std::vector<std::string> errors;
  Update(&errors);
  platform::setDebugOutputSink(previous);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(DeviceKeys(), (std::vector<std::string>{cam1, cam2}));
  const auto texts = sink.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            "### UnregisterCallback: Error-Code: 1 (VISION_RETURN_CODE_ERROR) | Error-Description: unregistration "
            "refused\n");
  EXPECT_EQ(tree->Registrations(systemNode), 3u);  // the found one still ended
}

TEST_F(DeviceManagerTest, ResetRefusesWhileADeviceIsOpenAndNamesIt) {
  TwoCameras();
  Update();
  auto device = manager->Devices().at(0)->OpenDevice(DeviceAccessType::Control);
  auto again = manager->Devices().at(0)->OpenDevice(DeviceAccessType::Control);
  again.reset();
  try {
    manager->Reset(false);
    FAIL() << "nothing thrown";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(),
                 "Can't reset the device manager while there are devices open. The following devices (1) are "
                 "open: Camera CAM1 ");
  }
  EXPECT_EQ(manager->Devices().size(), 2u);
  device.reset();
  manager->Reset(false);
  EXPECT_EQ(lost, (std::vector<std::string>{cam1, cam2}));
  EXPECT_TRUE(manager->Devices().empty());
  EXPECT_TRUE(manager->Systems().empty());
  EXPECT_EQ(tree->destructed.back(), "library /p/a.cti");
  Update();  // the producer is opened again
  EXPECT_EQ(manager->Devices().size(), 2u);
}

TEST_F(DeviceManagerTest, QueuedPathsAloneWithoutTheEnvironment) {
  TwoCameras("/p/a.cti");
  tree->Producer("/p/b.cti");
  manager->QueueProducerPath("/p/b.cti");
  manager->Update(DeviceManager::UpdatePolicy::DontScanEnvironment, {});
  EXPECT_EQ(fakevision::count("VISION_EnvironmentInspector_UpdateCTIPaths"), 0u);
  ASSERT_EQ(manager->Systems().size(), 1u);
  EXPECT_EQ(manager->Systems()[0]->Key(), "TL:/p/b.cti|System");
  manager->Update(DeviceManager::UpdatePolicy::DontScanEnvironment, {});  // the queue was emptied
  EXPECT_EQ(fakevision::count("VISION_ProducerLibrary_Construct"), 1u);
}

TEST_F(DeviceManagerTest, LibraryCloseLetsGoOfEverythingOnceTheCameraApiIsClosed) {
  TwoCameras();
  fakevision::on(&VISION_Library_Initialize, [] { return 0; });
  fakevision::on(&VISION_Library_Close, [this] { return tree->initialized = 0, 0; });
  vision::Library::Initialize();
  Update();
  vision::Library::Close();
  EXPECT_EQ(lost, (std::vector<std::string>{cam1, cam2}));
  EXPECT_TRUE(manager->Devices().empty());
  tree->initialized = 1;
  fakevision::on(&VISION_Library_Close, [] { return fakevision::fail(2, "not initialized"); });
  EXPECT_THROW(vision::Library::Close(), NotInitializedException);
}

TEST_F(DeviceManagerTest, TheUpdateLoopLogsEachFailedUpdateUntilStopped) {
  fakevision::on(&VISION_EnvironmentInspector_GetNumCTIPaths,
                 [](size_t*) { return fakevision::fail(11, "GENICAM_GENTL64_PATH is not set"); });
  platform::CollectingTextSink sink;
  auto* previous = platform::setDebugOutputSink(&sink);
  platform::Event stop(platform::Event::Reset::Auto);
  const auto started = std::chrono::steady_clock::now();
  std::thread loop([&stop] { vision::DeviceUpdateLoop(stop); });
  const bool two = sink.waitForCount(2, std::chrono::seconds(10));
  stop.set();
  loop.join();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  platform::setDebugOutputSink(previous);
  ASSERT_TRUE(two);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));  // one every 500 ms
  for (const auto& text : sink.texts())
    EXPECT_EQ(text,
              "### StartDeviceUpdateThread: Error-Code: 11 (VISION_RETURN_CODE_NOT_FOUND) | Error-Description: "
              "GENICAM_GENTL64_PATH is not set\n");
}

}  // namespace
