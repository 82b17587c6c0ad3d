// The implementation table behind the exports: slot i serves export i, in export order.
#pragma once

#include "gpuhdr/QelDuneF64.h"

namespace qeldune {

struct HDR_FunctionTable {
  int32_t (*init)(const HDR_InitParams*);
  int32_t (*term)();
  int32_t (*getWorkBuffSize)(int32_t, int32_t, int32_t, uint32_t*);
  int32_t (*setWorkBuff)(void*, int32_t, int32_t, int32_t, uint32_t);
  int32_t (*setMergeInputImg)(const void*, int32_t);
  int32_t (*setRealHDRImg)(void*);
  int32_t (*setOutputPort)(void*, int32_t);
  int32_t (*hostRegisterMapped)(void*, uint32_t, int32_t);
  int32_t (*hostUnregisterMapped)(int32_t);
  int32_t (*setMergeParams)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            double, double);
  int32_t (*addFirst)(int32_t, double);
  int32_t (*addNext)(int32_t, double, const HDR_Range*, const HDR_Range*, int32_t);
  int32_t (*postScaling)(int32_t, int32_t);
  int32_t (*merge)(int32_t, const double*, const HDR_Range*, const HDR_Range*, int32_t, int32_t);
  int32_t (*setCompressParams)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                               const int32_t*, const int32_t*, int32_t, double, const double*,
                               const uint16_t*);
  int32_t (*RGBtoYCC)(int32_t);
  int32_t (*convertLog)();
  int32_t (*separateTexture)();
  int32_t (*compress1)();
  int32_t (*getBaseMaxMinMean)(uint16_t*, uint16_t*, double*);
  int32_t (*enhanceTexture)(double);
  int32_t (*getBtMaxMinMean)(int32_t*, int32_t*, double*);
  int32_t (*calcScalingParams)(double, int32_t, int32_t, double, double, double*, int32_t*);
  int32_t (*levelScaling)(double, int32_t);
  int32_t (*composition)();
  int32_t (*ccCorrectionByY)();
  int32_t (*YCCtoRGB)(int32_t, int32_t, int32_t, int32_t);
  int32_t (*gammaCorrect)(int32_t, int32_t);
  int32_t (*saturationCorrect)(double);
  int32_t (*compress2)(double, int32_t, double, int32_t, int32_t, int32_t);
  int32_t (*diagnosis)(int32_t, void*);
};

static_assert(sizeof(HDR_FunctionTable) == 31 * sizeof(void*), "31 slots");

extern const HDR_FunctionTable HDR_CpuFunctionTable;
extern const HDR_FunctionTable HDR_CudaFunctionTable;

}  // namespace qeldune
