#pragma once
// The HDR tuning values as the cameras' interface passes them, into and out of
// the HDR controller's settings; the same for every camera with a controller.
#include <algorithm>

#include "processing/hdrprocqz.h"

namespace hdrtuning {

// Brightness, texture, contrast and saturation in the controller's units; the rest unchanged.
inline void SetToneParams(HdrToneParams& tone, const tagCAM_IP_HDR_UPDATE_PARAM& p) {
  tone.dTrange = 10.2 - p.Brightness * 0.1;
  tone.dDetailGain = p.Texture / 20.0;
  tone.dContrast = p.Contrast / 50.0;
  tone.dSaturation = p.Saturation / 50.0;
  tone.dGain = p.dGain;
  tone.nOffset = p.nOffset;
  tone.dMeanBase = p.dMeanBase;
  tone.nUpperLimit = p.nUpperLimit;
  tone.nLowerLimit = p.nLowerLimit;
  tone.nUpperLimitOffset = p.nUpperLimitOffset;
  tone.bFixManualSettings = p.bFixManualSettings;
}

// The two tables of ten pairs; false (nothing copied) when a table or a row is missing.
inline bool TablesPresent(double** a, double** b) {
  if (!a || !b) return false;
  for (int i = 0; i < kHdrSlots; ++i)
    if (!a[i] || !b[i]) return false;
  return true;
}
inline bool SetMergeTables(HdrMergeSettings& m, double** a, double** b) {
  if (!TablesPresent(a, b)) return false;
  for (int i = 0; i < kHdrSlots; ++i) {
    m.adWp[i] = {a[i][0], a[i][1]};
    m.adWeight[i] = {b[i][0], b[i][1]};
  }
  return true;
}
inline bool GetMergeTables(const HdrMergeSettings& m, double** a, double** b) {
  if (!TablesPresent(a, b)) return false;
  for (int i = 0; i < kHdrSlots; ++i) {
    a[i][0] = m.adWp[i].lo;
    a[i][1] = m.adWp[i].hi;
    b[i][0] = m.adWeight[i].lo;
    b[i][1] = m.adWeight[i].hi;
  }
  return true;
}

// Seven tone-curve coefficients, the table mode, the gamma and two sets of six.
inline bool SetCompress(HdrCompressSettings& c, const double* values7, int32_t mode, double gamma,
                        const int32_t* a6, const int32_t* b6) {
  if (!values7 || !a6 || !b6) return false;
  std::copy_n(values7, 7, c.dToneCurveK);
  c.kToneLUTMode = mode;
  c.dGamma = gamma;
  std::copy_n(a6, 6, c.anColorAxisAngle);
  std::copy_n(b6, 6, c.anYthreshold);
  return true;
}
inline bool GetCompress(const HdrCompressSettings& c, double* values7, int32_t* mode, double* gamma, int32_t* a6,
                        int32_t* b6) {
  if (!values7 || !mode || !gamma || !a6 || !b6) return false;
  std::copy_n(c.dToneCurveK, 7, values7);
  *mode = c.kToneLUTMode;
  *gamma = c.dGamma;
  std::copy_n(c.anColorAxisAngle, 6, a6);
  std::copy_n(c.anYthreshold, 6, b6);
  return true;
}

inline bool GetDetailGain(const HdrDetailGainSet& d, double* v1, double* v2, double* v3, double* v4, double* v5) {
  if (!v1 || !v2 || !v3 || !v4 || !v5) return false;
  *v1 = d.dCoeff2;
  *v2 = d.dCoeff1;
  *v3 = d.dCoeff0;
  *v4 = d.dMinDetg;
  *v5 = d.dMaxDetg;
  return true;
}

inline bool GetMergeSettings(const HdrMergeSettings& m, int32_t* v1, double* v2, double* v3, int32_t* v4) {
  if (!v1 || !v2 || !v3 || !v4) return false;
  *v1 = m.kMergeLessYgapMode;
  *v2 = m.dMergeTW;
  *v3 = m.dMergeThR;
  *v4 = m.nGainBit;
  return true;
}

}  // namespace hdrtuning
