#include "bands.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace oprel {

namespace {

thread_local bool t_onBandWorker = false;

class BandPool {
 public:
  void Run(std::uint32_t count, const std::function<void(std::uint32_t)>& body) {
    if (count == 0) return;
    // A band that asks for bands of its own runs them itself: its workers are busy with it.
    if (t_onBandWorker) return RunHere(count, body);
    // The caller only waits, as it would for the camera's own processor; a second caller
    // waits for the first's run to end.
    std::lock_guard busy(busy_);
    if (closed_ || !Started()) return RunHere(count, body);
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

  void End() {
    if (t_onBandWorker) return;
    std::lock_guard busy(busy_);
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    workers_.shrink_to_fit();
    std::lock_guard lock(mutex_);
    quit_ = false;
  }

  // The library goes (or the program ends) without the layer's exit: the workers end here, and
  // bands asked for afterwards run on their caller.
  void Close() {
    {
      std::lock_guard busy(busy_);
      closed_ = true;
    }
    End();
  }

 private:
  static void RunHere(std::uint32_t count, const std::function<void(std::uint32_t)>& body) {
    for (std::uint32_t i = 0; i < count; ++i) body(i);
  }

  // Workers there to take bands (busy_ held); false when none could be started.
  bool Started() {
    if (!workers_.empty()) return true;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned count = std::clamp(cores - 1, 1u, 8u);
    try {
      for (unsigned i = 0; i < count; ++i)
        workers_.emplace_back([this] {
          pthread_setname_np(pthread_self(), "oprel-band");
          t_onBandWorker = true;
          Loop();
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return !workers_.empty();
  }

  void Loop() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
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

  std::mutex busy_;  // one run at a time; the workers' start and end
  std::vector<std::thread> workers_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::uint32_t)>* body_ = nullptr;
  std::uint32_t count_ = 0, next_ = 0, pending_ = 0;
  std::uint64_t generation_ = 0;
  bool quit_ = false;
};

// Built in the library's own storage and never destroyed, so that a frame thread still asking
// for bands while the program ends finds it whole; without workers it holds no memory.
BandPool& Pool() {
  alignas(BandPool) static unsigned char storage[sizeof(BandPool)];
  static BandPool* pool = new (storage) BandPool;
  return *pool;
}

struct CloseAtUnload {
  ~CloseAtUnload() { Pool().Close(); }
} g_closeAtUnload;

}  // namespace

void RunBands(std::uint32_t count, const std::function<void(std::uint32_t)>& body) { Pool().Run(count, body); }

void EndBands() { Pool().End(); }

}  // namespace oprel
