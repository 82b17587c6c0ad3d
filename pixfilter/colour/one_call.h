#pragma once
// Internals of the one-call colour conversions, for tests.
#include <cstdint>

namespace pixkern::classic {

struct GammaTables {
  const std::uint16_t* wide;   // 4096 entries
  const std::uint8_t* narrow;  // 4096 entries
};
// Made with gamma 1 at first use; null pointers when it cannot be had.
GammaTables CurrentGammaTables();

}  // namespace pixkern::classic
