#include "bands.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oprel {

namespace {

thread_local bool t_onBandWorker = false;

class BandPool {
 public:
  static BandPool& Get() {
    static BandPool* pool = new BandPool();
    return *pool;
  }

  void Run(std::uint32_t count, const std::function<void(std::uint32_t)>& body) {
    if (count == 0) return;
    // A band that asks for bands of its own runs them itself: its workers are busy with it.
    if (t_onBandWorker) {
      for (std::uint32_t i = 0; i < count; ++i) body(i);
      return;
    }
    // The caller only waits, as it would for the camera's own processor; a second caller
    // waits for the first's run to end.
    std::lock_guard busy(busy_);
    std::unique_lock lock(mutex_);
    body_ = &body;
    count_ = count;
    next_ = 0;
    pending_ = count;
    ++generation_;
    wake_.notify_all();
    done_.wait(lock, [&] { return pending_ == 0; });
    body_ = nullptr;
  }

 private:
  BandPool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::clamp(cores - 1, 1u, 8u);
    for (unsigned i = 0; i < workers; ++i)
      std::thread([this] {
        pthread_setname_np(pthread_self(), "oprel-band");
        t_onBandWorker = true;
        Loop();
      }).detach();
  }

  void Loop() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
      }
      Work();
    }
  }

  // Takes bands of the current run until none is left.
  void Work() {
    for (;;) {
      std::uint32_t band = 0;
      const std::function<void(std::uint32_t)>* body = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (body_ == nullptr || next_ >= count_) return;
        band = next_++;
        body = body_;
      }
      (*body)(band);
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex busy_;  // one run at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::uint32_t)>* body_ = nullptr;
  std::uint32_t count_ = 0, next_ = 0, pending_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace

void RunBands(std::uint32_t count, const std::function<void(std::uint32_t)>& body) { BandPool::Get().Run(count, body); }

}  // namespace oprel
