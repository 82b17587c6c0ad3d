#pragma once
// A camera's own worker thread (start-up, firmware update): detached, and
// awaited through a flag it sets as the last thing it does. A process may end
// with its camera still open, never deleted: a finished thread nobody joined
// would then be left behind, while a detached one is not.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace usbcore {

class CameraThread {
 public:
  CameraThread() = default;
  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;
  ~CameraThread() { Wait(); }

  // Runs body on a new thread; false when none could be started. The thread
  // before it must have been awaited.
  template <class Body>
  bool Start(Body body) {
    // Kept here until awaited: the thread's last touch of it is the unlock
    // in Set, which the waiter's wake-up follows.
    auto ended = std::make_unique<Ended>();
    try {
      std::thread([this, body = std::move(body), ended = ended.get()]() mutable {
        id_ = std::this_thread::get_id();
        body();
        id_ = std::thread::id{};  // an ended thread's id may be given to another
        ended->Set();
      }).detach();
    } catch (...) {
      return false;
    }
    ended_ = std::move(ended);
    return true;
  }

  // Until the last started thread has ended; at once when none was started.
  void Wait() {
    if (ended_) ended_->Wait();
    ended_.reset();
  }

  // True on the thread this object started last.
  bool IsCurrent() const { return id_.load() == std::this_thread::get_id(); }

 private:
  class Ended {
   public:
    void Set() {
      std::lock_guard lock(mutex_);
      set_ = true;
      cv_.notify_all();
    }
    void Wait() {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return set_; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
  };

  std::unique_ptr<Ended> ended_;
  std::atomic<std::thread::id> id_{};
};

}  // namespace usbcore
