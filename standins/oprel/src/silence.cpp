#include "silence.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "platform/regular_file.h"

namespace oprel {

namespace {

using Clock = std::chrono::steady_clock;

struct Silence {
  std::mutex lock;
  std::condition_variable changed;
  bool silent = false;
  std::uint64_t exits = 0;
  int waiting = 0;
};

// The file whose presence makes the layer silent; empty: none.
std::string SilenceFile() {
  const char* name = std::getenv("OPREL_SILENCE_FILE");
  return name != nullptr ? name : "";
}

bool Silent(const Silence& s, const std::string& file) {
  if (s.silent) return true;
  std::error_code ec;
  return !file.empty() && std::filesystem::exists(file, ec);
}

// Never destroyed, and in the library's own storage (which goes with it): a
// call may still wait while the program ends.
Silence& TheSilence() {
  alignas(Silence) static unsigned char storage[sizeof(Silence)];
  static Silence* s = new (storage) Silence;
  return *s;
}

}  // namespace

void SetSilent(bool silent) {
  Silence& s = TheSilence();
  {
    std::lock_guard guard(s.lock);
    s.silent = silent;
  }
  s.changed.notify_all();
}

bool WaitWhileSilent(const std::atomic<bool>& acquiring, std::uint64_t timeoutNs, kvi::cam::eCamResult* result) {
  // A camera that is not acquiring is not waited for: its driver answers.
  if (!acquiring.load()) return true;
  const std::string file = SilenceFile();
  Silence& s = TheSilence();
  std::unique_lock guard(s.lock);
  const std::uint64_t exits = s.exits;
  // Capped so that the deadline cannot overflow; the callers' no-limit value (some 50 days) stays below.
  const auto most = std::chrono::nanoseconds(std::min<std::uint64_t>(timeoutNs, std::uint64_t{1} << 62));
  const auto deadline = Clock::now() + most;
  bool marked = false;
  struct Counted {
    int& count;
    explicit Counted(int& c) : count(c) { ++count; }
    ~Counted() { --count; }
  } counted(s.waiting);
  while (Silent(s, file)) {
    if (!marked && !file.empty()) {
      // The other process learns that a frame call waits in its silence.
      platform::writeRegularFile(file + ".waiting", "waiting\n");
      marked = true;
    }
    if (s.exits != exits) {
      *result = kvi::cam::CamNotAvailable;
      return false;
    }
    if (!acquiring.load()) {
      *result = kvi::cam::CamNoFrame;
      return false;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      *result = kvi::cam::CamTimeout;
      return false;
    }
    // The file is looked at again now and then; the flag wakes the wait itself.
    auto next = deadline;
    if (!file.empty()) next = std::min(deadline, now + std::chrono::milliseconds(20));
    s.changed.wait_until(guard, next);
  }
  return true;
}

int SilentWaits() {
  Silence& s = TheSilence();
  std::lock_guard guard(s.lock);
  return s.waiting;
}

void WakeSilentCalls() {
  Silence& s = TheSilence();
  { std::lock_guard guard(s.lock); }
  s.changed.notify_all();
}

void EndSilentCalls() {
  Silence& s = TheSilence();
  {
    std::lock_guard guard(s.lock);
    ++s.exits;
  }
  s.changed.notify_all();
}

}  // namespace oprel
