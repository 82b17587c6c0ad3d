#include "library_state.h"

#include "close_grace.h"
#include "exceptions.h"
#include "handing_back.h"

namespace vision::internal {

namespace {

LastError& ThreadLastError() {
  thread_local LastError record;
  return record;
}

}  // namespace

LibraryState::~LibraryState() {
  const auto lock = LockEndingWaits();
  try {
    CloseStepLocked();
  } catch (...) {
    // Unload has no one to report to.
  }
}

void LibraryState::Initialize() {
  const auto lock = LockEndingWaits(true);
  ++initializationCount_;
  initialized_.store(true);
}

void LibraryState::Close() {
  if (clearing_.load() && HandingBack::Now()) return;
  const auto lock = LockEndingWaits();
  CloseStepLocked();
}

void LibraryState::CloseStepLocked() {
  if (initializationCount_ == 0) return;
  if (--initializationCount_ != 0) return;
  if (clearRegistries_) {
    clearing_.store(true);
    try {
      clearRegistries_();
    } catch (...) {
      clearing_.store(false);
      throw;
    }
    clearing_.store(false);
  }
  if (initializationCount_ == 0) initialized_.store(false);
}

std::uint64_t LibraryState::InitializationCount() {
  const auto lock = LockEndingWaits();
  return initializationCount_;
}

bool LibraryState::AwaitCloseUnderWay() {
  if (!clearing_.load()) return false;
  if (!HandingBack::Now()) LockEndingWaits();  // taken once the close lets it go
  return true;
}

// A close that holds the mutex past the grace while it empties the
// registries is waiting for something (a camera that keeps a stop
// waiting): the registries end their producers' waits first, then the
// mutex is waited for, with no bound.
// `refuseInHandBack`: asked for from inside a hand-back while another
// thread's close empties the registries, which may be waiting for this very
// hand-back, the caller is refused rather than wait for that close.
std::unique_lock<std::recursive_timed_mutex> LibraryState::LockEndingWaits(bool refuseInHandBack) {
  std::unique_lock lock(mutex_, std::defer_lock);
  const auto refuse = [&] {
    if (refuseInHandBack && clearing_.load() && HandingBack::Now())
      throw InternalErrorException(
          "The library cannot be initialized from inside a buffer's revocation callback while another thread "
          "closes it!");
  };
  // Free, or this thread's own (a callback of its own close's clear).
  if (lock.try_lock()) return lock;
  refuse();
  if (lock.try_lock_until(CloseGraceEnd())) return lock;
  refuse();
  if (clearing_.load()) {
    std::lock_guard hook(hookMutex_);
    if (endCameraWaits_) endCameraWaits_();
  }
  lock.lock();
  return lock;
}

void LibraryState::AttachRegistries(std::function<void()> clear, std::function<void()> endCameraWaits) {
  const auto lock = LockEndingWaits();
  clearRegistries_ = std::move(clear);
  std::lock_guard hook(hookMutex_);
  endCameraWaits_ = std::move(endCameraWaits);
}

void LibraryState::DetachRegistries() {
  const auto lock = LockEndingWaits();
  clearRegistries_ = nullptr;
  std::lock_guard hook(hookMutex_);
  endCameraWaits_ = nullptr;
}

std::int32_t LibraryState::LastErrorCode() { return ThreadLastError().code; }

const std::string& LibraryState::LastErrorText() { return ThreadLastError().description; }

LibraryState& GetLibraryState() {
  static LibraryState state;
  return state;
}

std::int32_t StoreLastError(std::int32_t code, const std::string& text) {
  LastError& record = ThreadLastError();
  record.code = code;
  if (&text != &record.description) record.description = text;
  return record.code;
}

std::int32_t StoreLastErrorNoThrow(std::int32_t code, const char* text) noexcept {
  LastError& record = ThreadLastError();
  try {
    record.code = code;
    record.description.assign(text);
  } catch (...) {
    record.code = 1;
    // clear() keeps the capacity, which always holds this short text.
    record.description.clear();
    try {
      record.description.assign(kOutOfMemoryText);
    } catch (...) {
    }
  }
  return record.code;
}

const LibraryVersion& GetLibraryVersion() {
  static const LibraryVersion version(1, 4, 2);
  return version;
}

}  // namespace vision::internal
