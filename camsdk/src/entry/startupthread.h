#pragma once
// A camera's start-up thread. It runs detached and sets its own event as its
// last step, so a program that ends with a camera open leaves no finished
// thread unjoined behind (the thread sanitizer reports one at exit), while a
// delete or the next start-up still waits for a start-up under way. Defined
// out of line: the cameras holding one are exported whole, and the thread's
// state must not be exported with them.

#include <functional>

class StartupThread {
 public:
  StartupThread() = default;
  StartupThread(const StartupThread&) = delete;
  StartupThread& operator=(const StartupThread&) = delete;
  ~StartupThread();

  // Runs body on a new thread; throws std::system_error as std::thread does.
  // A start-up still under way is waited for first.
  void start(std::function<void()> body);

  // Returns once the thread last started has ended; at once when none was.
  void wait();

 private:
  // Shared by the thread and its owner; the last of the two to let go frees it.
  struct Run;
  Run* run_ = nullptr;
};
