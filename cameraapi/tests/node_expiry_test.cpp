// Node objects that outlive their node map: every operation fails with
// "Pointer has expired!" and calls nothing in GenApi (whose nodes are gone).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bodies.h"
#include "exceptions.h"
#include "expect_expired.h"
#include "instance_manager.h"
#include "internal_device_tree.h"
#include "mock_producer.h"
#include "moduletree/device.h"
#include "moduletree/interface.h"
#include "moduletree/system.h"
#include "nodes/feature_nodes.h"
#include "nodes/value_nodes.h"

namespace {

using namespace vision::internal;
namespace api = vision::api;

class NodeExpiry : public vision_test::MockNodeMapTest {
 protected:
  // The node object of that name, held by the test alone once the device goes.
  template <class T = Node>
  std::shared_ptr<T> Hold(const std::string& name) {
    VISION_NODE* handle = nullptr;
    EXPECT_EQ(api::VISION_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &handle), 0) << name;
    auto typed = std::dynamic_pointer_cast<T>(InstanceManager::Get().Find<Node>(handle));
    EXPECT_TRUE(typed) << name;
    return typed;
  }
};

TEST_F(NodeExpiry, EveryOperationOfANodeWhoseNodeMapIsGoneFails) {
  const auto width = Hold<IntegerNode>("Width");
  const auto exposure = Hold<FloatNode>("ExposureTime");
  const auto chunkMode = Hold<BooleanNode>("ChunkModeActive");
  const auto vendor = Hold<StringNode>("DeviceVendorName");
  const auto start = Hold<CommandNode>("AcquisitionStart");
  const auto buffer = Hold<RegisterNode>("FileAccessBuffer");
  const auto root = Hold<CategoryNode>("Root");
  const auto pixelFormat = Hold<EnumerationNode>("PixelFormat");
  const auto mono8 = pixelFormat->FindEntryBySymbolicValue("Mono8");
  const auto plain = Hold<Node>("Height");
  ASSERT_TRUE(width && exposure && chunkMode && vendor && start && buffer && root && pixelFormat && mono8 && plain);
  ASSERT_EQ(width->GetValue(0), 640);
  const std::weak_ptr<NodeMap> nodeMap = width->GetWeakParentNodeMap();
  ASSERT_FALSE(nodeMap.expired());

  ASSERT_EQ(api::VISION_Device_Destruct(device), 0);
  ASSERT_TRUE(nodeMap.expired());

  uint8_t bytes[4] = {};
  const vision_test::NamedOperations operations = {
      {"Node::GetName", [&] { plain->GetName(); }},
      {"Node::GetParentNodeMap", [&] { plain->GetParentNodeMap(); }},
      {"Node::GetSelectedNodes", [&] { plain->GetSelectedNodes(); }},
      {"Node::RegisterChangedCallback", [&] { plain->RegisterChangedCallback([](const std::shared_ptr<Node>&) {}); }},
      {"Node::UnregisterChangedCallback", [&] { plain->UnregisterChangedCallback(nullptr); }},
      {"IntegerNode::GetValue", [&] { width->GetValue(1); }},
      {"IntegerNode::SetValue", [&] { width->SetValue(320); }},
      {"IntegerNode::GetValidValues", [&] { width->GetValidValues(); }},
      {"FloatNode::GetValue", [&] { exposure->GetValue(0); }},
      {"FloatNode::GetUnit", [&] { exposure->GetUnit(); }},
      {"BooleanNode::SetValue", [&] { chunkMode->SetValue(true); }},
      {"StringNode::GetValue", [&] { vendor->GetValue(0); }},
      {"CommandNode::Execute", [&] { start->Execute(); }},
      {"CommandNode::WaitUntilDone", [&] { start->WaitUntilDone(0); }},
      {"RegisterNode::Read", [&] { buffer->Read(bytes, sizeof bytes, 1); }},
      {"RegisterNode::Write", [&] { buffer->Write(bytes, sizeof bytes); }},
      {"CategoryNode::GetSubNodes", [&] { root->GetSubNodes(); }},
      {"EnumerationNode::GetEntries", [&] { pixelFormat->GetEntries(); }},
      {"EnumerationNode::SetCurrentEntry", [&] { pixelFormat->SetCurrentEntry(mono8); }},
      {"EnumerationEntryNode::GetValue", [&] { mono8->GetValue(); }},
  };
  mock->MockTL_ClearCallLog();
  vision_test::ExpectExpired(operations);
  EXPECT_TRUE(mock.CallsOf({"GCReadPort", "GCWritePort"}).empty());
}

// Unregistering from a list needs the module's parent, as every other
// operation does: a system without its producer library and an interface
// without its system refuse, and the list stays as it was.
TEST_F(NodeExpiry, CallbackListsOfAModuleWhoseParentIsGoneRefuseRemovals) {
  VISION_INTERFACE* itfHandle = nullptr;
  VISION_SYSTEM* systemHandle = nullptr;
  ASSERT_EQ(api::VISION_Device_GetParentInterface(device, &itfHandle), 0);
  ASSERT_EQ(api::VISION_Interface_GetParentSystem(itfHandle, &systemHandle), 0);
  auto itf = InstanceManager::Get().Find<Interface>(itfHandle);
  auto system = InstanceManager::Get().Find<System>(systemHandle);
  ASSERT_TRUE(itf && system);
  ASSERT_EQ(api::VISION_ProducerLibrary_Destruct(library), 0);
  library = nullptr;
  const auto expectExpired = [](const char* name, const std::function<void()>& operation) {
    try {
      operation();
      ADD_FAILURE() << name << " succeeded";
    } catch (const InternalErrorException& e) {
      EXPECT_STREQ(e.what(), "Pointer has expired!") << name;
    }
  };
  expectExpired("System::UnregisterInterfaceFoundCallback", [&] { system->UnregisterInterfaceFoundCallback(nullptr); });
  expectExpired("System::UnregisterInterfaceLostCallback", [&] { system->UnregisterInterfaceLostCallback(nullptr); });
  system.reset();
  expectExpired("Interface::UnregisterDeviceFoundCallback", [&] { itf->UnregisterDeviceFoundCallback(nullptr); });
  expectExpired("Interface::UnregisterDeviceLostCallback", [&] { itf->UnregisterDeviceLostCallback(nullptr); });
}

// A remote device held past its device names what is gone: its local device.
TEST_F(NodeExpiry, ARemoteDeviceWhoseDeviceIsGoneSaysItsLocalDeviceExpired) {
  VISION_REMOTE_DEVICE* handle = nullptr;
  ASSERT_EQ(api::VISION_Device_GetRemoteDevice(device, &handle), 0);
  const auto remote = InstanceManager::Get().Find<RemoteDevice>(handle);
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->GetLocalDevice(), InstanceManager::Get().Find<Device>(device));
  ASSERT_EQ(api::VISION_Device_Destruct(device), 0);
  for (const auto& [name, operation] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"GetLocalDevice", [&] { remote->GetLocalDevice(); }},
           {"GetParentModule", [&] { remote->GetParentModule(); }}}) {
    try {
      operation();
      ADD_FAILURE() << name << " succeeded";
    } catch (const InternalErrorException& e) {
      EXPECT_STREQ(e.what(), "Local device has expired!") << name;
    }
  }
}

}  // namespace
