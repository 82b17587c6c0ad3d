// HDR controller: exposure tables of a bracket, from a multiplier table by
// merge count or as a geometric series between two exposures.
#include <cmath>

#include "processing/hdrprocqz.h"
#include "processing/hdrproctrace.h"

namespace {

constexpr std::uint64_t kLongestExposure = 60'000'000;  // microseconds
constexpr std::int32_t kMicro = 1'000'000;

const HdrBracketRow kRows[10] = {
    {10, 1.0, {1}},
    {13, 8.0, {2, 0.25}},
    {16, 8.0, {4, 0.5, 0.0625}},
    {16, 4.0, {4, 1, 0.25, 0.0625}},
    {16, 3.363585661, {6, 1.783810673, 0.530330086, 0.157668078, 0.046875}},
    {16, 2.639015822, {8, 3.031433133, 1.148698355, 0.435275282, 0.164938489, 0.0625}},
    {16, 2.244924097, {8, 3.563594873, 1.587401052, 0.707106781, 0.314980262, 0.140307756, 0.0625}},
    {16, 2.0, {8, 4, 2, 1, 0.5, 0.25, 0.1251, 0.0625}},
    {16, 1.834008086,
     {8, 4.362030931, 2.37841423, 1.296839555, 0.707106781, 0.385552706, 0.210224104, 0.114625505, 0.0625}},
    {16, 1.714487966,
     {8, 4.666116158, 2.72158, 1.587401052, 0.925874712, 0.540029869, 0.314980262, 0.183716812, 0.107155498,
      0.0625}},
};

// Microseconds of a time in seconds; false for a zero denominator.
bool microseconds(const tagCAM_RATIONAL& t, std::uint64_t* out) {
  if (t.denominator == 0) return false;
  *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.numerator)) * kMicro /
         static_cast<std::uint64_t>(static_cast<std::int64_t>(t.denominator));
  return true;
}

}  // namespace

const HdrBracketRow& HdrBracketTable(std::int32_t mergeNum) {
  return kRows[mergeNum >= 1 && mergeNum <= 10 ? mergeNum - 1 : 0];
}

void CHDRProcQZ::ResetExpTableBracket() {
  for (int i = 0; i < kHdrSlots; ++i) {
    m_ExpTable[i] = {0, 0};
    m_ExpTimes[i] = 0;
    m_ExpRatios[i] = 0;
  }
}

int CHDRProcQZ::SetExpTable(tagCAM_RATIONAL baseExposure) {
  HDRPROC_LOG("SetExpTable", "CHDRProcQZ::SetExpTable start.\n");
  int result = 0;
  if (start_.nBracketMode == 0) result = SetExpTableBracket2(start_, baseExposure);
  else if (start_.nBracketMode == 1) result = SetExpTableRange(start_);
  if (result == 1) HDRPROC_LOG("SetExpTable", "CHDRProcQZ::SetExpTable end.\n");
  return result;
}

int CHDRProcQZ::SetExpTableBracket2(const tagCAM_IP_HDR_START_PARAM& start, tagCAM_RATIONAL base) {
  const std::int32_t n = start.MergeNum;
  if (n < 1 || n > 10) {
    HDRPROC_LOG("SetExpTableBracket2", "CHDRProcQZ::SetExpTableBracket2 Invalid Merge Number.\n");
    return 0;
  }
  std::uint64_t baseTime = 0;
  if (!microseconds(base, &baseTime)) {
    HDRPROC_LOG("SetExpTableBracket2", "CHDRProcQZ::SetExpTableBracket2 Invalid Exposure Time.\n");
    return 0;
  }
  m_BaseExposure = baseTime;
  const HdrBracketRow& row = HdrBracketTable(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double m = row.multipliers[i];
    std::uint64_t t = static_cast<std::uint64_t>(static_cast<double>(baseTime) * m);
    if (t > kLongestExposure) t = kLongestExposure;
    if (t == 0) t = 1;
    m_ExpTable[i] = {static_cast<std::int32_t>(t), kMicro};
    m_ExpTimes[i] = static_cast<std::uint32_t>(t);
    m_ExpRatios[i] = 1.0 / m;
  }
  return 1;
}

int CHDRProcQZ::SetExpTableRange(const tagCAM_IP_HDR_START_PARAM& start) {
  const std::int32_t n = start.MergeNum;
  if (n < 1 || n > 10) {
    HDRPROC_LOG("SetExpTableRange", "CHDRProcQZ::SetExpTableRange Invalid Merge Number.\n");
    return 0;
  }
  std::uint64_t lo = 0, hi = 0;
  const bool loOk = microseconds(start.MinExposure, &lo), hiOk = microseconds(start.MaxExposure, &hi);
  if (!loOk || lo < 1 || lo > kLongestExposure) {
    HDRPROC_LOG("SetExpTableRange", "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMin = %d).\n",
                static_cast<int>(lo));
    return 0;
  }
  if (!hiOk || hi < 1 || hi > kLongestExposure) {
    HDRPROC_LOG("SetExpTableRange", "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMax = %d).\n",
                static_cast<int>(hi));
    return 0;
  }
  if (hi <= lo) {
    HDRPROC_LOG("SetExpTableRange",
                "CHDRProcQZ::SetExpTableRange Invalid Exposure Time(dwTempMin = %d  dwTempMax = %d).\n",
                static_cast<int>(lo), static_cast<int>(hi));
    return 0;
  }
  const double ratio = static_cast<double>(hi) / static_cast<double>(lo);
  const double step = n > 1 ? std::pow(ratio, 1.0 / (n - 1)) : 1.0;
  auto put = [&](std::int32_t i, std::uint64_t t, double r) {
    m_ExpTable[i] = {static_cast<std::int32_t>(t), kMicro};
    m_ExpTimes[i] = static_cast<std::uint32_t>(t);
    m_ExpRatios[i] = r;
  };
  put(0, hi, 1.0);
  for (std::int32_t i = 1; i <= n - 2; ++i)
    put(i, static_cast<std::uint64_t>(static_cast<double>(hi) * std::pow(step, -i)), std::pow(step, i));
  put(n - 1, lo, n > 1 ? std::pow(step, n - 1) : 1.0);
  const auto bits = std::min<std::uint32_t>(
      static_cast<std::uint32_t>(std::ceil(std::log(ratio) / std::log(2.0))) + 10, 16);
  nMergeBits = bits;
  start_.nHdrBits = static_cast<std::int32_t>(bits);
  return 1;
}
