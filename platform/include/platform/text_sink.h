#pragma once
// Text sinks: what a caller gives in place of a window handle when it wants
// board events as text (a target window receiving WM_SETTEXT) or as messages
// sent to it (a hidden or target window).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

class QZ_PLATFORM_API TextSink {
 public:
  virtual ~TextSink();
  // A text, as a window receives WM_SETTEXT.
  virtual void setText(std::string_view text) = 0;
  // Any other message sent to the sink; the default ignores it and returns 0.
  virtual std::int64_t sendMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
};

// Keeps every text it receives, for diagnostics and tests. Thread-safe.
class QZ_PLATFORM_API CollectingTextSink : public TextSink {
 public:
  void setText(std::string_view text) override;
  std::vector<std::string> texts() const;
  // Waits until at least count texts were received; false after the time-out.
  bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> texts_;
};

}  // namespace platform
