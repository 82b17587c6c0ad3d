// HDR controller: tone compression of a merged bracket, with its automatic,
// reproducing and manual procedures and the tone-range calculations.
#include <algorithm>
#include <cmath>

#include "logkit/logkit.h"
#include "processing/hdrprocqz.h"
#include "processing/hdrproctrace.h"

namespace {

constexpr int kCompressCounter = 22;  // the logging library's cycle timer of the compression

// Target table of CalcTrangeFromTgtLnY by merge count 1..10.
constexpr int kSpreadLow[10] = {1420, 709, 530, 530, 530, 530, 530, 530, 530, 530};
constexpr int kSpreadHigh[10] = {1420, 887, 709, 709, 709, 709, 709, 709, 709, 709};
constexpr int kTargetLow[10] = {1419, 1242, 1065, 1065, 1028, 1065, 1065, 1065, 1065, 1065};
constexpr int kTargetHigh[10] = {1242, 976, 709, 709, 709, 709, 709, 709, 709, 709};

const double kLevelsPerDecade = std::log(10.0) * 128;

}  // namespace

// A library step of a compression procedure: its failure is logged as
// "CHDRProcQZ::<procedure> Error(<step>(<code>))." and converted.
#define HDRPROC_STEP(procedure, step, call)                                                         \
  if (const int r = (call); r != 0) {                                                                 \
    HDRPROC_LOG("HDRCompress", "CHDRProcQZ::%s Error(" step "(%d)).", procedure, r);                 \
    return HDRrrorConverter(r);                                                                        \
  }

int CHDRProcQZ::HDRCompress(std::int32_t bytesPerChannel) {
  HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompress start.\n");
  if (!hdrLib_) return kHDR_LIBRARY_MISSING;
  const std::uint32_t bits = bytesPerChannel == 1 ? 8 : 10, bytes = bytesPerChannel == 1 ? 1 : 2;
  const bool keep = m_Tone.bFixManualSettings != 0;
  int result = 0;
  switch (start_.TuningMode) {
    case 0:
      if (m_AutoResult) {
        result = HDRCompressFullManual(bits, bytes);
      } else {
        result = HDRCompressAutoNew(bits, bytes, keep);
        HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompress HDRCompressAutoNew Process %.2f[msec]\n",
                    GetCycleTimeSpan(kCompressCounter));
      }
      break;
    case 1:
      result = m_AutoResult ? HDRCompressFullManual(bits, bytes) : HDRCompressAuto2(bits, bytes);
      break;
    case 2: result = HDRCompressReproduce1(bits, bytes); break;
    case 3: result = HDRCompressReproduce2(bits, bytes); break;
    case 4:
      result = m_AutoResult ? HDRCompressFullManual(bits, bytes)
               : keep       ? HDRCompressAuto2(bits, bytes)
                            : HDRCompressAuto(bits, bytes);
      break;
    default:
      result = m_AutoResult ? HDRCompressFullManual(bits, bytes)
               : keep       ? HDRCompressAuto2(bits, bytes)
                            : HDRCompressAutoZTACustom(bits, bytes);
      break;
  }
  if (result == 0) HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompress end.\n");
  return result;
}

// First stage and the base statistics, a new detail gain when asked, the
// texture enhanced with the detail gain and its statistics.
int CHDRProcQZ::measure(const char* procedure, bool newDetailGain) {
  auto& t = m_Tone;
  HDRPROC_STEP(procedure, "HDRcompress1", hdr_.HDR_compress1());
  HDRPROC_STEP(procedure, "HDRgetBaseMaxMinMean", hdr_.HDR_getBaseMaxMinMean(&t.nMaxBase, &t.nMinBase, &t.dMeanBase));
  if (newDetailGain)
    if (const int r = detailGainStep(procedure); r != 0) return r;
  HDRPROC_STEP(procedure, "HDRenhanceTexture", hdr_.HDR_enhanceTexture(t.dDetailGain));
  HDRPROC_STEP(procedure, "HDRgetBtMaxMinMean", hdr_.HDR_getBtMaxMinMean(&t.nUpperLimit, &t.nLowerLimit, &t.dMeanBT));
  return 0;
}

