// Slots of the processor implementation table.
#pragma once

#include "cpu_state.h"

namespace qeldune::cpu {

int32_t setMergeParams(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       double, double);
int32_t addFirst(int32_t, double);
int32_t addNext(int32_t, double, const HDR_Range*, const HDR_Range*, int32_t);
int32_t postScaling(int32_t, int32_t);
int32_t merge(int32_t, const double*, const HDR_Range*, const HDR_Range*, int32_t, int32_t);

int32_t setCompressParams(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                          const int32_t*, const int32_t*, int32_t, double, const double*,
                          const uint16_t*);
int32_t RGBtoYCC(int32_t);
int32_t convertLog();
int32_t separateTexture();
int32_t compress1();
int32_t getBaseMaxMinMean(uint16_t*, uint16_t*, double*);

int32_t enhanceTexture(double);
int32_t getBtMaxMinMean(int32_t*, int32_t*, double*);
int32_t calcScalingParams(double, int32_t, int32_t, double, double, double*, int32_t*);
int32_t levelScaling(double, int32_t);
int32_t composition();
int32_t ccCorrectionByY();
int32_t YCCtoRGB(int32_t, int32_t, int32_t, int32_t);
int32_t gammaCorrect(int32_t, int32_t);
int32_t saturationCorrect(double);
int32_t compress2(double, int32_t, double, int32_t, int32_t, int32_t);

// Y, Cb, Cr of an RGB image in the compression's colour order and sample size.
void rgbToYcc(const void* src, void* dst);

// The tone-curve half of the compression tables (exp table, colour axes, tone LUT).
void buildToneTables(int32_t lutMode, const double* coefs, const uint16_t* table);

// Parameters that no longer fit a later, smaller work buffer are refused.
inline bool fitsWork(int32_t width, int32_t height) {
  return uint64_t(uint32_t(width)) * uint32_t(height) <= uint64_t(g_cpu.width) * g_cpu.height;
}

// Steps before their parameters, or on a work buffer that has shrunk since, are refused.
inline bool compressReady() { return g_cpu.cWidth > 0 && fitsWork(g_cpu.cWidth, g_cpu.cHeight); }
inline size_t compressPixels() { return size_t(g_cpu.cWidth) * size_t(g_cpu.cHeight); }

// One sample of an 8- or 16-bit image.
inline uint32_t loadU(const void* p, size_t i, int32_t bytes) {
  return bytes == 1 ? static_cast<const uint8_t*>(p)[i] : static_cast<const uint16_t*>(p)[i];
}
inline int32_t loadS(const void* p, size_t i, int32_t bytes) {
  return bytes == 1 ? static_cast<const int8_t*>(p)[i] : static_cast<const int16_t*>(p)[i];
}
inline void store(void* p, size_t i, int32_t bytes, int32_t v) {
  if (bytes == 1) static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v);
  else static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(v);
}

}  // namespace qeldune::cpu
