#pragma once
// The board library's own copy of the signed YUV 4:2:2 encoder of the camera
// SDK's colour-format class (same results, no profile lines).

#include <cstdint>

namespace boardlayer {

// 32-bit blue-green-red pixels to signed YUV 4:2:2 (Y0, U, Y1, V per pixel
// pair, U and V two's complement). Output may be the input buffer itself.
void rgb32ToYuv422Signed(const uint8_t* in, int pixelsPerRow, int rows, uint8_t* out);

}  // namespace boardlayer
