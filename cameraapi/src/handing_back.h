#pragma once
// Marks the application's callbacks that a close runs on its thread (a
// buffer's hand-back). A close asked for from inside one waits for no close
// under way on another thread: that close may be waiting for this very one.

namespace vision::internal {

class HandingBack {
 public:
  HandingBack() { ++depth; }
  ~HandingBack() { --depth; }
  HandingBack(const HandingBack&) = delete;
  HandingBack& operator=(const HandingBack&) = delete;
  static bool Now() { return depth > 0; }

 private:
  static inline thread_local int depth = 0;
};

}  // namespace vision::internal
