// The plain transposition, the reference of every vector level, and its dispatcher.
#include "processing/simd/simd_level.h"
#include "processing/simd/turn_bands.h"
#include "processing/simd/turn_kernels.h"

namespace img::processing::simd {
namespace {

template <unsigned B>
void Plain(const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d) {
  TransposeBands<B, 8>(s, columns, rows, d, [](const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
    for (unsigned j = 0; j < 8; ++j)
      for (unsigned i = 0; i < 8; ++i) std::memcpy(out[j] + dx + i * B, in[i] + sx + j * B, B);
  });
}

}  // namespace

void Transpose_Plain(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d) {
  switch (unit) {
    case 1: return Plain<1>(s, columns, rows, d);
    case 2: return Plain<2>(s, columns, rows, d);
    case 3: return Plain<3>(s, columns, rows, d);
    case 4: return Plain<4>(s, columns, rows, d);
    case 6: return Plain<6>(s, columns, rows, d);
    case 8: return Plain<8>(s, columns, rows, d);
    default:
      for (uint64_t j = 0; j < columns; ++j)
        for (uint64_t i = 0; i < rows; ++i) std::memcpy(d[j] + i * unit, s[i] + j * unit, unit);
  }
}

uint64_t TransposeBandColumns(unsigned unit) { return BandOf(unit); }

void Transpose(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d) {
  if (ActiveSimdLevel() >= SimdLevel::Ssse3 && Transpose_Ssse3(unit, s, columns, rows, d)) return;
  Transpose_Plain(unit, s, columns, rows, d);
}

}  // namespace img::processing::simd
