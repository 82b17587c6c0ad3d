#include "bands.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace oprel {

namespace {

class BandPool {
 public:
  static BandPool& Get() {
    static BandPool* pool = new BandPool();
    return *pool;
  }

  void Run(std::uint32_t count, const std::function<void(std::uint32_t)>& body) {
    std::unique_lock busy(busy_, std::try_to_lock);
    if (!busy || workers_ == 0 || count < 2) {
      for (std::uint32_t i = 0; i < count; ++i) body(i);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      body_ = &body;
      count_ = count;
      next_ = 0;
      pending_ = count;
      ++generation_;
    }
    wake_.notify_all();
    Work();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    body_ = nullptr;
  }

 private:
  BandPool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    workers_ = std::min(7u, cores - 1);
    for (unsigned i = 0; i < workers_; ++i)
      std::thread([this] {
        pthread_setname_np(pthread_self(), "oprel-band");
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
  unsigned workers_ = 0;
};

}  // namespace

void RunBands(std::uint32_t count, const std::function<void(std::uint32_t)>& body) { BandPool::Get().Run(count, body); }

}  // namespace oprel
