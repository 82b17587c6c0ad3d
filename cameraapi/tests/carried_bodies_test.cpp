// Exports whose contract was once told two ways: each case is the behaviour
// the library keeps, named after the export and what it settles.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "last_error.h"
#include "node_tree.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;

constexpr int32_t kBool8 = 11;                // INFO_DATATYPE_BOOL8
constexpr int32_t kPortInfoAccessWrite = 8;   // PORT_INFO_ACCESS_WRITE

class CarriedBodies : public vision_test::NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    if (HasFatalFailure()) return;
    VISION_REMOTE_DEVICE* remote = nullptr;
    ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0);
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    ASSERT_EQ(VISION_Module_GetPort(module, &port), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
  }

  VISION_PORT* port = nullptr;
};

struct Case {
  const char* name;
  std::function<void()> check;
};

TEST_F(CarriedBodies, EachExportKeepsItsFamilysContract) {
  const std::vector<Case> cases = {
      {"RegisterNode_Read refuses a null buffer before the register is read",
       [&] {
         auto* reg = As<VISION_REGISTER_NODE>("FileAccessBuffer", VISION_Node_ToRegisterNode);
         mock->MockTL_ClearCallLog();
         EXPECT_EQ(VISION_RegisterNode_Read(reg, 1, nullptr, 4), 8);
         EXPECT_EQ(ReadLastError().text, "buffer is not a valid pointer!");
         EXPECT_TRUE(mock.CallsOf({"GCReadPort"}).empty());
       }},
      {"CategoryNode_GetSubNode names its out pointer nodeHandle",
       [&] {
         auto* root = As<VISION_CATEGORY_NODE>("Root", VISION_Node_ToCategoryNode);
         EXPECT_EQ(VISION_CategoryNode_GetSubNode(root, 0, nullptr), 8);
         EXPECT_EQ(ReadLastError().text, "nodeHandle is not a valid pointer!");
       }},
      {"Port_GetIsWritable writes 1 or 0, not the producer's byte",
       [&] {
         for (const auto& [answer, expected] : {std::pair<uint8_t, int8_t>{2, 1}, {0xFF, 1}, {1, 1}, {0, 0}}) {
           mock->MockTL_OverrideInfo("GCGetPortInfo", kPortInfoAccessWrite, kBool8, &answer, 1);
           int8_t writable = -1;
           ASSERT_EQ(VISION_Port_GetIsWritable(port, &writable), 0) << ReadLastError().text;
           EXPECT_EQ(writable, expected) << int(answer);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
    mock->MockTL_ClearInfoOverrides();
  }
}

}  // namespace
