#include "core/camerathread.h"

#include <memory>
#include <utility>

#include "platform/events.h"

struct CameraThread::Run {
  platform::Event done{platform::Event::Reset::Manual};
  std::atomic<int> holders{2};
  void release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

CameraThread::~CameraThread() { wait(); }

void CameraThread::start(std::function<void()> body) {
  wait();
  auto run = std::make_unique<Run>();
  std::thread([this, body = std::move(body), run = run.get()] {
    id_ = std::this_thread::get_id();
    body();
    id_ = std::thread::id{};  // an ended thread's id may be given to another
    run->done.set();          // nothing of the camera is touched after this
    run->release();
  }).detach();
  run_ = run.release();
}

bool CameraThread::tryStart(std::function<void()> body) noexcept {
  try {
    start(std::move(body));
    return true;
  } catch (...) {
    return false;
  }
}

void CameraThread::wait() {
  if (run_ == nullptr) return;
  run_->done.wait();
  std::exchange(run_, nullptr)->release();
}
