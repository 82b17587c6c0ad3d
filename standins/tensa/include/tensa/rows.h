#pragma once
// Row operations of TENSA on unsigned 16-bit samples (unless said otherwise).
// Each works on count elements and returns false only for a null row with a
// non-zero count (and combine_* when a test asked them to fail).

#include <cstddef>
#include <cstdint>

#ifndef TENSA_API
#define TENSA_API __attribute__((visibility("default")))
#endif

namespace tensa {

// Instruction-set units: whether the unit runs on this processor (and is not
// turned off by TENSA_SIMD=plain).
enum ESIMDUnit : int { SIMD_NONE = 0, SIMD_SSE2 = 4, SIMD_SSE42 = 16, SIMD_AVX = 32, SIMD_AVX2 = 64 };
TENSA_API bool testSIMD(ESIMDUnit unit);

TENSA_API bool copy(const std::uint32_t* source, std::uint32_t* destination, std::size_t count);
TENSA_API bool set(std::uint16_t value, std::uint16_t* destination, std::size_t count);

// Logical shifts; a shift of 16 or more gives 0.
TENSA_API bool sr(const std::uint16_t* source, std::uint16_t* destination, std::uint32_t shift, std::size_t count);
TENSA_API bool sl(const std::uint16_t* source, std::uint16_t* destination, std::uint32_t shift, std::size_t count);
TENSA_API bool sl(std::uint16_t* data, std::uint32_t shift, std::size_t count);

TENSA_API bool vand(const std::uint16_t* source, std::uint16_t mask, std::uint16_t* destination, std::size_t count);
// destination |= source
TENSA_API bool vor(const std::uint16_t* source, std::uint16_t* destination, std::size_t count);

// Each sample raised to at least the value, in place or into a destination.
TENSA_API bool max(std::uint16_t value, std::uint16_t* data, std::size_t count);
TENSA_API bool max(const std::uint16_t* source, std::uint16_t value, std::uint16_t* destination, std::size_t count);

// a - b, 0 where b is larger (samples never wrap).
TENSA_API bool sub(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* destination, std::size_t count);
// (a + b) >> shift, the sum formed in 32 bits and the result saturated.
TENSA_API bool add_sr(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* destination,
                      std::uint32_t shift, std::size_t count);
// (a << shift) / b, saturated at 65535; b = 0 gives 65535, the largest multiplier.
TENSA_API bool div_sl(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* destination,
                      std::uint32_t shift, std::size_t count);

// destination[i] = table[source[i]]; the table holds 65536 entries.
TENSA_API bool lut(const std::uint16_t* source, const std::uint16_t* table, std::uint16_t* destination,
                   std::size_t count);
TENSA_API bool lut(const std::uint16_t* table, std::uint16_t* data, std::size_t count);

// Interleaved pairs and triples; count counts pairs or triples. The first
// plane takes the even (or 3i-th) samples.
TENSA_API bool separate_2(const std::uint16_t* source, std::uint16_t* a, std::uint16_t* b, std::size_t count);
TENSA_API bool separate_3(const std::uint16_t* source, std::uint16_t* a, std::uint16_t* b, std::uint16_t* c,
                          std::size_t count);
TENSA_API bool combine_2(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* destination,
                         std::size_t count);
TENSA_API bool combine_3(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                         std::uint16_t* destination, std::size_t count);

// In place on count triples: each becomes matrix x (x0, x1, x2, 1), rounded to
// the nearest integer and limited to 0..65535.
TENSA_API bool transform(std::uint16_t* triples, const float matrix[3][4], std::size_t count);

}  // namespace tensa
