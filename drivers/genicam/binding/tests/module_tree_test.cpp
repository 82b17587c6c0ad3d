// Producer libraries, systems, interfaces and devices over the fake camera
// API's scripted module tree; the callback managers behind their found and
// lost reports.
#include <gtest/gtest.h>

#include "fake_tree.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;
using fakevision::FakeTree;
using fakevision::TreeNode;

class ModuleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevision::reset();
    tree = std::make_unique<FakeTree>();
  }
  void TearDown() override {
    tree.reset();
    fakevision::reset();
  }

  std::shared_ptr<System> OpenSystem(const std::string& path) { return ProducerLibrary::Open(path)->System()->OpenSystem(); }

  // One system with the interface IF1 and its camera CAM1, both updated.
  std::pair<std::shared_ptr<System>, std::shared_ptr<Interface>> OpenInterfaceWithCamera() {
    tree->Plug(tree->Plug(tree->Producer("/x/a.cti"), "IF1"), "CAM1");
    auto system = OpenSystem("/x/a.cti");
    system->UpdateInterfaces(Timeout(100));
    auto itf = system->Interfaces().at(0)->OpenInterface();
    itf->UpdateDevices(Timeout(300));
    return {system, itf};
  }

  // A device's module, remote device and data streams.
  void ScriptDeviceModules(size_t streams) {
    fakevision::on(&VISION_Device_ToModule, [](VISION_DEVICE*, VISION_MODULE** m) {
      return *m = reinterpret_cast<VISION_MODULE*>(0x10), 0;
    });
    fakevision::on(&VISION_Module_GetNumNodeMaps, [](VISION_MODULE*, size_t* n) { return *n = 0, 0; });
    fakevision::on(&VISION_Module_GetPort, [](VISION_MODULE*, VISION_PORT** p) {
      return *p = reinterpret_cast<VISION_PORT*>(0x20), 0;
    });
    fakevision::on(&VISION_Device_GetNumDataStreams, [streams](VISION_DEVICE*, size_t* n) { return *n = streams, 0; });
    fakevision::on(&VISION_Device_GetDataStream, [](VISION_DEVICE*, size_t i, VISION_DATA_STREAM_DESCRIPTOR** d) {
      return *d = reinterpret_cast<VISION_DATA_STREAM_DESCRIPTOR*>(0x30 + i), 0;
    });
    fakevision::on(&VISION_Device_GetRemoteDevice, [](VISION_DEVICE*, VISION_REMOTE_DEVICE** r) {
      return *r = reinterpret_cast<VISION_REMOTE_DEVICE*>(0x40), 0;
    });
    fakevision::on(&VISION_RemoteDevice_ToModule, [](VISION_REMOTE_DEVICE*, VISION_MODULE** m) {
      return *m = reinterpret_cast<VISION_MODULE*>(0x11), 0;
    });
    auto emptyKey = [](auto*, char* key, size_t* size) {
      if (key == nullptr) return *size = 1, 0;
      return *key = '\0', 0;
    };
    fakevision::on(&VISION_DataStreamDescriptor_GetKey, emptyKey);
    fakevision::on(&VISION_DataStream_GetKey, emptyKey);
    fakevision::on(&VISION_DataStreamDescriptor_OpenDataStream,
                   [](VISION_DATA_STREAM_DESCRIPTOR*, VISION_DATA_STREAM** s) {
                     return *s = reinterpret_cast<VISION_DATA_STREAM*>(0x50), 0;
                   });
    fakevision::on(&VISION_DataStream_GetIsGrabbing, [](VISION_DATA_STREAM*, int8_t* v) { return *v = 0, 0; });
    fakevision::on(&VISION_DataStream_Flush, [](VISION_DATA_STREAM*, int32_t) { return 0; });
    fakevision::on(&VISION_DataStream_Destruct, [this](VISION_DATA_STREAM*) {
      tree->destructed.push_back("stream");
      return 0;
    });
  }

  std::unique_ptr<FakeTree> tree;
};

