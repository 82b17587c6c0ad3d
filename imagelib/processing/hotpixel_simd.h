#pragma once
// The 256-bit interior of the detection rows: eight columns a step with exactly the row
// kernels' 32-bit arithmetic, the hot columns written out as offsets. Plain types only,
// so the vector source shares no inline code with the rest of the library.
#include <cstdint>

namespace img::processing {

// Pointers at the first column of the run, in the rows of the Bayer neighbourhood (two
// above, one above, own, one below, two below) or of the mono one (above, own, below; the
// 1-rows unused). phase 0: green at the run's even offsets (Bayer only).
struct HotpixelRun {
  const void* above2;
  const void* above1;
  const void* row;
  const void* below1;
  const void* below2;
  uint32_t phase, slope, offset;
};

// Columns 0 to n - 1 of the run (n a multiple of 8); the offsets of the hot ones go to
// hot in column order, their number is returned. The caller keeps every read inside the
// rows: up to two columns before the run and two after it.
uint32_t HotpixelBayerRun8_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot);
uint32_t HotpixelBayerRun16_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot);
uint32_t HotpixelMonoRun8_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot);
uint32_t HotpixelMonoRun16_Avx2(const HotpixelRun& run, uint64_t n, uint32_t* hot);

}  // namespace img::processing
