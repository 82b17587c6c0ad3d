#pragma once
// One-call Bayer (R G / G B) to BGR conversions of whole frames, with the
// colour record of the transforms, in bands on the library's workers, and
// the gamma table of the older one-call family. Calls at once are serialised.
#include <cstdint>

#include "pixkern/transforms.h"

// The interpolation modes of IFltColorTransform::Run: 1, 2, 3 or any other.
enum E_FilterMode : std::int32_t {};

// Packed 12-bit input: words w0, w1, w2 carry four samples, the first
// (w0 & 15) | (w1 & 15) << 4 | (w2 & 15) << 8, then w0 >> 4, w1 >> 4, w2 >> 4.
// A non-zero field offset d reads mosaic row i from stored row (i & 1) x d + i / 2.

// The older family: whole frames through the colour record (gains, offsets,
// cross factors or saturation), 9-3-3-1 interpolation with sharpening and
// the gamma table; 12-bit values (16u, 12) or bytes. Frames under 8 x 5 and
// null pointers: nothing is written.
PIXKERN_API void fltUnpackColor16u(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                                   std::uint16_t* destination, int destinationWidth, int sharpness, int black,
                                   double gain, double k21, double k12, double k01, double k10, double k02, double k20,
                                   int o2, int o1, int o0, double g2, double g1, double g0);
PIXKERN_API void fltUnpackColor8u(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                                  std::uint8_t* destination, int destinationWidth, int sharpness, int black,
                                  double gain, double k21, double k12, double k01, double k10, double k02, double k20,
                                  int o2, int o1, int o0, double g2, double g1, double g0);
PIXKERN_API void fltRGGB2BGR16u(std::uint16_t* source, int width, int height, int rowLength,
                                std::uint16_t* destination, int destinationWidth, int sharpness, int black,
                                double gain, double k21, double k12, double k01, double k10, double k02, double k20,
                                int o2, int o1, int o0, double g2, double g1, double g0);
PIXKERN_API void fltRGGB2BGR8u(std::uint16_t* source, int width, int height, int rowLength, std::uint8_t* destination,
                               int destinationWidth, int sharpness, int black, double gain, double k21, double k12,
                               double k01, double k10, double k02, double k20, int o2, int o1, int o0, double g2,
                               double g1, double g0);
PIXKERN_API void _fltRGGB2BGR12_9331_filt(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                                          std::uint16_t* destination, int destinationWidth, int sharpness,
                                          double gain2, double gain1, double gain0, int, int, int c2, int c1, int c0,
                                          double saturation);
PIXKERN_API void _fltRGGB2BGR_9331_filt(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                                        std::uint8_t* destination, int destinationWidth, int sharpness, double gain2,
                                        double gain1, double gain0, int, int, int c2, int c1, int c0,
                                        double saturation);
PIXKERN_API void _fltRGGB2BGR_9331(std::uint16_t* source, int width, int height, int stride, int fieldOffset,
                                   std::uint8_t* destination, int destinationWidth, double gain2, double gain1,
                                   double gain0);
PIXKERN_API void _fltRGGB2BGR12_9331_filt_unp16(std::uint16_t* source, int width, int height, int rowLength,
                                                std::uint16_t* destination, int destinationWidth, int, double gain2,
                                                double gain1, double gain0, int, int, int c2, int c1, int c0,
                                                double saturation);
PIXKERN_API void _fltRGGB2BGR_9331_filt_unp16(std::uint16_t* source, int width, int height, int rowLength,
                                              std::uint8_t* destination, int destinationWidth, int, double gain2,
                                              double gain1, double gain0, int, int, int c2, int c1, int c0,
                                              double saturation);

// Gamma tables of the older family: entry 0 is 0, entry i (i / 4096)^gamma x
// 4096 limited to 4095 (the 8-bit table the same >> 4).
PIXKERN_API void fltSetGammaLUT(double gamma);

// Packed 12-bit input (the layout above), 12-bit values; the field offset as
// above. With "NewCC12Code" set the frame goes through the Bayer-to-BGR task
// over a packed source (mode 1) unless a field offset is given.
PIXKERN_API void fltRGGB2BGR_Cms(std::uint16_t* source, int width, int height, int sourceStride, int fieldOffset,
                                 std::uint8_t* destination, int destinationWidth, int sharpness,
                                 tColorCorrection& correction, bool onMosaic);
PIXKERN_API void fltRGGB2BGR12_Cms(std::uint16_t* source, int width, int height, int sourceStride, int fieldOffset,
                                   std::uint16_t* destination, int destinationWidth, int sharpness,
                                   tColorCorrection& correction, bool onMosaic);

// One 16-bit word per sample, 12 significant bits at the top; strides in
// words per mosaic row; destination pitch (destinationWidth x 3 + 3) & ~3.
PIXKERN_API void fltRGGB2BGR_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride,
                                       std::uint8_t* destination, int destinationWidth, int sharpness,
                                       tColorCorrection& correction, bool onMosaic, E_FilterMode mode);
PIXKERN_API void fltRGGB2BGR12_Cms_unp16(std::uint16_t* source, int width, int height, int sourceStride,
                                         std::uint16_t* destination, int destinationWidth, int sharpness,
                                         tColorCorrection& correction, bool onMosaic, E_FilterMode mode);
