// Recording QelDuneT64. Built once whole and once without HDR_CalcTrangeRatioULOutBit.
#include "gpuhdr/QelDuneT64.h"
#include "hdrfake.h"

HDRFAKE_STATE_EXPORT

namespace {
HdrFakeState& s() { return *HdrFake_State(); }
}

extern "C" {

int32_t HDR_CalcDetg(double* gain, int32_t max, int32_t min, double c2, double c1, double c0, double minGain,
                     double maxGain) {
  const int r = s().record("HDR_CalcDetg", "%d,%d,%g,%g,%g,%g,%g", max, min, c2, c1, c0, minGain, maxGain);
  if (!r) *gain = s().detailGain;
  return r;
}
int32_t HDR_CalcDetgZTAv2(double*, int32_t, int32_t, int32_t) { return s().record("HDR_CalcDetgZTAv2"); }
int32_t HDR_CalcTrangeZTAv2(double* range, int32_t maxBase, int32_t minBase, double mean, int32_t max, int32_t min) {
  const int r = s().record("HDR_CalcTrangeZTAv2", "%d,%d,%g,%d,%d", maxBase, minBase, mean, max, min);
  if (!r) *range = s().toneRange;
  return r;
}
int32_t HDR_CalcTrangeBitRatio(double*, int32_t*, int32_t*, uint32_t, uint32_t) {
  return s().record("HDR_CalcTrangeBitRatio");
}
#ifndef HDRFAKE_LACKING
int32_t HDR_CalcTrangeRatioULOutBit(double*, int32_t*, int32_t, uint32_t) {
  return s().record("HDR_CalcTrangeRatioULOutBit");
}
#endif

}  // extern "C"
