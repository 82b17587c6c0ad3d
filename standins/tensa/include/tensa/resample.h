#pragma once
// Resampling of TENSA: the band zoom of the tile resizer and the box filter
// under its Intel IPP name.

#include <cstdint>

#include "tensa/tensa.h"

namespace tensa {

enum EInterpolation : int { INTERPOLATION_NEAREST = 0, INTERPOLATION_LINEAR = 1 };

// Fills the destination from the source scaled by scaleX and scaleY (destination
// size over source size). Linear interpolation maps pixel centres:
// source x = (x + 0.5) / scaleX - 0.5 plus shiftX, held inside the source; any
// other value takes the nearest pixel. The register holds the per-call tables.
// False, nothing written, for null data with a non-empty size, an empty source
// with a non-empty destination, or a scale that is not positive and finite.
TENSA_API bool zoom(tDataDes<const std::uint8_t> source, count_d_t sourceSize, tDataDes<std::uint8_t> destination,
                    count_d_t destinationSize, double scaleX, double scaleY, double shiftX, double shiftY,
                    EInterpolation interpolation, CRegister& scratch);
TENSA_API bool zoom(tDataDes<const std::uint16_t> source, count_d_t sourceSize, tDataDes<std::uint16_t> destination,
                    count_d_t destinationSize, double scaleX, double scaleY, double shiftX, double shiftY,
                    EInterpolation interpolation, CRegister& scratch);
// The same for interleaved three-sample pixels.
TENSA_API bool zoom_3(tDataDes<const std::uint8_t> source, count_d_t sourceSize, tDataDes<std::uint8_t> destination,
                      count_d_t destinationSize, double scaleX, double scaleY, double shiftX, double shiftY,
                      EInterpolation interpolation, CRegister& scratch);
TENSA_API bool zoom_3(tDataDes<const std::uint16_t> source, count_d_t sourceSize,
                      tDataDes<std::uint16_t> destination, count_d_t destinationSize, double scaleX, double scaleY,
                      double shiftX, double shiftY, EInterpolation interpolation, CRegister& scratch);

}  // namespace tensa

extern "C" {
typedef struct {
  int x;
  int y;
} IppiPoint;

// Mean of the mask around each destination sample, truncated; it reads from
// anchor samples left and above to the mask's far edge in the source.
TENSA_API IppStatus ippiFilterBox_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                          IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor);
}
