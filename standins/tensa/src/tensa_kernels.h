#pragma once
// The vector kernels behind the per-sample primitives, reached only when the processor
// has their instructions. Each does the leading part of a row or run and returns how many
// samples (or pixels) it did; the plain loop does the rest.
#include <cstddef>
#include <cstdint>

namespace tensa {

// Samples the resize kernels load from each first column in one go (a 32-bit lane).
template <typename T>
inline constexpr int kResizeLoadSamples = static_cast<int>(4 / sizeof(T));

// One destination row of the linear resize with the widest kernel the processor has:
// the leading columns of `count` (each with its second tap next to its first), from source
// rows `upper` and `lower`, reading no sample at or past column `end`; returns how many
// it did.
template <typename T>
int ResizeRowFast(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight,
                  T* out, int count, int end);

// The source rows of the next destination row, which a row kernel asks for while it
// reads its own (null: none).
struct RowsAhead {
  const std::uint8_t* upper = nullptr;
  const std::uint8_t* lower = nullptr;
};

// Columns in pairs for the AVX2 one-channel zoom: each pair's first word index, the
// byte shuffle that takes the two columns' word pairs from the eight words there, and
// the words (256 - w, w) of each column followed by four zeros. Only where no pair's
// columns lie more than six samples apart.
struct ZoomPairs {
  const std::int32_t* base = nullptr;
  const std::uint8_t* shuffle = nullptr;
  const std::int16_t* weights = nullptr;
};

// One destination row of the 8-bit one-channel zoom with the widest kernel the processor
// has: the source rows `upper` and `lower` (sourceWidth samples each) blended with the
// row weight (of 256) into `vertical`, which holds sourceWidth + 1 words, then the
// leading columns of `count` from the pair at each column's first tap with its weight
// (a column whose second tap is not first + 1 has weight 0); returns how many columns it
// did, 0 when the processor has no such kernel.
// With `pairs` (and a vertical row of sourceWidth + 8 words) the AVX2 form takes them
// instead of gathering.
std::uint64_t ZoomRowFast(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                          const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out,
                          std::uint64_t count, std::uint16_t* vertical, std::uint64_t sourceWidth,
                          const ZoomPairs* pairs, RowsAhead ahead);

// The same for the 8-bit three-channel zoom: `vertical` (samples + 8 words) takes the
// blended rows less 32768 as signed words; each column has its first tap's word index
// (3 x first) and the eight words (256 - w, w, 256 - w, w, 256 - w, w, 0, 0) of its
// weight. Returns how many columns it did, 0 without a kernel.
std::uint64_t ZoomRow3Fast(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                           const std::int32_t* first3, const std::int16_t* weights, std::uint8_t* out,
                           std::uint64_t count, std::int16_t* vertical, std::uint64_t samples, RowsAhead ahead);

// destination[i] = table[source[i]] over the leading samples with the widest kernel the
// processor has; returns how many it did.
std::size_t LutFast(const std::uint16_t* source, const std::uint16_t* table, std::uint16_t* destination,
                    std::size_t count);

}  // namespace tensa

namespace tensa::avx2 {

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* weights);
std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* weights);
std::size_t MulShiftRight(std::uint8_t multiplier, std::uint8_t* data, std::uint32_t shift, std::size_t count);
std::size_t MulShiftRight(std::uint16_t multiplier, std::uint16_t* data, std::uint32_t shift, std::size_t count);
// For 8- and 16-bit samples.
template <typename T>
std::size_t Minimum(T limit, T* data, std::size_t count);
// Eight columns a step, the taps gathered.
template <typename T>
int ResizeRow(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight, T* out,
              int count);
// ZoomRowFast's kernel: 32 source samples and 8 columns a step.
std::uint64_t ZoomRow(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                      const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out, std::uint64_t count,
                      std::uint16_t* vertical, std::uint64_t sourceWidth);

// ZoomRow3Fast's kernel: 16 source samples a step for the rows, then 8 columns a step,
// each pixel's window of six words loaded whole and paired by one byte shuffle.
std::uint64_t ZoomRow3(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                       const std::int32_t* first3, const std::int16_t* weights, std::uint8_t* out, std::uint64_t count,
                       std::int16_t* vertical, std::uint64_t samples, RowsAhead ahead);
// ZoomRowFast's kernel with column pairs: the rows blended as ZoomRow3 blends them, then
// 8 columns a step, two per 128-bit half, each pair's words loaded whole and picked by
// its shuffle.
std::uint64_t ZoomRowPairs(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                           const ZoomPairs& pairs, std::uint8_t* out, std::uint64_t count, std::int16_t* vertical,
                           std::uint64_t sourceWidth, RowsAhead ahead);

}  // namespace tensa::avx2

// AVX-512 F, BW and VBMI: the gray conversion, a sixteen-pixel step for either depth.
// With `stream`, a word row that starts on 32 bytes is written past the caches (a frame
// too large for them), fenced before the return.
namespace tensa::avx512 {

std::uint64_t ColorToGrayRow(const std::uint8_t* in, std::uint8_t* out, std::uint64_t width, const float* weights,
                             bool stream);
std::uint64_t ColorToGrayRow(const std::uint16_t* in, std::uint16_t* out, std::uint64_t width, const float* weights,
                             bool stream);
// Sixteen columns a step; where their taps lie within one 64-byte load of the row (a
// reduction to no less than about half) a permutation picks them instead of a gather.
// Reads no sample at or past column `end`.
template <typename T>
int ResizeRow(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight, T* out,
              int count, int end);
// ZoomRowFast's kernel: 32 source samples and 16 columns a step, each column's pair
// picked from a 64-word window of the blended row where the columns lie within it.
std::uint64_t ZoomRow(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                      const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out, std::uint64_t count,
                      std::uint16_t* vertical, std::uint64_t sourceWidth);
// Sixteen samples a step, gathered; the table's last entry is never read past.
std::size_t Lut(const std::uint16_t* source, const std::uint16_t* table, std::uint16_t* destination, std::size_t count);

}  // namespace tensa::avx512
