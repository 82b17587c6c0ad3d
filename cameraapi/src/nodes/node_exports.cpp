// Bodies of the module node-map, node-map and node exports.

#include <memory>
#include <string>

#include "acquisition/data_stream.h"
#include "acquisition/event_controller.h"
#include "bodies.h"
#include "copy_out.h"
#include "exceptions.h"
#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "moduletree/module.h"
#include "nodes/node.h"
#include "nodes/feature_nodes.h"
#include "nodes/value_nodes.h"
#include "nodes/node_map.h"

namespace vision::api {

using namespace vision::internal;

using NODE_MAPClass = NodeMap;
using NODEClass = Node;

namespace {

// A node handed out: registered under its node map, the same handle each time.
std::int32_t HandOut(const std::shared_ptr<Node>& node, VISION_NODE** out) {
  *out = InstanceManager::Get().Register<Node>(node);
  return 0;
}

}  // namespace

VISION_RETURN_CODE VISION_Module_GetNumNodeMaps(VISION_MODULE* moduleHandle, size_t* numNodeMaps) {
  return With<Module>(moduleHandle, "moduleHandle", [&](const auto& module) {
    return CopyOutValue<size_t>(module->GetNodeMaps().size(), numNodeMaps, "numNodeMaps");
  });
}

VISION_RETURN_CODE VISION_Module_GetNodeMap(VISION_MODULE* moduleHandle, size_t index,
                                            VISION_NODE_MAP** nodeMapHandle) {
  return With<Module>(moduleHandle, "moduleHandle", [&](const auto& module) {
    if (nodeMapHandle == nullptr) return StoreNullPointer("nodeMapHandle");
    const auto nodeMaps = module->GetNodeMaps();
    if (index >= nodeMaps.size()) return StoreLastError(12, "index is out of range!");
    *nodeMapHandle = InstanceManager::Get().Register<NodeMap>(nodeMaps[index], module);
    return 0;
  });
}

// ---- node map ----

VISION_RETURN_CODE VISION_NodeMap_FindNode(VISION_NODE_MAP* nodeMapHandle, const char* nodeName, size_t nodeNameSize,
                                           VISION_NODE** nodeHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    if (nodeHandle == nullptr) return StoreNullPointer("nodeHandle");
    std::string name;
    if (const auto code = StringIn(nodeName, nodeNameSize, "nodeName", name)) return code;
    return HandOut(nodeMap->FindNode(name), nodeHandle);
  });
}

VISION_RETURN_CODE VISION_NodeMap_GetHasNode(VISION_NODE_MAP* nodeMapHandle, const char* nodeName,
                                             size_t nodeNameSize, int8_t* hasNode) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    std::string name;
    if (const auto code = StringIn(nodeName, nodeNameSize, "nodeName", name)) return code;
    return CopyOutValue<int8_t>(nodeMap->GetHasNode(name) ? 1 : 0, hasNode, "hasNode");
  });
}

VISION_RETURN_CODE VISION_NodeMap_GetNode(VISION_NODE_MAP* nodeMapHandle, size_t index, VISION_NODE** nodeHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    if (nodeHandle == nullptr) return StoreNullPointer("nodeHandle");
    return HandOut(nodeMap->GetNode(index), nodeHandle);
  });
}

VISION_VALUE_GETTER(VISION_NodeMap_GetNumNodes, NODE_MAP, "nodeMapHandle", size_t, object->GetNumNodes(),
                    numNodes)

VISION_RETURN_CODE VISION_NodeMap_InvalidateNodes(VISION_NODE_MAP* nodeMapHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    nodeMap->InvalidateNodes();
    return 0;
  });
}

VISION_RETURN_CODE VISION_NodeMap_PollNodes(VISION_NODE_MAP* nodeMapHandle, int64_t elapsedTime) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    nodeMap->PollNodes(elapsedTime);
    return 0;
  });
}

VISION_RETURN_CODE VISION_NodeMap_Lock(VISION_NODE_MAP* nodeMapHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    nodeMap->GetLock().Lock();
    return 0;
  });
}

// Only a thread that holds the lock may release it; any other's unlock would
// take the holder's lock away.
VISION_RETURN_CODE VISION_NodeMap_Unlock(VISION_NODE_MAP* nodeMapHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    if (!nodeMap->GetLock().Unlock())
      throw InternalErrorException("The node map is not locked by the calling thread!");
    return 0;
  });
}

// ---- node ----

