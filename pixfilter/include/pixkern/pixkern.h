#pragma once
// pixkern, the pixel filter library: start-up, threads and the row exports.
// Kernels check nothing: null rows, short rows and bad counts are the
// caller's fault.

#include <cstdint>

#include "tensa/rows.h"

#define PIXKERN_API __attribute__((visibility("default")))

// Library state. fltInitialize counts a user of the shared state (always
// true); the last fltUninitialize releases it.
PIXKERN_API bool fltInitialize();
PIXKERN_API void fltUninitialize();
PIXKERN_API bool fltInitializeFloat();
PIXKERN_API bool fltUninitializeFloat();

// Installs the row implementation for the unit asked (16 SSE4.2, 4 SSE2) as
// far as the processor and PIXKERN_SIMD allow; returns the unit in force
// (16, 4 or 0 for the plain one). Safe while kernels run on other threads.
PIXKERN_API tensa::ESIMDUnit fltInitProcessor(tensa::ESIMDUnit requested);

// Worker count of the threaded kernels: "MaxThreadCount" of pixkern.ini,
// read once per process, in 1..8.
PIXKERN_API unsigned fltGetThreadCount();

// Sets the default worker count from a number of physical cores (or -1 all,
// -2 all but one, -3 all but two); false when refused, nothing changed.
extern "C" PIXKERN_API bool SetNumberOfDecoderCores(unsigned requestedCores, unsigned* previous);

// Thin row functions over the implementation in force; they do nothing while
// none is installed.
PIXKERN_API void packusub(std::uint16_t* src, std::uint8_t* dst, int count, int shift);
PIXKERN_API void fltApplyrgb2yrgb(const std::uint16_t* const src[3], std::uint16_t* const dst[4], unsigned count);
PIXKERN_API void fltApplymrgb2rgb(const std::uint16_t* const src[4], std::uint16_t* const dst[3], std::uint16_t max,
                                  unsigned count);
PIXKERN_API void sub_spread(std::uint16_t* row, std::uint16_t low, std::uint16_t high, unsigned count);
PIXKERN_API void fltCvtByteToWord(const std::uint8_t* src, std::uint16_t* dst, unsigned count, unsigned bits);
PIXKERN_API void hbin(const std::uint16_t* src, std::uint16_t* dst, unsigned count, unsigned n);
PIXKERN_API void adds(const std::uint16_t* src, std::uint16_t* dst, unsigned count);

// One output row of a symmetric 5x5 filter over five input rows, each at the
// left edge of the first output's window; the five pointers advance by count.
PIXKERN_API void filter5x5_sym(const std::uint16_t* (*rows)[5], std::int16_t* out, std::uint32_t count,
                               const int (*kernel)[5][5], int shift);

// 10-bit unpacking (five bytes, four samples, little-endian bit order) through
// the best per-processor module; nothing when none loads.
PIXKERN_API void unpack10(const std::uint8_t* packed, std::uint16_t* out, std::uint64_t count);
// 12-in-16 unpacking of whole rows; destination rows follow each other at
// dstRowLength samples. A non-zero second-field offset weaves two fields.
PIXKERN_API void _fltUnpack12_16(std::uint16_t* src, int unused, int rows, int srcStride, int secondFieldOffset,
                                 std::uint16_t* dst, int dstRowLength);

// RGGB histograms: hist[0] red, hist[1] both greens, hist[2] blue.
PIXKERN_API void fltHistogramRGGB_mosaic_unp16(std::uint16_t* mosaic, int width, int height, int stride,
                                               std::uint32_t* const hist[3]);
PIXKERN_API void fltHistogramRGGB_mosaic_unp16_sr(std::uint16_t* mosaic, int width, int height, int stride,
                                                  std::uint32_t* const hist[3], unsigned shift);
PIXKERN_API void fltHistogramRGGB_mosaic_unp8(std::uint8_t* mosaic, int width, int height, int stride,
                                              std::uint32_t* const hist[3]);
PIXKERN_API void fltHistogramRGGB_mosaic_unp8_no_reset(std::uint8_t* mosaic, int width, int height, int stride,
                                                       std::uint32_t* const hist[3]);
PIXKERN_API void fltHistogramRGGB_sep_unp16(std::uint16_t* const planes[4], int width, int height, int stride,
                                            std::uint32_t* const hist[3]);
PIXKERN_API void fltHistogramRGGBToGray_sep_unp16(std::uint16_t* const planes[4], int width, int height, int stride,
                                                  std::uint32_t* hist);
PIXKERN_API void fltHistogramShiftDown(std::uint32_t* hist, unsigned count, unsigned shift, bool stretch);
PIXKERN_API void fltHistogramScale(std::uint32_t* hist, unsigned from, unsigned to);

PIXKERN_API void fltRGGB_mosaic2sep_unp16(std::uint16_t* mosaic, std::uint16_t* sep, int width, int height,
                                          int mosaicStride, int sepStride);
PIXKERN_API void fltRGGB_sep2mosaic_unp16(std::uint16_t* sep, std::uint16_t* mosaic, int width, int height,
                                          int sepStride, int mosaicStride);
PIXKERN_API void fltUnmixRGGB_sep_unp16(std::uint16_t* const src[4], std::uint16_t* const dst[4], int width,
                                        int height, int srcStride, int dstStride, std::uint16_t max);
PIXKERN_API void fltUnmixRGGB_mosaic_unp16(std::uint16_t* src, std::uint16_t* dst, int width, int height,
                                           int srcStride, int dstStride, std::uint16_t max);
PIXKERN_API void fltMakeGainOffsetLUT(std::uint16_t* table, unsigned count, double start, double step,
                                      std::uint16_t max);

// sub_spread cut into one segment per worker on the platform's parallel loop.
PIXKERN_API void sub_spread_threaded(std::uint16_t* samples, std::uint16_t low, std::uint16_t high,
                                     std::uint32_t count);
