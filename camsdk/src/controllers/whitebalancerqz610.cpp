#include "controllers/whitebalancerqz610.h"

#include <algorithm>
#include <cmath>

#include "entry/sdkframe.h"

namespace {
enum : int { kParamWBArea = 34, kParamWBValue = 36, kParamWBGain = 37 };
}

CWhiteBalancerQZ610::CWhiteBalancerQZ610(void** parts, uint32_t acceptCount) : CWhiteBalancerQZ(parts, acceptCount) {}

CWhiteBalancerQZ610::~CWhiteBalancerQZ610() = default;

bool CWhiteBalancerQZ610::CheckSync(int bSynchronized) {
  if (bSynchronized != 0) return true;
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return false;
}

uint16_t CWhiteBalancerQZ610::ConvertRGBGainToFW(double gain) {
  double integer = 0;
  const double fraction = std::modf(gain, &integer);
  return static_cast<uint16_t>(static_cast<long>(fraction * 128 + 0.5 + integer * 256));
}

double CWhiteBalancerQZ610::ConvertFWToRGBGain(uint16_t word) { return (word & 0x7F) / 128.0 + (word >> 8); }

int CWhiteBalancerQZ610::CalibrateBalance(int bSynchronized) { return CalibrateCycle(bSynchronized); }

int CWhiteBalancerQZ610::SetMode(int bSynchronized, tagCAM_WB_MODE mode) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  if (static_cast<uint32_t>(mode) > 2) {
    SetError(kCAM_WB_INVALID_MODE);
    return 0;
  }
  if (mode != 2) {
    SetError(static_cast<tagCAM_ERROR>(52));
    return 0;
  }
  m_eMode = mode;
  return 1;
}

int CWhiteBalancerQZ610::GetMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (mode) *mode = m_eMode;
  return 1;
}

int CWhiteBalancerQZ610::SetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea,
                                       const char* trace) {
  const tagCAM_RECTANGLE_EX wanted = RegionOrFull(region);
  if (!PlaceRegion(wanted, noOrientation, kCAM_WB_INVALID_REGION, lastArea, trace,
                   [&](uint16_t* area) { return !m_pBoard || WriteParam(kParamWBArea, area, 8); }))
    return 0;
  m_stRegion = wanted;
  MemoryLVCondition();
  return 1;
}

int CWhiteBalancerQZ610::SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0);
}

int CWhiteBalancerQZ610::GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  tagCAM_RECTANGLE_EX stored = m_stRegion;
  if (m_pConverter && region) m_pConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &stored, region, 0);
  return 1;
}

int CWhiteBalancerQZ610::WriteGainWords(uint16_t words[3]) {
  if (m_pBoard && !WriteParam(kParamWBGain, words, 6)) return 0;
  for (int i = 0; i < 3; ++i) m_dGain[i] = ConvertFWToRGBGain(words[i]);
  return 1;
}

int CWhiteBalancerQZ610::SetGains(double r, double g, double b) {
  for (double gain : {r, g, b}) {
    if (!(gain >= 0.1 && gain <= 5.0)) {
      SetError(kCAM_WB_INVALID_GAIN);
      return 0;
    }
  }
  uint16_t words[3] = {ConvertRGBGainToFW(r), ConvertRGBGainToFW(g), ConvertRGBGainToFW(b)};
  return WriteGainWords(words);
}

int CWhiteBalancerQZ610::SetRGBGain(int bSynchronized, double r, double g, double b) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetGains(r, g, b);
}

int CWhiteBalancerQZ610::GetRGBGain(int bSynchronized, double* r, double* g, double* b) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (r) *r = m_dGain[0];
  if (g) *g = m_dGain[1];
  if (b) *b = m_dGain[2];
  return 1;
}

int CWhiteBalancerQZ610::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) return 1;
  uint16_t value[2] = {};
  if (!ReadParam(kParamWBValue, value, 4)) return 0;
  if (average) *average = tagCAM_AREA_AVE_EX{value[0] & 0xFF, value[0] >> 8, value[1] & 0xFF};
  return 1;
}

int CWhiteBalancerQZ610::Measure() {
  if (!m_pBoard) return 1;
  uint16_t value[2] = {};
  if (!ReadParam(kParamWBValue, value, 4)) return 0;
  const int r = value[0] & 0xFF, g = value[0] >> 8, b = value[1] & 0xFF;
  OutputDebugLogFormatA("WB Val.:(%d, %d, %d)\n", r, g, b);
  if (r == 0 || b == 0) {
    SetError(kCAM_WB_CALIBRATE_ERROR);
    return 0;
  }
  const int result = SetGains(static_cast<double>(g) / r, 1.0, static_cast<double>(g) / b);
  tagCAM_ERROR last{};
  CopyLastError(&last);
  if (!result && last == kCAM_WB_INVALID_GAIN) SetError(kCAM_WB_CALIBRATE_ERROR);
  return result;
}

uint16_t CWhiteBalancerQZ610::GainWord(uint64_t q) {
  return static_cast<uint16_t>(((q >> 24) & 0x700) + ((q >> 25) & 0x7F));
}

int CWhiteBalancerQZ610::MeasureFrom(uint64_t r, uint64_t gr, uint64_t gb, uint64_t b) {
  if (std::max({r, gr, gb, b}) == 0 || r == 0 || b == 0) {
    SetError(kCAM_WB_CALIBRATE_ERROR);
    return 0;
  }
  // The green mean with 32 fraction bits: (Gr + Gb) / 2 as (sum & ~1) << 31.
  const uint32_t greenSum = static_cast<uint32_t>(gr + gb) & ~1u;
  const uint64_t s = static_cast<uint64_t>(greenSum) << 31;
  uint16_t words[3] = {GainWord(s / r), 0x0100, GainWord(s / b)};
  return WriteGainWords(words);
}

tagCAM_AREA_AVE_EX CWhiteBalancerQZ610::AveragesFrom(uint64_t r, uint64_t gr, uint64_t gb, uint64_t b) {
  const uint64_t m = std::max({r, gr, gb, b});
  auto scaled = [m](uint64_t c) { return static_cast<int32_t>(RoundDiv(c * 255, m)); };
  return tagCAM_AREA_AVE_EX{scaled(r), (scaled(gr) + scaled(gb)) >> 1, scaled(b)};
}
