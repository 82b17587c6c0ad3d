// Exported interface of the HDR tuning library QelDuneT64: exposure brackets, detail gain
// and tone range. Every function returns 0 on success and 1 on bad input (nothing written).
#pragma once

#include <stdint.h>

#if defined(QELDUNET_BUILD)
#define QELDUNET_API __attribute__((visibility("default")))
#else
#define QELDUNET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

QELDUNET_API int32_t HDR_CalcExpBracketRatio(uint32_t count, uint32_t reference, double step,
                                             double* ratios);
QELDUNET_API int32_t HDR_CalcExpBracketBits(uint32_t bits, uint32_t count, uint32_t reference,
                                            double* ratios);
QELDUNET_API int32_t HDR_CalcExpBracketInRange(double range, uint32_t count, uint32_t* bits,
                                               double* ratios);
QELDUNET_API int32_t HDR_CalcExpBracketZTAv2(uint32_t count, uint32_t bits, double top,
                                             double* ratios);
QELDUNET_API int32_t HDR_CalcExpBracketPresetZTAv2(uint32_t count, double* ratios);
QELDUNET_API int32_t HDR_CalcExpBracketPresetDebug(uint32_t count, double* ratios);
QELDUNET_API int32_t HDR_GetBaseMaxMinMean(const int32_t* values, uint32_t count, int32_t* max,
                                           int32_t* min, double* mean);
QELDUNET_API int32_t HDR_GetBaseDetailMaxMinMean(const int32_t* base, const int32_t* detail,
                                                 uint32_t count, int32_t* max, int32_t* min,
                                                 double* mean);
QELDUNET_API int32_t HDR_CalcDetg(double* gain, int32_t max, int32_t min, double c2, double c1,
                                  double c0, double minGain, double maxGain);
QELDUNET_API int32_t HDR_CalcDetgZTAv2(double* gain, int32_t mode, int32_t max, int32_t min);
QELDUNET_API int32_t HDR_CalcTrangeZTAv2(double* toneRange, int32_t unused1, int32_t unused2,
                                         double mean, int32_t max, int32_t min);
QELDUNET_API int32_t HDR_CalcTrangeQZ650Stream(double* toneRange, int32_t* runningMax,
                                               int32_t* minOut, int32_t count, int32_t level,
                                               int32_t offset);
QELDUNET_API int32_t HDR_CalcTrangeBitRatio(double* toneRange, int32_t* maxOut, int32_t* minOut,
                                            uint32_t inputBits, uint32_t outputBits);
QELDUNET_API int32_t HDR_CalcTrangeRatioULOutBit(double* toneRange, int32_t* minOut,
                                                 int32_t logSpan, uint32_t outputBits);
QELDUNET_API int32_t HDR_CalcTrangeExpBitUL(void* unused, double* result, int32_t* minOut,
                                            uint32_t count, const double* ratios, uint32_t bits,
                                            double gain, int32_t target);

#ifdef __cplusplus
}
#endif
