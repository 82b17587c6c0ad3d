// Command, register, category and enumeration nodes through the exports, over
// the mock camera.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "GenApi/StandInProbe.h"
#include "bounded.h"
#include "last_error.h"
#include "node_tree.h"

namespace vision_test {
namespace {

class FeatureNodeExports : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (!HasFatalFailure()) OpenRemoteNodeMap();
  }
};

TEST_F(FeatureNodeExports, EnumerationEntriesByIndexValueAndSymbol) {
  auto* pixelFormat = As<VISION_ENUMERATION_NODE>("PixelFormat", VISION_Node_ToEnumerationNode);
  size_t count = 0;
  ASSERT_EQ(VISION_EnumerationNode_GetNumEntries(pixelFormat, &count), 0) << ReadLastError().text;
  ASSERT_EQ(count, 2u);
  for (size_t i = 0; i < count; ++i) {
    VISION_ENUMERATION_ENTRY_NODE* entry = nullptr;
    ASSERT_EQ(VISION_EnumerationNode_GetEntry(pixelFormat, i, &entry), 0);
    int64_t value = 0;
    ASSERT_EQ(VISION_EnumerationEntryNode_GetValue(entry, &value), 0);
    VISION_ENUMERATION_ENTRY_NODE* byValue = nullptr;
    ASSERT_EQ(VISION_EnumerationNode_FindEntryByValue(pixelFormat, value, &byValue), 0);
    EXPECT_EQ(byValue, entry);
  }
  VISION_ENUMERATION_ENTRY_NODE* mono16 = nullptr;
  ASSERT_EQ(VISION_EnumerationNode_FindEntryBySymbolicValue(pixelFormat, "Mono16", 7, &mono16), 0);
  EXPECT_EQ(ReadString(mono16, VISION_EnumerationEntryNode_GetSymbolicValue), "Mono16");
  ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntry(pixelFormat, mono16), 0) << ReadLastError().text;
  VISION_ENUMERATION_ENTRY_NODE* current = nullptr;
  ASSERT_EQ(VISION_EnumerationNode_GetCurrentEntry(pixelFormat, 1, &current), 0);
  EXPECT_EQ(current, mono16);
  ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(pixelFormat, "Mono8", 6), 0);
  ASSERT_EQ(VISION_EnumerationNode_GetCurrentEntry(pixelFormat, 1, &current), 0);
  EXPECT_NE(current, mono16);

  VISION_ENUMERATION_ENTRY_NODE* none = nullptr;
  const std::string missing = "There is no enumeration entry node with the given symbolic value (mono8)!";
  EXPECT_EQ(VISION_EnumerationNode_FindEntryBySymbolicValue(pixelFormat, "mono8", 6, &none), 11);
  EXPECT_EQ(ReadLastError().text, missing);
  EXPECT_EQ(VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(pixelFormat, "mono8", 6), 8);
  EXPECT_EQ(ReadLastError().text, missing);
  EXPECT_EQ(VISION_EnumerationNode_FindEntryByValue(pixelFormat, -5, &none), 11);
  EXPECT_EQ(ReadLastError().text, "There is no enumeration entry node with the given value (-5)!");
  EXPECT_EQ(VISION_EnumerationNode_GetEntry(pixelFormat, count, &none), 12);
  EXPECT_EQ(none, nullptr);

  VISION_NODE* back = nullptr;
  ASSERT_EQ(VISION_EnumerationEntryNode_ToNode(mono16, &back), 0);
  EXPECT_EQ(back, Find("EnumEntry_PixelFormat_Mono16"));
}

// The camera clears a command's register once the command has run.
TEST_F(FeatureNodeExports, ACommandCompletesAsTheCameraClearsIt) {
  for (const char* name : {"AcquisitionStart", "AcquisitionStop"}) {
    auto* command = As<VISION_COMMAND_NODE>(name, VISION_Node_ToCommandNode);
    ASSERT_EQ(VISION_CommandNode_Execute(command), 0) << ReadLastError().text;
    int8_t done = 7;
    ASSERT_EQ(VISION_CommandNode_GetIsDone(command, &done), 0) << ReadLastError().text;
    EXPECT_EQ(done, 1) << name;
    EXPECT_EQ(VISION_CommandNode_WaitUntilDone(command, 100), 0) << name << ": " << ReadLastError().text;
    EXPECT_EQ(VISION_CommandNode_WaitUntilDoneInfinite(command), 0) << name << ": " << ReadLastError().text;
  }
}