int CHDRProcQZ::detailGainStep(const char*) {
  m_DetailGain = start_.TextureMode == 1 ? m_DetailGainHard : m_DetailGainNormal;
  const auto& g = m_DetailGain;
  if (const int r = tuning_.HDR_CalcDetg(&m_Tone.dDetailGain, m_Tone.nMaxBase, m_Tone.nMinBase, g.dCoeff2, g.dCoeff1,
                                         g.dCoeff0, g.dMinDetg, g.dMaxDetg);
      r != 0) {
    // No detail gain, no compression: the caller must not take the output.
    HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompressAuto Error(HDRCalcDetg(%d)).", r);
    return kHDR_TONE_RANGE_FAILED;
  }
  return 0;
}

// Scaling from the stored statistics and tone settings, then the final stage.
int CHDRProcQZ::scaleAndCompress(const char* procedure, std::uint32_t bits, std::uint32_t bytes) {
  auto& t = m_Tone;
  HDRPROC_STEP(procedure, "HDRcalcScalingParams",
               hdr_.HDR_calcScalingParams(t.dMeanBase, t.nUpperLimit, t.nLowerLimit, t.dTrange, t.dContrast, &t.dGain,
                                          &t.nOffset));
  HDRPROC_STEP(procedure, "HDRcompress2",
               hdr_.HDR_compress2(t.dGain, t.nOffset, t.dSaturation, static_cast<std::int32_t>(bits),
                                  static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(m_Merge.outputSelector)));
  return 0;
}

int CHDRProcQZ::HDRCompressAuto(std::uint32_t bits, std::uint32_t bytes) {
  const char* name = "HDRCompressAuto";
  auto& t = m_Tone;
  if (const int r = measure(name, true); r != 0) return r;
  if (const int r = tuning_.HDR_CalcTrangeZTAv2(&t.dTrange, t.nMaxBase, t.nMinBase, t.dMeanBase, t.nUpperLimit,
                                                t.nLowerLimit);
      r != 0) {
    HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompressAuto Error(HDRCalcTrangeZTAv2(%d)).", r);
    return kHDR_TONE_RANGE_FAILED;
  }
  t.nUpperLimit += t.nUpperLimitOffset;
  t.dContrast = 1.0;
  t.dSaturation = 1.0;
  if (const int r = scaleAndCompress(name, bits, bytes); r != 0) return r;
  m_AutoResult = 1;
  return 0;
}

int CHDRProcQZ::HDRCompressAutoNew(std::uint32_t bits, std::uint32_t bytes, bool keep) {
  const char* name = "HDRCompressAuto";
  auto& t = m_Tone;
  if (const int r = measure(name, !keep); r != 0) return r;
  t.nUpperLimit += t.nUpperLimitOffset;
  double range = 0;
  if (const int r = CalcTrangeFromTgtLnY(&range, start_.MergeNum, t.nMaxBase, t.nMinBase, t.dMeanBase,
                                         &t.nUpperLimit, &t.nLowerLimit, t.dMeanBT);
      r != 1) {
    HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompressAuto Error(CalcTrangeFromTgtLnY(%d)).", r);
    return kHDR_TONE_RANGE_FAILED;
  }
  if (!keep) {
    t.dTrange = range;
    t.dContrast = 1.0;
    t.dSaturation = 1.0;
  }
  if (const int r = scaleAndCompress(name, bits, bytes); r != 0) return r;
  m_AutoResult = 1;
  return 0;
}

