#pragma once
// A list of callbacks of one kind on one object. Invoke calls them under the
// list's mutex, so callbacks of one list never run at once. A callback that
// registers, unregisters or invokes on the list that is calling it, on the
// same thread, gets std::system_error (resource deadlock) and the list stays
// as it was: the mutex is not recursive and a thread never waits for itself.
// Other threads wait until the running callbacks return.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "qel_vision_api/vision_api.h"

namespace vision::internal {

template <class Signature>
class CallbackMap;

template <class R, class... Args>
class CallbackMap<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  CallbackMap() : callbacks_(8) { callbacks_.max_load_factor(1.0f); }
  CallbackMap(const CallbackMap&) = delete;
  CallbackMap& operator=(const CallbackMap&) = delete;

  // The handle is the address of the list's own copy of the function.
  VISION_CALLBACK_HANDLE Register(Function function) {
    auto stored = std::make_unique<Function>(std::move(function));
    const auto key = reinterpret_cast<std::uint64_t>(stored.get());
    auto lock = Lock();
    callbacks_.emplace(key, std::move(stored));
    return reinterpret_cast<VISION_CALLBACK_HANDLE>(key);
  }

  // An absent handle is no error. The function is destroyed after the mutex
  // is released, so what it captured may call back in as it goes.
  void Unregister(VISION_CALLBACK_HANDLE handle) {
    std::unique_ptr<Function> removed;
    {
      auto lock = Lock();
      const auto found = callbacks_.find(reinterpret_cast<std::uint64_t>(handle));
      if (found == callbacks_.end()) return;
      removed = std::move(found->second);
      callbacks_.erase(found);
    }
  }

  // An empty stored function raises std::bad_function_call; later entries are
  // not called.
  template <class... CallArgs>
  void Invoke(CallArgs&&... args) {
    auto lock = Lock();
    invokingThread_.store(std::this_thread::get_id());
    struct Reset {
      std::atomic<std::thread::id>& thread;
      ~Reset() { thread.store(std::thread::id()); }
    } reset{invokingThread_};
    for (auto& entry : callbacks_) (*entry.second)(args...);
  }

  void InvokeAll() { Invoke(); }

  std::size_t Size() {
    auto lock = Lock();
    return callbacks_.size();
  }

 private:
  std::unique_lock<std::mutex> Lock() {
    if (invokingThread_.load() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    return std::unique_lock<std::mutex>(mutex_);
  }

  std::unordered_map<std::uint64_t, std::unique_ptr<Function>> callbacks_;
  std::mutex mutex_;
  std::atomic<std::thread::id> invokingThread_{};
};

}  // namespace vision::internal
