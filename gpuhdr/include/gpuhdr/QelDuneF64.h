// Exported interface of the HDR library QelDuneF64: exposure-bracket merge and tone
// compression over a processor or a CUDA implementation table.
#pragma once

#include <stdint.h>

#if defined(QELDUNEF_BUILD)
#define QELDUNEF_API __attribute__((visibility("default")))
#else
#define QELDUNEF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HDR_OK = 0,
  HDR_ERR_INIT = 1,
  HDR_ERR_ALREADY_INIT = 2,
  HDR_ERR_UNSUPPORTED = 3,
  HDR_ERR_NOT_INIT = 4,
  HDR_ERR_NOSIZE = 5,
  HDR_ERR_NOT_MAPPED = 6,
  HDR_ERR_MAPPED = 7,
  HDR_ERR_PARAM = 8,
  HDR_ERR_DEVICE = 1000000
};

enum { HDR_MODE_CPU = 0, HDR_MODE_CUDA = 3 };

enum {
  HDR_OUTPUT_MERGESUM = 0,
  HDR_OUTPUT_REALHDR = 2,
  HDR_OUTPUT_WEIGHT = 3,
  HDR_OUTPUT_YCC = 4,
  HDR_OUTPUT_LOGY = 5,
  HDR_OUTPUT_BFGRID = 7,
  HDR_OUTPUT_BASE = 8,
  HDR_OUTPUT_TEXTURE = 9,
  HDR_OUTPUT_ENHTEXTURE = 11,
  HDR_OUTPUT_SCALEDBASE = 12,
  HDR_OUTPUT_COMPY = 13,
  HDR_OUTPUT_CCYCC = 14,
  HDR_OUTPUT_RGB = 15,
  HDR_OUTPUT_SATYCC = 16,
  HDR_OUTPUT_GAMMARGB = 17,
  HDR_OUTPUT_HDR = 18,
  HDR_PORT_COUNT = 19
};

enum { HDR_INPUT_SLOTS = 10 };

enum { HDR_DIAG_STATE = 0, HDR_DIAG_LOGMAX = 514, HDR_DIAG_LOGDECADE = 515 };

typedef struct HDR_InitParams {
  int32_t nReserved;
  int32_t nCudaDevice;
  int32_t bLutLast;
} HDR_InitParams;

typedef struct HDR_Range {
  double lo;
  double hi;
} HDR_Range;

QELDUNEF_API int32_t HDR_init(int32_t mode, const HDR_InitParams* params);
QELDUNEF_API int32_t HDR_term(void);
QELDUNEF_API int32_t HDR_getWorkBuffSize(int32_t width, int32_t height, int32_t count, uint32_t* size);
QELDUNEF_API int32_t HDR_setWorkBuff(void* buffer, int32_t width, int32_t height, int32_t count,
                                     uint32_t size);
QELDUNEF_API int32_t HDR_setMergeInputImg(const void* image, int32_t slot);
QELDUNEF_API int32_t HDR_setRealHDRImg(void* buffer);
QELDUNEF_API int32_t HDR_setOutputPort(void* buffer, int32_t port);
QELDUNEF_API int32_t HDR_hostRegisterMapped(void* buffer, uint32_t size, int32_t port);
QELDUNEF_API int32_t HDR_hostUnregisterMapped(int32_t port);
QELDUNEF_API int32_t HDR_setMergeParams(int32_t width, int32_t height, int32_t channels, int32_t bits,
                                        int32_t bytes, int32_t order, int32_t fractionBits,
                                        int32_t blendMode, double tw, double thr);
QELDUNEF_API int32_t HDR_addFirst(int32_t slot, double ratio);
QELDUNEF_API int32_t HDR_addNext(int32_t slot, double ratio, const HDR_Range* valueRange,
                                 const HDR_Range* weightPair, int32_t weightSource);
QELDUNEF_API int32_t HDR_postScaling(int32_t bits, int32_t bytes);
QELDUNEF_API int32_t HDR_merge(int32_t count, const double* ratios, const HDR_Range* valueRanges,
                               const HDR_Range* weightPairs, int32_t bits, int32_t bytes);
QELDUNEF_API int32_t HDR_setCompressParams(int32_t width, int32_t height, int32_t channels,
                                           int32_t bits, int32_t bytes, int32_t order, double sigma,
                                           double extent, const int32_t* axisAngles,
                                           const int32_t* yThresholds, int32_t lutMode,
                                           double gamma, const double* toneCoefs,
                                           const uint16_t* toneTable);
QELDUNEF_API int32_t HDR_RGBtoYCC(int32_t sourcePort);
QELDUNEF_API int32_t HDR_convertLog(void);
QELDUNEF_API int32_t HDR_separateTexture(void);
QELDUNEF_API int32_t HDR_compress1(void);
QELDUNEF_API int32_t HDR_getBaseMaxMinMean(uint16_t* max, uint16_t* min, double* mean);
QELDUNEF_API int32_t HDR_enhanceTexture(double gain);
QELDUNEF_API int32_t HDR_getBtMaxMinMean(int32_t* max, int32_t* min, double* mean);
QELDUNEF_API int32_t HDR_calcScalingParams(double mean, int32_t max, int32_t min, double toneRange,
                                           double ratio, double* scale, int32_t* offset);
QELDUNEF_API int32_t HDR_levelScaling(double scale, int32_t offset);
QELDUNEF_API int32_t HDR_composition(void);
QELDUNEF_API int32_t HDR_ccCorrectionByY(void);
QELDUNEF_API int32_t HDR_YCCtoRGB(int32_t sourcePort, int32_t bits, int32_t bytes, int32_t order);
QELDUNEF_API int32_t HDR_gammaCorrect(int32_t bits, int32_t bytes);
QELDUNEF_API int32_t HDR_saturationCorrect(double gain);
QELDUNEF_API int32_t HDR_compress2(double scale, int32_t offset, double saturation, int32_t bits,
                                   int32_t bytes, int32_t order);
QELDUNEF_API int32_t HDR_diagnosis(int32_t code, void* out);

#ifdef __cplusplus
}
#endif
