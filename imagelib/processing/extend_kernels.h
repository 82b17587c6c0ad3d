#pragma once
// Vector kernels of the channel extender's byte rows: the leading pixels of a row, 16 a
// step, returning how many they did; the plain loop does the rest. Call them only when
// Ssse3Allowed().
#include <cstdint>

namespace img::processing {

// Each byte three times (RGB8, BGR8).
uint64_t ExtendMono8To3Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d);
// Each byte three times and alpha 255 (RGBa8, BGRa8).
uint64_t ExtendMono8To4Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d);

}  // namespace img::processing
