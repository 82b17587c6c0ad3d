// Bodies of the command, register, category, enumeration and enumeration
// entry node exports.

#include <limits>
#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "nodes/node_export_helpers.h"
#include "nodes/feature_nodes.h"
#include "nodes/node_map.h"

namespace vision::api {

using namespace vision::internal;

using COMMAND_NODEClass = CommandNode;
using REGISTER_NODEClass = RegisterNode;
using CATEGORY_NODEClass = CategoryNode;
using ENUMERATION_NODEClass = EnumerationNode;
using ENUMERATION_ENTRY_NODEClass = EnumerationEntryNode;

namespace {

// An entry handed out: registered under its node map, the same handle each time.
std::int32_t HandOutEntry(const std::shared_ptr<EnumerationEntryNode>& entry, VISION_ENUMERATION_ENTRY_NODE** out) {
  *out = InstanceManager::Get().Register<EnumerationEntryNode>(entry, entry->GetParentNodeMap());
  return 0;
}

}  // namespace


// ---- command ----

VISION_RETURN_CODE VISION_CommandNode_Execute(VISION_COMMAND_NODE* commandNodeHandle) {
  return With<CommandNode>(commandNodeHandle, "commandNodeHandle", [&](const auto& node) {
    node->Execute();
    return 0;
  });
}

VISION_VALUE_GETTER(VISION_CommandNode_GetIsDone, COMMAND_NODE, "commandNodeHandle", int8_t,
                    object->GetIsDone() ? 1 : 0, isDone)

VISION_RETURN_CODE VISION_CommandNode_WaitUntilDone(VISION_COMMAND_NODE* commandNodeHandle, uint64_t timeout_ms) {
  return With<CommandNode>(commandNodeHandle, "commandNodeHandle", [&](const auto& node) {
    node->WaitUntilDone(timeout_ms);
    return 0;
  });
}

VISION_RETURN_CODE VISION_CommandNode_WaitUntilDoneInfinite(VISION_COMMAND_NODE* commandNodeHandle) {
  return With<CommandNode>(commandNodeHandle, "commandNodeHandle", [&](const auto& node) {
    node->WaitUntilDone(std::numeric_limits<std::uint64_t>::max());
    return 0;
  });
}

VISION_TO_NODE(VISION_CommandNode_ToNode, COMMAND_NODE, "commandNodeHandle")

// ---- register ----

VISION_VALUE_GETTER(VISION_RegisterNode_GetAddress, REGISTER_NODE, "registerNodeHandle", uint64_t,
                    static_cast<uint64_t>(object->GetAddress()), address)
VISION_VALUE_GETTER(VISION_RegisterNode_GetLength, REGISTER_NODE, "registerNodeHandle", uint64_t,
                    static_cast<uint64_t>(object->GetLength()), length)

VISION_RETURN_CODE VISION_RegisterNode_Read(VISION_REGISTER_NODE* registerNodeHandle, int32_t cacheUsePolicy,
                                            uint8_t* buffer, uint64_t size) {
  return With<RegisterNode>(registerNodeHandle, "registerNodeHandle", [&](const auto& node) {
    if (buffer == nullptr) return StoreNullPointer("buffer");
    node->Read(buffer, static_cast<std::int64_t>(size), cacheUsePolicy);
    return 0;
  });
}

VISION_RETURN_CODE VISION_RegisterNode_Write(VISION_REGISTER_NODE* registerNodeHandle, const uint8_t* buffer,
                                             uint64_t size) {
  return With<RegisterNode>(registerNodeHandle, "registerNodeHandle", [&](const auto& node) {
    if (buffer == nullptr) return StoreNullPointer("buffer");
    node->Write(buffer, static_cast<std::int64_t>(size));
    return 0;
  });
}

VISION_TO_NODE(VISION_RegisterNode_ToNode, REGISTER_NODE, "registerNodeHandle")

// ---- category ----

VISION_VALUE_GETTER(VISION_CategoryNode_GetNumSubNodes, CATEGORY_NODE, "categoryNodeHandle", size_t,
                    object->GetNumSubNodes(), numSubNodes)

VISION_RETURN_CODE VISION_CategoryNode_GetSubNode(VISION_CATEGORY_NODE* categoryNodeHandle, size_t index,
                                                  VISION_NODE** nodeHandle) {
  return With<CategoryNode>(categoryNodeHandle, "categoryNodeHandle", [&](const auto& node) {
    if (nodeHandle == nullptr) return StoreNullPointer("nodeHandle");
    *nodeHandle = InstanceManager::Get().Register<Node>(node->GetSubNode(index));
    return 0;
  });
}

VISION_TO_NODE(VISION_CategoryNode_ToNode, CATEGORY_NODE, "categoryNodeHandle")

// ---- enumeration ----

VISION_VALUE_GETTER(VISION_EnumerationNode_GetNumEntries, ENUMERATION_NODE, "enumerationNodeHandle", size_t,
                    object->GetNumEntries(), numEntries)

VISION_RETURN_CODE VISION_EnumerationNode_GetEntry(VISION_ENUMERATION_NODE* enumerationNodeHandle, size_t index,
                                                   VISION_ENUMERATION_ENTRY_NODE** enumerationEntryNodeHandle) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    if (enumerationEntryNodeHandle == nullptr) return StoreNullPointer("enumerationEntryNodeHandle");
    return HandOutEntry(node->GetEntry(index), enumerationEntryNodeHandle);
  });
}

