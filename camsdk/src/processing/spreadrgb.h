#pragma once
// The row kernel of the live copies of three-byte colour pixels, or one-byte grey
// ones, into three- or four-byte colour pixels (the USB-core and the simulated and
// camera-layer cameras' live views): sixteen pixels a step on processors with
// AVX-512 BW and VBMI,
// through one byte permutation and a masked store, so a four-byte pixel's
// fourth byte is neither written nor read and the copy runs as memcpy does.

#include <cstddef>
#include <cstdint>

namespace pixroutines {

// Whether this processor runs SpreadRgbRow16; without, it does nothing.
bool HasSpreadRgbRow16();

// Destination pixel c of a row of width pixels takes source pixel c, or width - 1 - c when
// mirrored; its channels k = 0, 1, 2 take source channels 2 - k when swapping, or all three
// the one grey byte of a one-byte source pixel (srcPixelBytes 1 or 3). Returns the
// destination pixels done, a multiple of 16 (the rest is the caller's: destination pixels
// done..width - 1, from source pixels done..width - 1, or 0..width - done - 1 mirrored); no
// access leaves the row. With nextD and nextS, the row a copy takes next is fetched ahead
// along this one (for rows read against the way the rows go, which the prefetchers lose).
size_t SpreadRgbRow16(uint8_t* dst, int dstPixelBytes, const uint8_t* src, int srcPixelBytes, size_t width,
                      bool mirror, bool swap, const uint8_t* nextD = nullptr, const uint8_t* nextS = nullptr);

}  // namespace pixroutines
