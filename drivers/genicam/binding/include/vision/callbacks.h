// One kind of camera API notification of one owner object: the user's
// function is copied into a heap context, the kind's C adapter registered
// with it, and the context kept until its registration is removed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vision::core {

template <typename Handle, typename Context>
class CallbackManager {
 public:
  using RegisterFunction = std::function<Handle(void* context)>;
  using UnregisterFunction = std::function<void(Handle)>;

  CallbackManager(RegisterFunction registerFunction, UnregisterFunction unregisterFunction)
      : register_(std::move(registerFunction)), unregister_(std::move(unregisterFunction)) {}
  CallbackManager(const CallbackManager&) = delete;
  CallbackManager& operator=(const CallbackManager&) = delete;

  // The camera API may call the adapter before the context is stored here:
  // the adapter reaches it through its context pointer only.
  Handle RegisterCallback(const Context& context) {
    auto owned = std::make_unique<Context>(context);
    const Handle handle = register_(owned.get());
    std::lock_guard lock(mutex_);
    registrations_.try_emplace(handle, std::move(owned));
    return handle;
  }

  // A failing unregistration keeps the entry; an unknown handle is the camera API's to judge.
  void UnregisterCallback(Handle handle) {
    unregister_(handle);
    std::lock_guard lock(mutex_);
    registrations_.erase(handle);
  }

  void UnregisterAllCallbacks() {
    std::lock_guard lock(mutex_);
    for (const auto& registration : registrations_) unregister_(registration.first);
    registrations_.clear();
  }

 private:
  RegisterFunction register_;
  UnregisterFunction unregister_;
  std::unordered_map<Handle, std::unique_ptr<Context>> registrations_;
  std::mutex mutex_;
};

}  // namespace vision::core
