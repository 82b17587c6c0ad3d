#pragma once
// One-call Bayer (R G / G B) to BGR conversions of whole frames, with the
// colour record of the transforms, in bands on the library's workers, and
// the gamma table of the older one-call family. Calls at once are serialised.
#include <cstdint>

#include "pixkern/transforms.h"

// The interpolation modes of IFltColorTransform::Run: 1, 2, 3 or any other.
enum E_FilterMode : std::int32_t {};

// Gamma tables of the older family: entry 0 is 0, entry i (i / 4096)^gamma x
// 4096 limited to 4095 (the 8-bit table the same >> 4).
PIXKERN_API void fltSetGammaLUT(double gamma);

// One 16-bit word per sample, 12 significant bits at the top; strides in
// words per mosaic row; destination pitch (destinationWidth x 3 + 3) & ~3.
PIXKERN_API void fltRGGB2BGR_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride,
                                       std::uint8_t* destination, int destinationWidth, int sharpness,
                                       tColorCorrection& correction, bool onMosaic, E_FilterMode mode);
PIXKERN_API void fltRGGB2BGR12_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride,
                                         std::uint16_t* destination, int destinationWidth, int sharpness,
                                         tColorCorrection& correction, bool onMosaic, E_FilterMode mode);
