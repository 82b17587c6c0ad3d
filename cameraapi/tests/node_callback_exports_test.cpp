// Node change callbacks through the exports, over the mock camera.

#include <gtest/gtest.h>

#include <vector>

#include "last_error.h"
#include "node_tree.h"

namespace vision_test {
namespace {

struct Calls {
  std::vector<std::pair<VISION_NODE*, void*>> seen;
  VISION_CALLBACK_HANDLE self = nullptr;
  int32_t unregisterResult = -1;
};

void Record(VISION_NODE* node, void* context) { static_cast<Calls*>(context)->seen.emplace_back(node, context); }

// Tries to remove its own registration while it runs.
void UnregisterSelf(VISION_NODE* node, void* context) {
  auto* calls = static_cast<Calls*>(context);
  calls->seen.emplace_back(node, context);
  calls->unregisterResult = VISION_Node_UnregisterChangedCallback(node, calls->self);
}

class NodeCallbackExports : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    if (HasFatalFailure()) return;
    width = Find("Width");
    ASSERT_EQ(VISION_Node_ToIntegerNode(width, &widthValue), 0);
  }

  VISION_NODE* width = nullptr;
  VISION_INTEGER_NODE* widthValue = nullptr;
};

TEST_F(NodeCallbackExports, WritingAFeatureCallsEachRegistrationWithTheNodeAndContext) {
  Calls calls;
  VISION_CALLBACK_HANDLE first = nullptr;
  VISION_CALLBACK_HANDLE second = nullptr;
  ASSERT_EQ(VISION_Node_RegisterChangedCallback(width, Record, &calls, &first), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Node_RegisterChangedCallback(width, Record, &calls, &second), 0);
  EXPECT_NE(first, second);
  ASSERT_EQ(VISION_IntegerNode_SetValue(widthValue, 800), 0) << ReadLastError().text;
  ASSERT_EQ(calls.seen.size(), 2u);
  for (const auto& call : calls.seen) {
    EXPECT_EQ(call.first, width);
    EXPECT_EQ(call.second, &calls);
  }
  ASSERT_EQ(VISION_Node_UnregisterChangedCallback(width, first), 0);
  ASSERT_EQ(VISION_Node_UnregisterChangedCallback(width, first), 0);
  ASSERT_EQ(VISION_Node_UnregisterChangedCallback(Find("Height"), second), 0);  // not Height's: nothing
  calls.seen.clear();
  ASSERT_EQ(VISION_IntegerNode_SetValue(widthValue, 640), 0);
  EXPECT_EQ(calls.seen.size(), 1u);
  ASSERT_EQ(VISION_Node_UnregisterChangedCallback(width, second), 0);

  EXPECT_EQ(VISION_Node_RegisterChangedCallback(width, nullptr, nullptr, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "callbackHandle is not a valid pointer!");
  EXPECT_EQ(VISION_Node_RegisterChangedCallback(width, nullptr, nullptr, &first), 8);
  EXPECT_EQ(ReadLastError().text, "callback is not a valid pointer!");
}

TEST_F(NodeCallbackExports, ACallbackCannotUnregisterItselfWhileItRuns) {
  Calls calls;
  ASSERT_EQ(VISION_Node_RegisterChangedCallback(width, UnregisterSelf, &calls, &calls.self), 0);
  ASSERT_EQ(VISION_IntegerNode_SetValue(widthValue, 800), 0) << ReadLastError().text;
  ASSERT_EQ(calls.seen.size(), 1u);
  EXPECT_EQ(calls.unregisterResult, 1);
  // Still registered: the next change calls it again; from outside it goes.
  ASSERT_EQ(VISION_IntegerNode_SetValue(widthValue, 640), 0);
  EXPECT_EQ(calls.seen.size(), 2u);
  ASSERT_EQ(VISION_Node_UnregisterChangedCallback(width, calls.self), 0);
  ASSERT_EQ(VISION_IntegerNode_SetValue(widthValue, 800), 0);
  EXPECT_EQ(calls.seen.size(), 2u);
}

// Left registered, the node would keep itself alive past its node map; the
// leak check of the sanitised build sees it.
TEST_F(NodeCallbackExports, ARegistrationLeftInPlaceEndsWithItsNodeMap) {
  Calls calls;
  VISION_CALLBACK_HANDLE handle = nullptr;
  ASSERT_EQ(VISION_Node_RegisterChangedCallback(width, Record, &calls, &handle), 0);
  ASSERT_EQ(VISION_Device_Destruct(dev), 0) << ReadLastError().text;
  int32_t type = -1;
  EXPECT_EQ(VISION_Node_GetType(width, &type), 10);
}

}  // namespace
}  // namespace vision_test
