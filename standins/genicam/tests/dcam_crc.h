#pragma once
// The CRC-16 that closes an IIDC chunk buffer, computed bit by bit as the
// cameras' manuals write it (polynomial 0x1021, start 0): the reference the
// adapter's table-free loop is checked against.

#include <cstddef>
#include <cstdint>

namespace genapi_test {

inline uint16_t DcamCrc16(const uint8_t* data, size_t length) {
  unsigned crc = 0;
  for (size_t i = 0; i < length; ++i)
    for (unsigned j = 0x80; j != 0; j >>= 1) {
      unsigned bit = crc & 0x8000;
      crc <<= 1;
      if ((data[i] & j) != 0) bit ^= 0x8000;
      if (bit != 0) crc ^= 0x1021;
    }
  return static_cast<uint16_t>(crc & 0xFFFF);
}

}  // namespace genapi_test
