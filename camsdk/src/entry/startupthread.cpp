#include "entry/startupthread.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "platform/events.h"

struct StartupThread::Run {
  platform::Event done{platform::Event::Reset::Manual};
  std::atomic<int> holders{2};
  void release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

StartupThread::~StartupThread() { wait(); }

void StartupThread::start(std::function<void()> body) {
  wait();
  auto run = std::make_unique<Run>();
  std::thread([body = std::move(body), run = run.get()] {
    body();
    run->done.set();  // nothing of the camera is touched after this
    run->release();
  }).detach();
  run_ = run.release();
}

void StartupThread::wait() {
  if (run_ == nullptr) return;
  run_->done.wait();
  std::exchange(run_, nullptr)->release();
}