TEST_F(ModuleTree, ProducerOpensItsOneSystemWithTheLibraryAsParent) {
  tree->Producer("/x/a.cti");
  auto library = ProducerLibrary::Open("/x/a.cti");
  EXPECT_EQ(tree->constructSizes, std::vector<size_t>{9});  // the NUL counted
  EXPECT_EQ(library->Key(), "TL:/x/a.cti");
  auto descriptor = library->System();
  EXPECT_EQ(library->System(), descriptor);
  EXPECT_EQ(fakevision::count("VISION_ProducerLibrary_GetSystem"), 1u);
  auto system = descriptor->OpenSystem();
  EXPECT_EQ(system->ParentLibrary(), library);
  EXPECT_EQ(system->Key(), "TL:/x/a.cti|System");
  descriptor.reset();
  EXPECT_EQ(system->ParentLibrary(), library);
  library.reset();
  EXPECT_EQ(tree->destructed, std::vector<std::string>{"library /x/a.cti"});
  try {
    system->ParentLibrary();
    FAIL() << "nothing thrown";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Pointer has expired!");
  }
  system.reset();
  EXPECT_EQ(tree->destructed.back(), "system TL:/x/a.cti|System");
  EXPECT_THROW(ProducerLibrary::Open("/x/missing.cti"), NotAvailableException);
}

TEST_F(ModuleTree, AModuleWhoseWrapperCannotBeMadeIsClosedAgain) {
  tree->Producer("/x/a.cti");
  auto library = ProducerLibrary::Open("/x/a.cti");
  auto descriptor = library->System();
  fakevision::on(&VISION_System_GetKey, [](VISION_SYSTEM*, char*, size_t*) { return fakevision::fail(10, "gone"); });
  EXPECT_THROW(descriptor->OpenSystem(), InvalidInstanceException);
  EXPECT_EQ(tree->destructed, std::vector<std::string>{"system TL:/x/a.cti|System"});
  fakevision::on(&VISION_ProducerLibrary_GetKey,
                 [](VISION_PRODUCER_LIBRARY*, char*, size_t*) { return fakevision::fail(1, "no key"); });
  EXPECT_THROW(ProducerLibrary::Open("/x/a.cti"), InternalErrorException);
  EXPECT_EQ(tree->destructed.back(), "library /x/a.cti");
}

TEST_F(ModuleTree, FoundInterfacesAreKeptByKeyUntilLost) {
  TreeNode* systemNode = tree->Producer("/x/a.cti");
  TreeNode* first = tree->Plug(systemNode, "IF1");
  TreeNode* twin = tree->Plug(systemNode, "IF1b");
  twin->key = first->key;  // another handle of the same interface
  auto system = OpenSystem("/x/a.cti");
  std::vector<std::shared_ptr<InterfaceDescriptor>> told;
  std::vector<std::string> lost;
  system->RegisterInterfaceFoundCallback([&told](const auto& d) { told.push_back(d); });
  system->RegisterInterfaceLostCallback([&lost](const std::string& id) { lost.push_back(id); });
  system->UpdateInterfaces(Timeout(100));
  ASSERT_EQ(system->Interfaces().size(), 1u);
  const auto kept = system->Interfaces()[0];
  EXPECT_EQ(kept->Key(), "TL:/x/a.cti|System|IF1");
  EXPECT_EQ(kept->ID(), "IF1");
  EXPECT_EQ(told, (std::vector<std::shared_ptr<InterfaceDescriptor>>{kept, kept}));
  EXPECT_EQ(kept->ParentSystem(), system);

  tree->Pull(systemNode, first);
  system->UpdateInterfaces(Timeout(100));
  EXPECT_EQ(lost, std::vector<std::string>{"IF1"});  // three characters, size 4
  EXPECT_TRUE(system->Interfaces().empty());

  tree->Plug(systemNode, "IF1");
  system->UpdateInterfaces(Timeout(100));
  ASSERT_EQ(system->Interfaces().size(), 1u);
  EXPECT_NE(system->Interfaces()[0], kept);
  EXPECT_EQ(fakevision::count("VISION_System_RegisterInterfaceFoundCallback"), 2u);  // ours and the mechanism's, once
}