VISION_STRING_GETTER(VISION_Node_GetName, NODE, "nodeHandle", object->GetName(), name)
VISION_STRING_GETTER(VISION_Node_GetDisplayName, NODE, "nodeHandle", object->GetDisplayName(), displayName)
VISION_STRING_GETTER(VISION_Node_GetToolTip, NODE, "nodeHandle", object->GetToolTip(), toolTip)
VISION_STRING_GETTER(VISION_Node_GetDescription, NODE, "nodeHandle", object->GetDescription(), description)
VISION_VALUE_GETTER(VISION_Node_GetNamespace, NODE, "nodeHandle", int32_t, object->GetNamespace(), _namespace)
VISION_VALUE_GETTER(VISION_Node_GetType, NODE, "nodeHandle", int32_t, object->GetType(), type)
VISION_VALUE_GETTER(VISION_Node_GetVisibility, NODE, "nodeHandle", int32_t, object->GetVisibility(), visibility)
VISION_VALUE_GETTER(VISION_Node_GetAccessStatus, NODE, "nodeHandle", int32_t, object->GetAccessStatus(), accessStatus)
VISION_VALUE_GETTER(VISION_Node_GetIsAccessStatusCacheable, NODE, "nodeHandle", int8_t,
                    object->GetIsAccessStatusCacheable() ? 1 : 0, isAccessStatusCacheable)
VISION_VALUE_GETTER(VISION_Node_GetCachingMode, NODE, "nodeHandle", int32_t, object->GetCachingMode(), cachingMode)
VISION_VALUE_GETTER(VISION_Node_GetIsCacheable, NODE, "nodeHandle", int8_t, object->GetIsCacheable() ? 1 : 0,
                    isCacheable)
VISION_VALUE_GETTER(VISION_Node_GetPollingTime, NODE, "nodeHandle", int64_t, object->GetPollingTime(), pollingTime_ms)
VISION_VALUE_GETTER(VISION_Node_GetIsDeprecated, NODE, "nodeHandle", int8_t, object->GetIsDeprecated() ? 1 : 0,
                    isDeprecated)
VISION_VALUE_GETTER(VISION_Node_GetIsFeature, NODE, "nodeHandle", int8_t, object->GetIsFeature() ? 1 : 0, isFeature)
VISION_VALUE_GETTER(VISION_Node_GetIsStreamable, NODE, "nodeHandle", int8_t, object->GetIsStreamable() ? 1 : 0,
                    isStreamable)

// The three exports of one relation: its count, a node by index, a node by name.
#define VISION_NODE_RELATION(Relation, outName)                                                                    \
  VISION_RETURN_CODE VISION_Node_GetNum##Relation##Nodes(VISION_NODE* nodeHandle, size_t* num##Relation##Nodes) {  \
    return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {                                            \
      return CopyOutValue<size_t>(node->GetNum##Relation##Nodes(), num##Relation##Nodes,                           \
                                  "num" #Relation "Nodes");                                                         \
    });                                                                                                            \
  }                                                                                                                \
  VISION_RETURN_CODE VISION_Node_Get##Relation##Node(VISION_NODE* nodeHandle, size_t index, VISION_NODE** outName) { \
    return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {                                            \
      if (outName == nullptr) return StoreNullPointer(#outName);                                                   \
      return HandOut(node->Get##Relation##Node(index), outName);                                                   \
    });                                                                                                            \
  }                                                                                                                \
  VISION_RETURN_CODE VISION_Node_Find##Relation##Node(VISION_NODE* nodeHandle, const char* nodeName,               \
                                                      size_t nodeNameSize, VISION_NODE** outName) {                \
    return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {                                            \
      if (outName == nullptr) return StoreNullPointer(#outName);                                                   \
      std::string name;                                                                                            \
      if (const auto code = StringIn(nodeName, nodeNameSize, "nodeName", name)) return code;                       \
      return HandOut(node->Find##Relation##Node(name), outName);                                                   \
    });                                                                                                            \
  }

VISION_NODE_RELATION(Selected, selectedNodeHandle)
VISION_NODE_RELATION(Selecting, selectingNodeHandle)
VISION_NODE_RELATION(Invalidated, invalidatedNodeHandle)
VISION_NODE_RELATION(Invalidating, invalidatingNodeHandle)
#undef VISION_NODE_RELATION

VISION_RETURN_CODE VISION_Node_GetParentNodeMap(VISION_NODE* nodeHandle, VISION_NODE_MAP** nodeMapHandle) {
  return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {
    if (nodeMapHandle == nullptr) return StoreNullPointer("nodeMapHandle");
    *nodeMapHandle = InstanceManager::HandleOf<NodeMap>(node->GetParentNodeMap());
    return 0;
  });
}

// The casts: the same object in its kind's registry, owned by the node map.
#define VISION_NODE_CAST(Kind, HANDLE, outName, text)                                                     \
  VISION_RETURN_CODE VISION_Node_To##Kind(VISION_NODE* nodeHandle, VISION_##HANDLE** outName) {            \
    return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {                                    \
      if (outName == nullptr) return StoreNullPointer(#outName);                                           \
      const auto typed = std::dynamic_pointer_cast<Kind>(node);                                            \
      if (!typed) return StoreLastError(9, "Node cannot be cast to " text "!");                           \
      *outName = InstanceManager::Get().Register<Kind>(typed, node->GetParentNodeMap());                   \
      return 0;                                                                                            \
    });                                                                                                    \
  }

