#pragma once
// Vector kernels of the PFNC 10p and 12p unpacking, 8 pixels a step. Each unpacks whole
// groups from the start while a 16-byte load stays inside the available bytes and
// returns how many groups it did; the plain loop does the rest. Call them only when
// Ssse3Allowed().
#include <cstdint>

namespace img::processing {

uint64_t UnpackPfnc10Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d);
uint64_t UnpackPfnc12Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d);
// 10p32 pixels, four a step (each step reads only its own 16 bytes).
uint64_t Unpack10p32Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d);

}  // namespace img::processing
