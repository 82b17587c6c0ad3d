#include "jigsleep.h"

#include <chrono>
#include <thread>

// A test build of the camera SDK may bring a clock of its own: when one is
// loaded in the process, the jig's waits advance it instead of the wall clock.
extern "C" __attribute__((weak)) void RigkitTestClockSleep(std::uint32_t milliseconds);

void jigSleep(std::uint32_t milliseconds) {
  if (RigkitTestClockSleep != nullptr) {
    RigkitTestClockSleep(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
