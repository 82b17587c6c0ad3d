#pragma once
// The vector kernels behind the per-sample primitives, reached only when the processor
// has their instructions. Each does the leading part of a row or run and returns how many
// samples (or pixels) it did; the plain loop does the rest.
#include <cstddef>
#include <cstdint>

namespace tensa::avx2 {

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* weights);
std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* weights);
std::size_t MulShiftRight(std::uint8_t multiplier, std::uint8_t* data, std::uint32_t shift, std::size_t count);
std::size_t MulShiftRight(std::uint16_t multiplier, std::uint16_t* data, std::uint32_t shift, std::size_t count);
// For 8- and 16-bit samples.
template <typename T>
std::size_t Minimum(T limit, T* data, std::size_t count);

}  // namespace tensa::avx2

// AVX-512 F, BW and VBMI: the gray conversion, a sixteen-pixel step for either depth.
namespace tensa::avx512 {

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* weights);
std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* weights);

}  // namespace tensa::avx512
