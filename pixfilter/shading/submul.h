#pragma once
// Row functions of the sub/mul shading images: each pixel x of a row is
// corrected with the pair (sub, mul) at subMul[2x], subMul[2x + 1].
#include <cstdint>

namespace pixkern::shading {

// dst = min((max(src - sub, 0) x mul) >> shift, max); src may equal dst.
void SubMulRow16(const std::uint16_t* src, std::uint16_t* dst, const std::uint16_t* subMul, unsigned count,
                 int shift, std::uint16_t max);
// 8-bit samples against sub values 2^(shift mod 8) finer than the samples.
void SubMulRow8(const std::uint8_t* src, std::uint8_t* dst, const std::uint16_t* subMul, unsigned count, int shift,
                std::uint8_t max);
// With a black level and a gain in front, the same shift for both steps:
// v = (max(src - black, 0) x gain) >> shift; w = max(v - sub, 0);
// dst = min((w x mul) >> shift, max). src may equal dst.
void SubMulRowBlackGain(const std::uint16_t* src, std::uint16_t* dst, const std::uint16_t* subMul,
                        std::uint16_t black, std::uint16_t gain, unsigned count, int shift, std::uint16_t max);

}  // namespace pixkern::shading