VISION_NODE_CAST(IntegerNode, INTEGER_NODE, integerNodeHandle, "an integer node")
VISION_NODE_CAST(BooleanNode, BOOLEAN_NODE, booleanNodeHandle, "a boolean node")
VISION_NODE_CAST(CommandNode, COMMAND_NODE, commandNodeHandle, "a command node")
VISION_NODE_CAST(FloatNode, FLOAT_NODE, floatNodeHandle, "a float node")
VISION_NODE_CAST(StringNode, STRING_NODE, stringNodeHandle, "a string node")
VISION_NODE_CAST(RegisterNode, REGISTER_NODE, registerNodeHandle, "a register node")
VISION_NODE_CAST(CategoryNode, CATEGORY_NODE, categoryNodeHandle, "a category node")
VISION_NODE_CAST(EnumerationNode, ENUMERATION_NODE, enumerationNodeHandle, "an enumeration node")
VISION_NODE_CAST(EnumerationEntryNode, ENUMERATION_ENTRY_NODE, enumerationEntryNodeHandle,
                 "an enumeration entry node")
#undef VISION_NODE_CAST

VISION_RETURN_CODE VISION_Node_RegisterChangedCallback(VISION_NODE* nodeHandle, VISION_NODE_CHANGED_CALLBACK callback,
                                                       void* context, VISION_CALLBACK_HANDLE* callbackHandle) {
  return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {
    if (callbackHandle == nullptr) return StoreNullPointer("callbackHandle");
    if (callback == nullptr) return StoreNullPointer("callback");
    // The C callback gets the node's handle, the object's address.
    void* handle = node->RegisterChangedCallback([callback, context](const std::shared_ptr<Node>& changed) {
      callback(InstanceManager::HandleOf<Node>(changed), context);
    });
    *callbackHandle = static_cast<VISION_CALLBACK_HANDLE>(handle);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Node_UnregisterChangedCallback(VISION_NODE* nodeHandle, VISION_CALLBACK_HANDLE callbackHandle) {
  return With<Node>(nodeHandle, "nodeHandle", [&](const auto& node) {
    node->UnregisterChangedCallback(static_cast<void*>(callbackHandle));
    return 0;
  });
}

VISION_RETURN_CODE VISION_NodeMap_StoreToFile(VISION_NODE_MAP* nodeMapHandle, const char* filePath, size_t filePathSize) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    std::string path;
    if (const auto code = StringIn(filePath, filePathSize, "filePath", path)) return code;
    nodeMap->StoreToFile(path);
    return 0;
  });
}

VISION_RETURN_CODE VISION_NodeMap_LoadFromFile(VISION_NODE_MAP* nodeMapHandle, const char* filePath,
                                               size_t filePathSize) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    std::string path;
    if (const auto code = StringIn(filePath, filePathSize, "filePath", path)) return code;
    nodeMap->LoadFromFile(path);
    return 0;
  });
}

VISION_RETURN_CODE VISION_NodeMap_GetHasBufferSupportedChunks(VISION_NODE_MAP* nodeMapHandle, VISION_BUFFER* bufferHandle,
                                                             int8_t* hasSupportedChunks) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
      return CopyOutValue<int8_t>(nodeMap->GetHasBufferSupportedChunks(buffer), hasSupportedChunks, "hasSupportedChunks");
    });
  });
}

VISION_RETURN_CODE VISION_NodeMap_UpdateChunkNodes(VISION_NODE_MAP* nodeMapHandle, VISION_BUFFER* bufferHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    return With<Buffer>(bufferHandle, "bufferHandle", [&](const auto& buffer) {
      nodeMap->UpdateChunkNodes(buffer);
      return 0;
    });
  });
}

VISION_RETURN_CODE VISION_NodeMap_GetHasEventSupportedData(VISION_NODE_MAP* nodeMapHandle, VISION_EVENT* eventHandle,
                                                           int8_t* hasSupportedData) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    return With<Event>(eventHandle, "eventHandle", [&](const auto& event) {
      return CopyOutValue<int8_t>(nodeMap->GetHasEventSupportedData(event), hasSupportedData, "hasSupportedData");
    });
  });
}

VISION_RETURN_CODE VISION_NodeMap_UpdateEventNodes(VISION_NODE_MAP* nodeMapHandle, VISION_EVENT* eventHandle) {
  return With<NodeMap>(nodeMapHandle, "nodeMapHandle", [&](const auto& nodeMap) {
    return With<Event>(eventHandle, "eventHandle", [&](const auto& event) {
      nodeMap->UpdateEventNodes(event);
      return 0;
    });
  });
}

}  // namespace vision::api
