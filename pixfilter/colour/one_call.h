#pragma once
// Internals of the one-call colour conversions, shared by the older family
// and the colour-managed one, and open to tests.
#include <cstdint>
#include <mutex>

namespace pixkern::classic {

struct GammaTables {
  const std::uint16_t* wide;   // 4096 entries
  const std::uint8_t* narrow;  // 4096 entries
};
// Made with gamma 1 at first use; null pointers when it cannot be had.
GammaTables CurrentGammaTables();

// What both families share in the process (gamma block, scratch rows, the
// library workers, the tasks) is used under this lock only.
std::mutex& OneCallLock();
// The same as CurrentGammaTables for a caller that holds the lock.
GammaTables GammaTablesHeld();

}  // namespace pixkern::classic
