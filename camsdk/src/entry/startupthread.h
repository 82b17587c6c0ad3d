#pragma once
// A camera's start-up thread. It runs detached and sets its own event as its
// last step, so a program that ends with a camera open leaves no finished
// thread unjoined behind (the thread sanitizer reports one at exit), while a
// delete or the next start-up still waits for a start-up under way.

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/events.h"

class StartupThread {
 public:
  StartupThread() = default;
  StartupThread(const StartupThread&) = delete;
  StartupThread& operator=(const StartupThread&) = delete;
  ~StartupThread() { wait(); }

  // Runs body on a new thread; throws std::system_error as std::thread does.
  // A start-up still under way is waited for first.
  void start(std::function<void()> body) {
    wait();
    auto done = std::make_shared<platform::Event>(platform::Event::Reset::Manual);
    std::thread([body = std::move(body), done] {
      body();
      done->set();  // nothing of the camera is touched after this
    }).detach();
    done_ = std::move(done);
  }

  // Returns once the thread last started has ended; at once when none was.
  void wait() {
    if (!done_) return;
    done_->wait();
    done_.reset();
  }

 private:
  std::shared_ptr<platform::Event> done_;
};