TEST_F(ModuleTree, ALostReportOfAnUnknownIDFailsTheUpdate) {
  TreeNode* systemNode = tree->Producer("/x/a.cti");
  TreeNode* ghost = tree->Plug(systemNode, "GHOST");
  systemNode->reported.push_back(ghost);  // told before the system was opened
  tree->Pull(systemNode, ghost);
  auto system = OpenSystem("/x/a.cti");
  EXPECT_THROW(system->UpdateInterfaces(Timeout(100)), InternalErrorException);
  EXPECT_TRUE(system->Interfaces().empty());
}

TEST_F(ModuleTree, DevicesOpenUnderTheirInterfaceAndTellTheirObservers) {
  TreeNode* systemNode = tree->Producer("/x/a.cti");
  TreeNode* interfaceNode = tree->Plug(systemNode, "IF1");
  tree->Plug(interfaceNode, "CAM1");
  auto system = OpenSystem("/x/a.cti");
  system->UpdateInterfaces(Timeout(100));
  auto itf = system->Interfaces().at(0)->OpenInterface();
  EXPECT_EQ(itf->Key(), "TL:/x/a.cti|System|IF1");
  EXPECT_EQ(itf->ParentSystem(), system);
  itf->UpdateDevices(Timeout(300));
  auto descriptor = itf->Devices().at(0);
  EXPECT_EQ(descriptor->ModelName(), "Model CAM1");
  std::vector<std::shared_ptr<Device>> opened;
  descriptor->AddDeviceOpenedObserver([&opened](const std::shared_ptr<Device>& d) { opened.push_back(d); });
  EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Exclusive), BadAccessException);
  EXPECT_TRUE(opened.empty());
  auto a = descriptor->OpenDevice(DeviceAccessType::Control);
  auto b = descriptor->OpenDevice(DeviceAccessType::Control);
  EXPECT_NE(a, b);
  EXPECT_EQ(opened, (std::vector<std::shared_ptr<Device>>{a, b}));
  EXPECT_EQ(a->ParentInterface(), itf);  // not the descriptor
  EXPECT_EQ(a->DisplayName(), "Camera CAM1");
  EXPECT_EQ(a->Key(), "TL:/x/a.cti|System|IF1|CAM1");
}

TEST_F(ModuleTree, DeviceBuildsItsStreamsAndRemoteDeviceOnceAndReleasesOnlyItsOwnHandle) {
  auto [system, itf] = OpenInterfaceWithCamera();
  for (size_t streams : {size_t{0}, size_t{1}}) {
    ScriptDeviceModules(streams);
    tree->destructed.clear();
    auto device = itf->Devices().at(0)->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(device->DataStreams().size(), streams);
    auto remote = device->RemoteDevice();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(device->RemoteDevice(), remote);
    EXPECT_EQ(remote->ParentDevice(), device);
    EXPECT_TRUE(remote->NodeMaps().empty());
    if (streams == 1) {
      auto stream = device->DataStreams()[0]->OpenDataStream();
      EXPECT_EQ(stream->ParentDevice(), device);
      stream.reset();
    }
    device.reset();
    EXPECT_EQ(tree->destructed.back(), "device CAM1");
    EXPECT_EQ(fakevision::count("VISION_Device_GetNumDataStreams"), streams + 1);
  }
}

TEST_F(ModuleTree, AFailingUnregistrationSkipsTheRestButTheSystemIsClosed) {
  TreeNode* systemNode = tree->Producer("/x/a.cti");
  auto system = OpenSystem("/x/a.cti");
  system->UpdateInterfaces(Timeout(100));  // found and lost registered
  system->RegisterInterfaceFoundCallback([](const auto&) {});
  EXPECT_EQ(tree->Registrations(systemNode), 3u);
  tree->unregisterFailures = 1;
  system.reset();
  EXPECT_EQ(fakevision::count("VISION_System_UnregisterInterfaceFoundCallback"), 1u);
  EXPECT_EQ(fakevision::count("VISION_System_UnregisterInterfaceLostCallback"), 0u);
  EXPECT_EQ(tree->destructed.back(), "system TL:/x/a.cti|System");
}

