#include "Base/GCBase.h"

namespace GenICam_3_2_TAVREN {

GenericException::~GenericException() = default;
BadAllocException::~BadAllocException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
OutOfRangeException::~OutOfRangeException() = default;
PropertyException::~PropertyException() = default;
RuntimeException::~RuntimeException() = default;
LogicalErrorException::~LogicalErrorException() = default;
AccessException::~AccessException() = default;
TimeoutException::~TimeoutException() = default;
DynamicCastException::~DynamicCastException() = default;

void CLock::Lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (count_ > 0 && owner_ == self) {
    ++count_;
    return;
  }
  released_.wait(guard, [this] { return count_ == 0; });
  owner_ = self;
  count_ = 1;
}

bool CLock::TryLock() {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (count_ > 0 && owner_ != self) return false;
  owner_ = self;
  ++count_;
  return true;
}

bool CLock::Unlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--count_ == 0) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
  return true;
}

bool CLock::IsHeldByCurrentThread() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace GenICam_3_2_TAVREN