VISION_RETURN_CODE VISION_EnumerationNode_FindEntryBySymbolicValue(
    VISION_ENUMERATION_NODE* enumerationNodeHandle, const char* symbolicValue, size_t symbolicValueSize,
    VISION_ENUMERATION_ENTRY_NODE** enumerationEntryNodeHandle) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    std::string symbolic;
    if (const auto code = StringIn(symbolicValue, symbolicValueSize, "symbolicValue", symbolic)) return code;
    if (enumerationEntryNodeHandle == nullptr) return StoreNullPointer("enumerationEntryNodeHandle");
    return HandOutEntry(node->FindEntryBySymbolicValue(symbolic), enumerationEntryNodeHandle);
  });
}

VISION_RETURN_CODE VISION_EnumerationNode_FindEntryByValue(VISION_ENUMERATION_NODE* enumerationNodeHandle,
                                                           int64_t value,
                                                           VISION_ENUMERATION_ENTRY_NODE** enumerationEntryNodeHandle) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    if (enumerationEntryNodeHandle == nullptr) return StoreNullPointer("enumerationEntryNodeHandle");
    return HandOutEntry(node->FindEntryByValue(value), enumerationEntryNodeHandle);
  });
}

VISION_RETURN_CODE VISION_EnumerationNode_GetCurrentEntry(VISION_ENUMERATION_NODE* enumerationNodeHandle,
                                                          int32_t cacheUsePolicy,
                                                          VISION_ENUMERATION_ENTRY_NODE** enumerationEntryNodeHandle) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    if (enumerationEntryNodeHandle == nullptr) return StoreNullPointer("enumerationEntryNodeHandle");
    return HandOutEntry(node->GetCurrentEntry(cacheUsePolicy), enumerationEntryNodeHandle);
  });
}

VISION_RETURN_CODE VISION_EnumerationNode_SetCurrentEntry(VISION_ENUMERATION_NODE* enumerationNodeHandle,
                                                          VISION_ENUMERATION_ENTRY_NODE* enumerationEntryNodeHandle) {
  const auto enumeration = InstanceManager::Get().Find<EnumerationNode>(enumerationNodeHandle);
  const auto entry = InstanceManager::Get().Find<EnumerationEntryNode>(enumerationEntryNodeHandle);
  if (!enumeration) return Invalid("enumerationNodeHandle");
  if (!entry) return Invalid("enumerationEntryNodeHandle");
  enumeration->SetCurrentEntry(entry);
  return 0;
}

VISION_RETURN_CODE VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(VISION_ENUMERATION_NODE* enumerationNodeHandle,
                                                                         const char* symbolicValue,
                                                                         size_t symbolicValueSize) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    std::string symbolic;
    if (const auto code = StringIn(symbolicValue, symbolicValueSize, "symbolicValue", symbolic)) return code;
    node->SetCurrentEntryBySymbolicValue(symbolic);
    return 0;
  });
}

VISION_RETURN_CODE VISION_EnumerationNode_SetCurrentEntryByValue(VISION_ENUMERATION_NODE* enumerationNodeHandle,
                                                                 int64_t value) {
  return With<EnumerationNode>(enumerationNodeHandle, "enumerationNodeHandle", [&](const auto& node) {
    node->SetCurrentEntryByValue(value);
    return 0;
  });
}

VISION_TO_NODE(VISION_EnumerationNode_ToNode, ENUMERATION_NODE, "enumerationNodeHandle")

// ---- enumeration entry ----

VISION_VALUE_GETTER(VISION_EnumerationEntryNode_GetValue, ENUMERATION_ENTRY_NODE, "enumerationEntryNodeHandle",
                    int64_t, object->GetValue(), value)
VISION_STRING_GETTER(VISION_EnumerationEntryNode_GetSymbolicValue, ENUMERATION_ENTRY_NODE,
                     "enumerationEntryNodeHandle", object->GetSymbolicValue(), symbolicValue)
VISION_VALUE_GETTER(VISION_EnumerationEntryNode_GetIsSelfClearing, ENUMERATION_ENTRY_NODE,
                    "enumerationEntryNodeHandle", int8_t, object->GetIsSelfClearing() ? 1 : 0, isSelfClearing)
VISION_TO_NODE(VISION_EnumerationEntryNode_ToNode, ENUMERATION_ENTRY_NODE, "enumerationEntryNodeHandle")


}  // namespace vision::api
