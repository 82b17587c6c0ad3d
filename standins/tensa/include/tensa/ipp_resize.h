#pragma once
// Square-pixel resize under its IPP names and argument lists: linear
// interpolation (code 2) with pixel-centre mapping, dst = src x factor +
// shift. Reads only the source region and writes only the destination region.
#include "tensa/tensa.h"

extern "C" {
typedef struct {
  int x;
  int y;
  int width;
  int height;
} IppiRect;

enum : int { ippStsInterpolationErr = -22, IPPI_INTER_LINEAR = 2 };

// Scratch bytes a resize of these regions needs.
TENSA_API IppStatus ippiResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int nChannel, int interpolation,
                                         int* pSize);
// pSrc and pDst point at pixel (0, 0) of their images; the regions are in
// image coordinates.
TENSA_API IppStatus ippiResizeSqrPixel_16u_C1R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                               Ipp16u* pDst, int dstStep, IppiRect dstRoi, double xFactor,
                                               double yFactor, double xShift, double yShift, int interpolation,
                                               Ipp8u* pBuffer);
TENSA_API IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                              Ipp8u* pDst, int dstStep, IppiRect dstRoi, double xFactor,
                                              double yFactor, double xShift, double yShift, int interpolation,
                                              Ipp8u* pBuffer);
}