int CHDRProcQZ::HDRCompressAutoZTACustom(std::uint32_t bits, std::uint32_t bytes) {
  const char* name = "HDRCompressAuto";
  auto& t = m_Tone;
  if (const int r = measure(name, true); r != 0) return r;
  t.nUpperLimit += t.nUpperLimitOffset;
  if (const int r = CalcTrangeZTACustom(&t.dTrange, t.nMaxBase, t.nMinBase, t.dMeanBase, t.nUpperLimit,
                                        t.nLowerLimit, t.dMeanBT);
      r != 1) {
    HDRPROC_LOG("HDRCompress", "CHDRProcQZ::HDRCompressAuto Error(CalcTrangeZTACustom(%d)).", r);
    return kHDR_TONE_RANGE_FAILED;
  }
  t.dContrast = 1.0;
  t.dSaturation = 1.0;
  if (const int r = scaleAndCompress(name, bits, bytes); r != 0) return r;
  m_AutoResult = 1;
  return 0;
}

int CHDRProcQZ::HDRCompressAuto2(std::uint32_t bits, std::uint32_t bytes) {
  const char* name = "HDRCompressAuto";
  if (const int r = measure(name, false); r != 0) return r;
  m_Tone.nUpperLimit += m_Tone.nUpperLimitOffset;
  if (const int r = scaleAndCompress(name, bits, bytes); r != 0) return r;
  m_AutoResult = 1;
  return 0;
}

// The manual sequence: stored detail gain, scaling from the stored statistics.
int CHDRProcQZ::manualCompress(const char* name, std::uint32_t bits, std::uint32_t bytes) {
  HDRPROC_STEP(name, "HDRcompress1", hdr_.HDR_compress1());
  HDRPROC_STEP(name, "HDRenhanceTexture", hdr_.HDR_enhanceTexture(m_Tone.dDetailGain));
  return scaleAndCompress(name, bits, bytes);
}

int CHDRProcQZ::HDRCompressFullManual(std::uint32_t bits, std::uint32_t bytes) {
  return manualCompress("HDRCompressFullManual", bits, bytes);
}

int CHDRProcQZ::HDRCompressReproduce1(std::uint32_t bits, std::uint32_t bytes) {
  return manualCompress("HDRCompressReproduce1", bits, bytes);
}

int CHDRProcQZ::HDRCompressReproduce2(std::uint32_t bits, std::uint32_t bytes) {
  const char* name = "HDRCompressReproduce2";
  const auto& t = m_Tone;
  HDRPROC_STEP(name, "HDRcompress1", hdr_.HDR_compress1());
  HDRPROC_STEP(name, "HDRenhanceTexture", hdr_.HDR_enhanceTexture(t.dDetailGain));
  HDRPROC_STEP(name, "HDRcompress2",
               hdr_.HDR_compress2(t.dGain, t.nOffset, t.dSaturation, static_cast<std::int32_t>(bits),
                                  static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(m_Merge.outputSelector)));
  return 0;
}

int CHDRProcQZ::CalcTrangeFromTgtLnY(double* range, std::int32_t n, std::int32_t maxBase, std::int32_t minBase,
                                     double, std::int32_t* upperLimit, std::int32_t* lowerLimit, double) {
  if (n < 1 || n > 10) return 0;
  const int i = n - 1;
  const int spread = std::max(maxBase - minBase, 1);
  double x;
  if (spread <= kSpreadLow[i]) x = 0;
  else if (spread >= kSpreadHigh[i]) x = 1;
  else x = static_cast<double>(spread - kSpreadLow[i]) / (kSpreadHigh[i] - kSpreadLow[i]);
  const auto target = static_cast<std::int32_t>(kTargetLow[i] * (1 - x) + kTargetHigh[i] * x);
  if (*upperLimit < target) *upperLimit = target;
  *lowerLimit = 0;
  *range = target / kLevelsPerDecade;
  return 1;
}

int CHDRProcQZ::CalcTrangeZTACustom(double* range, std::int32_t, std::int32_t, double, std::int32_t upperLimit,
                                    std::int32_t lowerLimit, double) {
  const std::int32_t spread = upperLimit - lowerLimit;
  const double r = spread != 0 ? spread / kLevelsPerDecade : 1.0;
  *range = std::clamp(r, 0.0, 10.2);
  return 1;
}