TEST_F(ModuleTree, AFoundReportWhileTheSystemIsDestroyedReachesNobody) {
  TreeNode* systemNode = tree->Producer("/x/a.cti");
  TreeNode* late = tree->Plug(systemNode, "IF1");
  auto system = OpenSystem("/x/a.cti");
  bool called = false;
  system->RegisterInterfaceFoundCallback([&called](const auto&) { called = true; });
  // The report races the destruction: it arrives as the registration ends.
  fakevision::on(&VISION_System_UnregisterInterfaceFoundCallback, [systemNode, late](VISION_SYSTEM*, VISION_CALLBACK_HANDLE h) {
    auto registration = systemNode->found.at(reinterpret_cast<uintptr_t>(h));
    reinterpret_cast<VISION_INTERFACE_FOUND_CALLBACK>(registration.callback)(
        FakeTree::Handle<VISION_INTERFACE_DESCRIPTOR>(late), registration.context);
    return 0;
  });
  system.reset();
  EXPECT_FALSE(called);
  EXPECT_EQ(fakevision::count("VISION_InterfaceDescriptor_GetKey"), 0u);
}

TEST_F(ModuleTree, InformationChangedRolesReachTheCallback) {
  auto [system, itf] = OpenInterfaceWithCamera();
  VISION_INFORMATION_CHANGED_CALLBACK adapter = nullptr;
  void* context = nullptr;
  fakevision::on(&VISION_DeviceDescriptor_RegisterInformationChangedCallback,
                 [&](VISION_DEVICE_DESCRIPTOR*, VISION_INFORMATION_CHANGED_CALLBACK cb, void* ctx,
                     VISION_CALLBACK_HANDLE* h) {
                   adapter = cb;
                   context = ctx;
                   *h = reinterpret_cast<VISION_CALLBACK_HANDLE>(0x99);
                   return 0;
                 });
  fakevision::on(&VISION_DeviceDescriptor_UnregisterInformationChangedCallback,
                 [](VISION_DEVICE_DESCRIPTOR*, VISION_CALLBACK_HANDLE) { return 0; });
  std::vector<std::vector<int32_t>> told;
  auto descriptor = itf->Devices().at(0);
  descriptor->RegisterInformationChangedCallback([&told](const std::vector<int32_t>& roles) { told.push_back(roles); });
  const int32_t roles[] = {2, 5};
  adapter(nullptr, 0, context);
  adapter(roles, 2, context);
  EXPECT_EQ(told, (std::vector<std::vector<int32_t>>{{}, {2, 5}}));
  itf.reset();
  system.reset();
  descriptor.reset();  // the last holder: its registration ends with it
  EXPECT_EQ(fakevision::count("VISION_DeviceDescriptor_UnregisterInformationChangedCallback"), 1u);
}

TEST(CallbackManagers, RegistrationsAreKeptUntilTheCameraApiHasLetGo) {
  using Handle = std::function<void()>*;
  struct Context {
    int value;
  };
  std::vector<uintptr_t> unregistered;
  bool refuse = false;
  uintptr_t next = 0x10;
  std::vector<int> contexts;
  CallbackManager<Handle, Context> manager(
      [&](void* context) -> Handle {
        if (refuse) throw InternalErrorException("refused");
        contexts.push_back(static_cast<Context*>(context)->value);
        return reinterpret_cast<Handle>(next++);
      },
      [&](Handle h) {
        unregistered.push_back(reinterpret_cast<uintptr_t>(h));
        if (refuse) throw InternalErrorException("refused");
      });
  manager.UnregisterAllCallbacks();
  EXPECT_TRUE(unregistered.empty());  // nothing registered: no call
  manager.UnregisterCallback(reinterpret_cast<Handle>(0x99));
  EXPECT_EQ(unregistered, std::vector<uintptr_t>{0x99});
  auto a = manager.RegisterCallback({1});
  auto b = manager.RegisterCallback({2});
  EXPECT_EQ(contexts, (std::vector<int>{1, 2}));
  refuse = true;
  EXPECT_THROW(manager.RegisterCallback({3}), InternalErrorException);
  EXPECT_THROW(manager.UnregisterCallback(a), InternalErrorException);  // kept
  refuse = false;
  unregistered.clear();
  manager.UnregisterCallback(b);
  manager.UnregisterAllCallbacks();
  EXPECT_EQ(unregistered, (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(a)}));
  unregistered.clear();
  manager.UnregisterAllCallbacks();
  EXPECT_TRUE(unregistered.empty());
}

}  // namespace
