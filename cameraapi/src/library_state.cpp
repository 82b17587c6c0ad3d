#include "library_state.h"

#include "handing_back.h"

namespace vision::internal {

namespace {

LastError& ThreadLastError() {
  thread_local LastError record;
  return record;
}

}  // namespace

LibraryState::~LibraryState() {
  std::lock_guard lock(mutex_);
  try {
    CloseStepLocked();
  } catch (...) {
    // Unload has no one to report to.
  }
}

void LibraryState::Initialize() {
  std::lock_guard lock(mutex_);
  ++initializationCount_;
  initialized_.store(true);
}

void LibraryState::Close() {
  if (clearing_.load() && HandingBack::Now()) return;
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  return initializationCount_;
}

bool LibraryState::AwaitCloseUnderWay() {
  if (!clearing_.load()) return false;
  if (!HandingBack::Now()) {
    const std::lock_guard ended(mutex_);  // taken once the close lets it go
  }
  return true;
}

void LibraryState::AttachRegistries(std::function<void()> clear) {
  std::lock_guard lock(mutex_);
  clearRegistries_ = std::move(clear);
}

void LibraryState::DetachRegistries() {
  std::lock_guard lock(mutex_);
  clearRegistries_ = nullptr;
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
