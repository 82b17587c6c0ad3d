#pragma once
// Root of every API object. Its destruction callbacks run once, when the
// object is destroyed (after the derived destructors): the handle registries
// hang there the removal of everything registered under the object.

#include <functional>

#include "callback_map.h"

namespace vision::internal {

class Instance {
 public:
  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  virtual ~Instance();

  VISION_CALLBACK_HANDLE RegisterDestructionCallback(std::function<void()> callback) {
    return destructionCallbacks.Register(std::move(callback));
  }
  void UnregisterDestructionCallback(VISION_CALLBACK_HANDLE handle) { destructionCallbacks.Unregister(handle); }

  CallbackMap<void()> destructionCallbacks;
};

}  // namespace vision::internal
