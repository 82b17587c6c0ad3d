#pragma once
// The grace a close gives what is under way (the calls on a handle, another
// close of the same module) to end by itself, before it ends it with the
// producer's close: a camera that keeps an access or a stop waiting would
// otherwise hold the close for as long as the camera likes.

#include <chrono>

namespace vision::internal {

inline std::chrono::steady_clock::time_point CloseGraceEnd() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
}

}  // namespace vision::internal
