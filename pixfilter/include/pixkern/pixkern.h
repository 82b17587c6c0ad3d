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
