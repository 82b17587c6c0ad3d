#include "hot_pixel_record.h"

#include <zlib.h>

namespace kvi::cdk {

std::uint32_t StoredHotPixelsCrc32(const std::vector<std::uint32_t>& entries) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (!entries.empty())
    crc = crc32(crc, reinterpret_cast<const Bytef*>(entries.data()), static_cast<uInt>(entries.size() * 4));
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t ComputeStoredHotPixelsChecksum(const std::vector<std::uint32_t>& entries) {
  return ~StoredHotPixelsCrc32(entries);
}

}  // namespace kvi::cdk
