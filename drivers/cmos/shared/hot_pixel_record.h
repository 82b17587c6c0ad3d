#pragma once
// The hot-pixel record a camera keeps in its user memory or user-data file:
// a 32-byte header (tag, write count, entry count, repository key, CRC-32),
// then the entries, x in the low and y in the high 16 bits, little-endian.

#include <cstdint>
#include <vector>

namespace kvi::cdk {

inline constexpr std::uint32_t kStoredHotPixelsTag = 0x27032020;

struct StoredHotPixelsHeader {
  std::uint32_t tag = 0;
  std::int32_t writeCount = 0;
  std::uint32_t count = 0;
  std::uint32_t reserved1 = 0;  // written back as read
  std::uint64_t repositoryKey = 0;
  std::uint32_t checksum = 0;
  std::uint32_t reserved2 = 0;  // written back as read
};
static_assert(sizeof(StoredHotPixelsHeader) == 32);

// zlib's CRC-32 of the entries' bytes: the checksum a record stores.
std::uint32_t StoredHotPixelsCrc32(const std::vector<std::uint32_t>& entries);
// The CRC register before its final complement (the stored checksum is its complement).
std::uint32_t ComputeStoredHotPixelsChecksum(const std::vector<std::uint32_t>& entries);

}  // namespace kvi::cdk
