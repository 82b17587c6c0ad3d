// Recording QelDuneF64. Built once whole and once without HDR_diagnosis.
#include "gpuhdr/QelDuneF64.h"
#include "hdrfake.h"

HDRFAKE_STATE_EXPORT

namespace {
HdrFakeState& s() { return *HdrFake_State(); }
}

extern "C" {

int32_t HDR_init(int32_t mode, const HDR_InitParams* p) {
  const int r = s().record("HDR_init", "%d,%d", mode, p ? p->nCudaDevice : -1);
  if (r) return r;
  if (s().initialised) return HDR_ERR_ALREADY_INIT;
  s().initialised = true;
  return 0;
}
int32_t HDR_term() {
  const int r = s().record("HDR_term");
  s().initialised = false;
  return r;
}
int32_t HDR_getWorkBuffSize(int32_t w, int32_t h, int32_t n, uint32_t* size) {
  *size = s().workSize;
  return s().record("HDR_getWorkBuffSize", "%d,%d,%d", w, h, n);
}
int32_t HDR_setWorkBuff(void* b, int32_t w, int32_t h, int32_t n, uint32_t size) {
  return s().record("HDR_setWorkBuff", "%s,%d,%d,%d,%u", b ? "buffer" : "null", w, h, n, size);
}
int32_t HDR_setMergeInputImg(const void* image, int32_t slot) {
  return s().record("HDR_setMergeInputImg", "%s,%d", image ? "frame" : "null", slot);
}
int32_t HDR_setRealHDRImg(void*) { return s().record("HDR_setRealHDRImg"); }
int32_t HDR_setOutputPort(void* b, int32_t port) {
  return s().record("HDR_setOutputPort", "%s,%d", b ? "buffer" : "null", port);
}
int32_t HDR_hostRegisterMapped(void* b, uint32_t size, int32_t port) {
  return s().record("HDR_hostRegisterMapped", "%s,%u,%d", b ? "buffer" : "null", size, port);
}
int32_t HDR_hostUnregisterMapped(int32_t port) { return s().record("HDR_hostUnregisterMapped", "%d", port); }
int32_t HDR_setMergeParams(int32_t w, int32_t h, int32_t kind, int32_t bits, int32_t bytes, int32_t order,
                           int32_t gainBits, int32_t blend, double tw, double thr) {
  return s().record("HDR_setMergeParams", "%d,%d,%d,%d,%d,%d,%d,%d,%g,%g", w, h, kind, bits, bytes, order, gainBits,
                    blend, tw, thr);
}
int32_t HDR_addFirst(int32_t, double) { return s().record("HDR_addFirst"); }
int32_t HDR_addNext(int32_t, double, const HDR_Range*, const HDR_Range*, int32_t) { return s().record("HDR_addNext"); }
int32_t HDR_postScaling(int32_t, int32_t) { return s().record("HDR_postScaling"); }
int32_t HDR_merge(int32_t n, const double* ratios, const HDR_Range* wp, const HDR_Range* weights, int32_t bits,
                  int32_t bytes) {
  return s().record("HDR_merge", "%d,%g,%g,%g,%g,%g,%d,%d", n, ratios[0], ratios[n - 1], wp[0].lo, wp[0].hi,
                    weights[0].lo, bits, bytes);
}
int32_t HDR_setCompressParams(int32_t w, int32_t h, int32_t kind, int32_t bits, int32_t bytes, int32_t order,
                              double sigma, double extent, const int32_t* angles, const int32_t* thresholds,
                              int32_t lutMode, double gamma, const double* coefs, const uint16_t* table) {
  const int r = s().record("HDR_setCompressParams", "%d,%d,%d,%d,%d,%d,%g,%g,%d,%d,%d,%g,%g,%u", w, h, kind, bits,
                           bytes, order, sigma, extent, angles[0], thresholds[5], lutMode, gamma, coefs[6],
                           table ? table[1u << (bits - 1)] : 0u);
  if (r) return r;
  return gamma < 0.00001 || gamma > 10 ? HDR_ERR_PARAM : 0;
}
int32_t HDR_RGBtoYCC(int32_t) { return s().record("HDR_RGBtoYCC"); }
int32_t HDR_convertLog() { return s().record("HDR_convertLog"); }
int32_t HDR_separateTexture() { return s().record("HDR_separateTexture"); }
int32_t HDR_compress1() { return s().record("HDR_compress1"); }
int32_t HDR_getBaseMaxMinMean(uint16_t* max, uint16_t* min, double* mean) {
  *max = s().baseMax;
  *min = s().baseMin;
  *mean = s().baseMean;
  return s().record("HDR_getBaseMaxMinMean");
}
int32_t HDR_enhanceTexture(double gain) { return s().record("HDR_enhanceTexture", "%g", gain); }
int32_t HDR_getBtMaxMinMean(int32_t* max, int32_t* min, double* mean) {
  *max = s().btMax;
  *min = s().btMin;
  *mean = s().btMean;
  return s().record("HDR_getBtMaxMinMean");
}
int32_t HDR_calcScalingParams(double mean, int32_t max, int32_t min, double range, double ratio, double* scale,
                              int32_t* offset) {
  *scale = s().scale;
  *offset = s().offset;
  return s().record("HDR_calcScalingParams", "%g,%d,%d,%.4f,%g", mean, max, min, range, ratio);
}
int32_t HDR_levelScaling(double, int32_t) { return s().record("HDR_levelScaling"); }
int32_t HDR_composition() { return s().record("HDR_composition"); }
int32_t HDR_ccCorrectionByY() { return s().record("HDR_ccCorrectionByY"); }
int32_t HDR_YCCtoRGB(int32_t, int32_t, int32_t, int32_t) { return s().record("HDR_YCCtoRGB"); }
int32_t HDR_gammaCorrect(int32_t, int32_t) { return s().record("HDR_gammaCorrect"); }
int32_t HDR_saturationCorrect(double) { return s().record("HDR_saturationCorrect"); }
int32_t HDR_compress2(double scale, int32_t offset, double saturation, int32_t bits, int32_t bytes, int32_t order) {
  return s().record("HDR_compress2", "%g,%d,%g,%d,%d,%d", scale, offset, saturation, bits, bytes, order);
}
#ifndef HDRFAKE_LACKING
int32_t HDR_diagnosis(int32_t, void*) { return s().record("HDR_diagnosis"); }
#endif

}  // extern "C"
