#pragma once
// Vector kernels of the channel flipper. Call them only when Ssse3Allowed().
#include <cstdint>

namespace img::processing {

// RGB8 <-> BGR8, five pixels a step while a 16-byte load and store stay inside the
// pixels; returns how many pixels it did, the plain loop does the rest.
uint64_t SwapBytes3Ssse3(const uint8_t* src, uint8_t* dst, uint64_t pixels);

}  // namespace img::processing
