#include "color_format.h"

#include <algorithm>

namespace boardlayer {

void rgb32ToYuv422Signed(const uint8_t* in, int pixelsPerRow, int rows, uint8_t* out) {
  if (!in || !out || pixelsPerRow <= 0 || rows <= 0) return;
  const long pairs = static_cast<long>(pixelsPerRow / 2) * rows;
  // Each step reads 8 bytes and writes 4 at or before them: safe in place.
  for (long k = 0; k < pairs; ++k) {
    const uint8_t* p = in + 8 * k;
    const int b0 = p[0], g0 = p[1], r0 = p[2], b1 = p[4], g1 = p[5], r1 = p[6];
    const int y0 = (29 * b0 + 150 * g0 + 77 * r0) >> 8;
    const int y1 = (29 * b1 + 150 * g1 + 77 * r1) >> 8;
    const int m = (y0 + y1) >> 1;
    const int bm = (b0 + b1) >> 1, rm = (r0 + r1) >> 1;
    const int u = std::clamp((9 * (bm - m)) >> 4, -128, 127);
    const int v = std::clamp((91 * (rm - m)) >> 7, -128, 127);
    uint8_t* o = out + 4 * k;
    o[0] = static_cast<uint8_t>(y0);
    o[1] = static_cast<uint8_t>(static_cast<int8_t>(u));
    o[2] = static_cast<uint8_t>(y1);
    o[3] = static_cast<uint8_t>(static_cast<int8_t>(v));
  }
}

}  // namespace boardlayer
