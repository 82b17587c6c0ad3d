#pragma once
// What the simulated camera puts into a frame: its block id in the first 8
// bytes, then (i + block) % 251.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gentl_test {

inline bool PatternMatches(const uint8_t* data, size_t size, uint64_t block) {
  uint8_t id[8];
  std::memcpy(id, &block, 8);
  for (size_t i = 0; i < size; ++i)
    if (data[i] != (i < 8 ? id[i] : static_cast<uint8_t>((i + block % 251) % 251))) return false;
  return true;
}

}  // namespace gentl_test
