#pragma once
// A camera's own worker thread (start-up, firmware update). It runs detached
// and sets its own event as its last step, so a program that ends with a camera
// open leaves no finished thread unjoined behind (the thread sanitizer reports
// one at exit), while a delete or the next start still waits for a thread under
// way. Defined out of line: the cameras holding one are exported whole, and the
// thread's state must not be exported with them.

#include <atomic>
#include <functional>
#include <thread>

class CameraThread {
 public:
  CameraThread() = default;
  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;
  ~CameraThread();

  // Runs body on a new thread; throws std::system_error as std::thread does.
  // A thread still under way is waited for first.
  void start(std::function<void()> body);
  // The same, false when no thread could be started.
  bool tryStart(std::function<void()> body) noexcept;

  // Returns once the thread last started has ended; at once when none was.
  void wait();

  // True on the thread this object started last, while its body runs.
  bool isCurrent() const { return id_.load() == std::this_thread::get_id(); }

 private:
  // Shared by the thread and its owner; the last of the two to let go frees it.
  struct Run;
  Run* run_ = nullptr;
  std::atomic<std::thread::id> id_{};
};
