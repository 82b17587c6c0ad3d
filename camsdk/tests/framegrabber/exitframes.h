#pragma once
// A program that ends with its camera still in live view.

#include <cstdlib>

namespace fgtest {

// Registers a handler for the program's end that runs after the static
// objects made from now on are torn down, and waits there for more frames:
// each of them runs through whatever that teardown freed. `moreFrames` gets
// `context` and says whether the frames came; when they do not, the program
// ends with code 5. Call it before the camera is created.
inline void WaitForFramesAfterTeardown(bool (*moreFrames)(void*), void* context) {
  static bool (*wait)(void*) = nullptr;
  static void* with = nullptr;
  wait = moreFrames;
  with = context;
  std::atexit([] {
    if (!wait(with)) std::_Exit(5);
  });
}

}  // namespace fgtest
