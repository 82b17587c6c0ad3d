#pragma once
// Vector kernels of the PFNC 10p and 12p unpacking. Each unpacks whole groups from the start
// while its loads stay inside the available bytes and returns how many groups it did; the
// next narrower kernel and the plain loop do the rest. With stream, a kernel whose output
// starts at a multiple of its store width stores past the caches (ordered before it
// returns). Call each only at its level: PfncUnpackKernel picks them.
#include <cstdint>

#include "processing/simd/simd_level.h"

namespace img::processing {

// 8 pixels a step; after Ssse3Allowed().
uint64_t UnpackPfnc10Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
uint64_t UnpackPfnc12Ssse3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
// 16 pixels a step in 256 bits, two 16-byte loads a step; at SimdLevel::Avx2 and above.
uint64_t UnpackPfnc10Avx2(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
uint64_t UnpackPfnc12Avx2(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
// 32 pixels a step in 512 bits, each step loading exactly its own bytes through a byte
// permute; at SimdLevel::Avx512 with VBMI.
uint64_t UnpackPfnc10Avx512(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
uint64_t UnpackPfnc12Avx512(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);
// 10p32 pixels, four a step (each step reads only its own 16 bytes).
uint64_t Unpack10p32Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d);

// Eight pixels of the 128-bit steps (and of each half of the 256-bit ones): each 16-bit lane
// takes the two bytes that hold its pixel's bits, and multiplying by its scale,
// 2^(16 - bits - shift), puts the field at the top of the lane.
struct PfncLaneTables {
  int8_t shuffle[16];
  int16_t scale[8];
};
// Pixel j at bit 10j: byte (10j) / 8, shift (10j) % 8; at bit 12j: shift 0 or 4.
inline constexpr PfncLaneTables kPfnc10Lanes{{0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9}, {64, 16, 4, 1, 64, 16, 4, 1}};
inline constexpr PfncLaneTables kPfnc12Lanes{{0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11},
                                             {16, 1, 16, 1, 16, 1, 16, 1}};

using PfncUnpackFn = uint64_t (*)(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d, bool stream);

// The widest kernel of the layout (10 or 12 bits) that the level and the processor allow,
// null at the plain level.
PfncUnpackFn PfncUnpackKernel(unsigned bits, SimdLevel level);

// The groups of a PFNC 10p or 12p stream that the vector kernels of the level unpack, the
// widest first and each narrower one after it, as the unpacking runs them.
uint64_t UnpackPfncVector(unsigned bits, SimdLevel level, const uint8_t* s, uint64_t groups, uint64_t available,
                          uint8_t* d, bool stream);

}  // namespace img::processing
