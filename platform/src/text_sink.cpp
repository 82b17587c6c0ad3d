#include "platform/text_sink.h"

namespace platform {

TextSink::~TextSink() = default;

std::int64_t TextSink::sendMessage(std::uint32_t, std::uint64_t, std::int64_t) { return 0; }

void CollectingTextSink::setText(std::string_view text) {
  // Notified under the lock: a waiter that has seen the text may destroy the sink.
  std::lock_guard lock(mutex_);
  texts_.emplace_back(text);
  cv_.notify_all();
}

std::vector<std::string> CollectingTextSink::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

bool CollectingTextSink::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
}

}  // namespace platform