TEST_F(FeatureNodeExports, CommandWaitEndsByTimeOutOrWhenDone) {
  auto* start = As<VISION_COMMAND_NODE>("AcquisitionStart", VISION_Node_ToCommandNode);
  // A command the camera is still running: its register still holds the command value.
  const uint32_t running = 1;
  mock->MockTL_WritePortMemory("Device", 0x101C, &running, sizeof running);  // AcquisitionStart's register
  int8_t done = 7;
  ASSERT_EQ(VISION_CommandNode_GetIsDone(start, &done), 0);
  EXPECT_EQ(done, 0);
  mock->MockTL_ClearCallLog();
  EXPECT_EQ(VISION_CommandNode_WaitUntilDone(start, 0), 13);
  EXPECT_EQ(ReadLastError().text, "Execution waiting time expired.");

  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t zero = 0;
    mock->MockTL_WritePortMemory("Device", 0x101C, &zero, sizeof zero);
  });
  int32_t result = -1;
  const bool finished = FinishesWithin([&] { result = VISION_CommandNode_WaitUntilDoneInfinite(start); });
  finisher.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(result, 0) << ReadLastError().text;
}

TEST_F(FeatureNodeExports, CategoryKeepsTheDescriptionsOrder) {
  auto* root = As<VISION_CATEGORY_NODE>("Root", VISION_Node_ToCategoryNode);
  size_t count = 0;
  ASSERT_EQ(VISION_CategoryNode_GetNumSubNodes(root, &count), 0) << ReadLastError().text;
  ASSERT_GT(count, 3u);
  const char* first[] = {"Width", "Height", "PixelFormat", "ExposureTime"};
  for (size_t i = 0; i < 4; ++i) {
    VISION_NODE* sub = nullptr;
    ASSERT_EQ(VISION_CategoryNode_GetSubNode(root, i, &sub), 0);
    EXPECT_EQ(sub, Find(first[i]));
  }
  VISION_NODE* past = nullptr;
  EXPECT_EQ(VISION_CategoryNode_GetSubNode(root, count, &past), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  EXPECT_EQ(VISION_CategoryNode_GetSubNode(root, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "nodeHandle is not a valid pointer!");
}

TEST_F(FeatureNodeExports, RegisterReadsAndWritesItsBytes) {
  auto* buffer = As<VISION_REGISTER_NODE>("FileAccessBuffer", VISION_Node_ToRegisterNode);
  uint64_t address = 0;
  uint64_t length = 0;
  ASSERT_EQ(VISION_RegisterNode_GetAddress(buffer, &address), 0);
  ASSERT_EQ(VISION_RegisterNode_GetLength(buffer, &length), 0);
  EXPECT_EQ(address, 0x2000u);
  std::vector<uint8_t> bytes(length, 0x5A);
  ASSERT_EQ(VISION_RegisterNode_Write(buffer, bytes.data(), bytes.size()), 0) << ReadLastError().text;
  std::vector<uint8_t> back(length, 0);
  for (const int32_t policy : {0, 1}) {
    ASSERT_EQ(VISION_RegisterNode_Read(buffer, policy, back.data(), back.size()), 0) << ReadLastError().text;
    EXPECT_EQ(back, bytes) << policy;
  }
  EXPECT_EQ(VISION_RegisterNode_Read(buffer, 0, nullptr, 4), 8);
  EXPECT_EQ(ReadLastError().text, "buffer is not a valid pointer!");
  EXPECT_EQ(VISION_RegisterNode_Write(buffer, nullptr, 4), 8);
}

// Unlike the value getters, a register read never passes GenApi's cache: the
// policy 1 only asks it to verify.
TEST_F(FeatureNodeExports, RegisterReadPolicyOneVerifiesAndReadsTheCache) {
  auto* buffer = As<VISION_REGISTER_NODE>("FileAccessBuffer", VISION_Node_ToRegisterNode);
  std::vector<uint8_t> bytes(16, 0);
  ASSERT_EQ(VISION_RegisterNode_Read(buffer, 0, bytes.data(), bytes.size()), 0) << ReadLastError().text;
  auto flags = genicam_standin::LastRegisterReadFlags();
  EXPECT_FALSE(flags.verify);
  EXPECT_FALSE(flags.ignoreCache);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_RegisterNode_Read(buffer, 1, bytes.data(), bytes.size()), 0) << ReadLastError().text;
  flags = genicam_standin::LastRegisterReadFlags();
  EXPECT_TRUE(flags.verify);
  EXPECT_FALSE(flags.ignoreCache);
  EXPECT_TRUE(mock.CallsOf({"GCReadPort"}).empty());
}

}  // namespace
}  // namespace vision_test
