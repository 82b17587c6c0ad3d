// The 31 exports: state and argument checks, then the active table's slot.
#include <cfloat>
#include <cmath>

#include "checks.h"
#include "function_table.h"

using namespace qeldune;

namespace {

const HDR_FunctionTable* g_active = nullptr;

constexpr double kLogDecade = 128.0 * 2.302585092994046;

}  // namespace

#define HDR_REQUIRE_TABLE() \
  if (!g_active) return HDR_ERR_NOT_INIT

extern "C" {

QELDUNEF_API int32_t HDR_init(int32_t mode, const HDR_InitParams* params) {
  if (g_active) return HDR_ERR_ALREADY_INIT;
  if (mode == HDR_MODE_CPU) {
    g_active = &HDR_CpuFunctionTable;
  } else if (mode == HDR_MODE_CUDA) {
    g_active = &HDR_CudaFunctionTable;
  } else {
    g_active = nullptr;
    return HDR_ERR_INIT;
  }
  // A failed init leaves the table active: the caller must HDR_term before trying again.
  if (!params) return HDR_ERR_INIT;
  return g_active->init(params) == HDR_OK ? HDR_OK : HDR_ERR_INIT;
}

QELDUNEF_API int32_t HDR_term(void) {
  HDR_REQUIRE_TABLE();
  const int32_t rc = g_active->term();
  g_active = nullptr;
  return rc;
}

QELDUNEF_API int32_t HDR_getWorkBuffSize(int32_t width, int32_t height, int32_t count,
                                         uint32_t* size) {
  HDR_REQUIRE_TABLE();
  if (!validDimension(width) || !validDimension(height) || count < 1 ||
      count > HDR_INPUT_SLOTS || !size)
    return HDR_ERR_PARAM;
  return g_active->getWorkBuffSize(width, height, count, size);
}

QELDUNEF_API int32_t HDR_setWorkBuff(void* buffer, int32_t width, int32_t height, int32_t count,
                                     uint32_t size) {
  HDR_REQUIRE_TABLE();
  if (!validDimension(width) || !validDimension(height) || count < 1 ||
      count > HDR_INPUT_SLOTS || size == 0 || !buffer)
    return HDR_ERR_PARAM;
  return g_active->setWorkBuff(buffer, width, height, count, size);
}

QELDUNEF_API int32_t HDR_setMergeInputImg(const void* image, int32_t slot) {
  HDR_REQUIRE_TABLE();
  if (!validSlot(slot)) return HDR_ERR_PARAM;
  return g_active->setMergeInputImg(image, slot);
}

QELDUNEF_API int32_t HDR_setRealHDRImg(void* buffer) {
  HDR_REQUIRE_TABLE();
  return g_active->setRealHDRImg(buffer);
}

QELDUNEF_API int32_t HDR_setOutputPort(void* buffer, int32_t port) {
  HDR_REQUIRE_TABLE();
  if (!validPort(port)) return HDR_ERR_PARAM;
  return g_active->setOutputPort(buffer, port);
}

QELDUNEF_API int32_t HDR_hostRegisterMapped(void* buffer, uint32_t size, int32_t port) {
  HDR_REQUIRE_TABLE();
  if (!buffer || size == 0) return HDR_ERR_PARAM;
  return g_active->hostRegisterMapped(buffer, size, port);
}

QELDUNEF_API int32_t HDR_hostUnregisterMapped(int32_t port) {
  HDR_REQUIRE_TABLE();
  return g_active->hostUnregisterMapped(port);
}

QELDUNEF_API int32_t HDR_setMergeParams(int32_t width, int32_t height, int32_t channels,
                                        int32_t bits, int32_t bytes, int32_t order,
                                        int32_t fractionBits, int32_t blendMode, double tw,
                                        double thr) {
  HDR_REQUIRE_TABLE();
  if (!validDimension(width) || !validDimension(height) || !validColourLayout(channels, order) ||
      !validBitDepth(bits, bytes) || static_cast<uint32_t>(fractionBits) > 16u ||
      !inRange(tw, 0.0, 1.0) || !inRange(thr, 0.0, 1.0))
    return HDR_ERR_PARAM;
  return g_active->setMergeParams(width, height, channels, bits, bytes, order, fractionBits,
                                  blendMode, tw, thr);
}

QELDUNEF_API int32_t HDR_addFirst(int32_t slot, double ratio) {
  HDR_REQUIRE_TABLE();
  if (!validSlot(slot)) return HDR_ERR_PARAM;
  return g_active->addFirst(slot, ratio);
}

QELDUNEF_API int32_t HDR_addNext(int32_t slot, double ratio, const HDR_Range* valueRange,
                                 const HDR_Range* weightPair, int32_t weightSource) {
  HDR_REQUIRE_TABLE();
  if (!validSlot(slot) || !valueRange || !weightPair || !validRangePair(*valueRange, *weightPair))
    return HDR_ERR_PARAM;
  return g_active->addNext(slot, ratio, valueRange, weightPair, weightSource);
}

QELDUNEF_API int32_t HDR_postScaling(int32_t bits, int32_t bytes) {
  HDR_REQUIRE_TABLE();
  if (!validBitDepth(bits, bytes)) return HDR_ERR_PARAM;
  return g_active->postScaling(bits, bytes);
}

QELDUNEF_API int32_t HDR_merge(int32_t count, const double* ratios, const HDR_Range* valueRanges,
                               const HDR_Range* weightPairs, int32_t bits, int32_t bytes) {
  HDR_REQUIRE_TABLE();
  if (count < 1 || count > HDR_INPUT_SLOTS || !ratios || !valueRanges || !weightPairs ||
      !validBitDepth(bits, bytes))
    return HDR_ERR_PARAM;
  for (int32_t k = 0; k < count; ++k)
    if (!validRangePair(valueRanges[k], weightPairs[k])) return HDR_ERR_PARAM;
  return g_active->merge(count, ratios, valueRanges, weightPairs, bits, bytes);
}

QELDUNEF_API int32_t HDR_setCompressParams(int32_t width, int32_t height, int32_t channels,
                                           int32_t bits, int32_t bytes, int32_t order,
                                           double sigma, double extent, const int32_t* axisAngles,
                                           const int32_t* yThresholds, int32_t lutMode,
                                           double gamma, const double* toneCoefs,
                                           const uint16_t* toneTable) {
  HDR_REQUIRE_TABLE();
  const bool lutOk = lutMode == 0 || (lutMode == 1 && toneCoefs) || (lutMode == 2 && toneTable);
  if (!validDimension(width) || !validDimension(height) || !validColourLayout(channels, order) ||
      !validBitDepth(bits, bytes) || !inRange(sigma, 0.00001, 0.5) ||
      !inRange(extent, DBL_MIN, 100.0) || !axisAngles || !yThresholds || !lutOk ||
      !inRange(gamma, 0.00001, 10.0))
    return HDR_ERR_PARAM;
  return g_active->setCompressParams(width, height, channels, bits, bytes, order, sigma, extent,
                                     axisAngles, yThresholds, lutMode, gamma, toneCoefs,
                                     toneTable);
}

QELDUNEF_API int32_t HDR_RGBtoYCC(int32_t sourcePort) {
  HDR_REQUIRE_TABLE();
  if (sourcePort != HDR_OUTPUT_REALHDR && sourcePort != HDR_OUTPUT_GAMMARGB) return HDR_ERR_PARAM;
  return g_active->RGBtoYCC(sourcePort);
}

QELDUNEF_API int32_t HDR_convertLog(void) {
  HDR_REQUIRE_TABLE();
  return g_active->convertLog();
}

QELDUNEF_API int32_t HDR_separateTexture(void) {
  HDR_REQUIRE_TABLE();
  return g_active->separateTexture();
}

QELDUNEF_API int32_t HDR_compress1(void) {
  HDR_REQUIRE_TABLE();
  return g_active->compress1();
}

QELDUNEF_API int32_t HDR_getBaseMaxMinMean(uint16_t* max, uint16_t* min, double* mean) {
  HDR_REQUIRE_TABLE();
  if (!max || !min || !mean) return HDR_ERR_PARAM;
  return g_active->getBaseMaxMinMean(max, min, mean);
}

QELDUNEF_API int32_t HDR_enhanceTexture(double gain) {
  HDR_REQUIRE_TABLE();
  if (!inRange(gain, 0.0, 10.0)) return HDR_ERR_PARAM;
  return g_active->enhanceTexture(gain);
}

QELDUNEF_API int32_t HDR_getBtMaxMinMean(int32_t* max, int32_t* min, double* mean) {
  HDR_REQUIRE_TABLE();
  if (!max || !min || !mean) return HDR_ERR_PARAM;
  return g_active->getBtMaxMinMean(max, min, mean);
}

QELDUNEF_API int32_t HDR_calcScalingParams(double mean, int32_t max, int32_t min, double toneRange,
                                           double ratio, double* scale, int32_t* offset) {
  HDR_REQUIRE_TABLE();
  if (!scale || !offset) return HDR_ERR_PARAM;
  if (min >= max || !(toneRange >= 0.0)) {
    *scale = 1.0;
    *offset = -1420;
    return HDR_ERR_PARAM;
  }
  return g_active->calcScalingParams(mean, max, min, toneRange, ratio, scale, offset);
}

QELDUNEF_API int32_t HDR_levelScaling(double scale, int32_t offset) {
  HDR_REQUIRE_TABLE();
  return g_active->levelScaling(scale, offset);
}

QELDUNEF_API int32_t HDR_composition(void) {
  HDR_REQUIRE_TABLE();
  return g_active->composition();
}

QELDUNEF_API int32_t HDR_ccCorrectionByY(void) {
  HDR_REQUIRE_TABLE();
  return g_active->ccCorrectionByY();
}

QELDUNEF_API int32_t HDR_YCCtoRGB(int32_t sourcePort, int32_t bits, int32_t bytes, int32_t order) {
  HDR_REQUIRE_TABLE();
  if ((sourcePort != HDR_OUTPUT_YCC && sourcePort != HDR_OUTPUT_CCYCC &&
       sourcePort != HDR_OUTPUT_SATYCC) ||
      !validBitDepth(bits, bytes))
    return HDR_ERR_PARAM;
  return g_active->YCCtoRGB(sourcePort, bits, bytes, order);
}

QELDUNEF_API int32_t HDR_gammaCorrect(int32_t bits, int32_t bytes) {
  HDR_REQUIRE_TABLE();
  if (!validBitDepth(bits, bytes)) return HDR_ERR_PARAM;
  return g_active->gammaCorrect(bits, bytes);
}

QELDUNEF_API int32_t HDR_saturationCorrect(double gain) {
  HDR_REQUIRE_TABLE();
  if (!inRange(gain, 0.0, 10.0)) return HDR_ERR_PARAM;
  return g_active->saturationCorrect(gain);
}

QELDUNEF_API int32_t HDR_compress2(double scale, int32_t offset, double saturation, int32_t bits,
                                   int32_t bytes, int32_t order) {
  HDR_REQUIRE_TABLE();
  if (!inRange(saturation, 0.0, 10.0) || !validBitDepth(bits, bytes)) return HDR_ERR_PARAM;
  return g_active->compress2(scale, offset, saturation, bits, bytes, order);
}

QELDUNEF_API int32_t HDR_diagnosis(int32_t code, void* out) {
  HDR_REQUIRE_TABLE();
  if (!out) return HDR_ERR_PARAM;
  if (code == HDR_DIAG_LOGMAX) {
    *static_cast<int32_t*>(out) = 1420;
    return HDR_OK;
  }
  if (code == HDR_DIAG_LOGDECADE) {
    *static_cast<double*>(out) = kLogDecade;
    return HDR_OK;
  }
  return g_active->diagnosis(code, out);
}

}  // extern "C"
