#pragma once
// What the typed node export bodies share.

#include <memory>

#include "instance_manager.h"
#include "moduletree/export_helpers.h"
#include "nodes/node.h"

// The step back from a typed handle to the node handle of the same object.
// `Type##Class` names the handle's class.
#define VISION_TO_NODE(Export, Type, handleName)                                                  \
  VISION_RETURN_CODE Export(VISION_##Type* handle, VISION_NODE** nodeHandle) {                    \
    return With<Type##Class>(handle, handleName, [&](const auto& object) {                        \
      if (nodeHandle == nullptr) return StoreNullPointer("nodeHandle");                           \
      *nodeHandle = InstanceManager::Get().Register<Node>(std::static_pointer_cast<Node>(object)); \
      return 0;                                                                                   \
    });                                                                                           \
  }
