#include "controllers/blackbalancerqz.h"

#include <algorithm>

#include "entry/sdkframe.h"

CBlackBalancerQZ::CBlackBalancerQZ(void** parts, uint32_t acceptCount)
    : CBalancerCalibration(parts, acceptCount, static_cast<tagCAM_ERROR>(54)) {}

CBlackBalancerQZ::~CBlackBalancerQZ() = default;

long CBlackBalancerQZ::GetOffsetCorrectionCoef(tagE_BB_CORRECTION correction, long binning) {
  if (correction != BB_CORRECTION_BINNING || binning < 0 || binning > 3) return 1;
  return 1L << binning;
}

long CBlackBalancerQZ::LiveCoefficient() const { return GetOffsetCorrectionCoef(m_eCorrection, m_lLVBinning); }

bool CBlackBalancerQZ::CheckSync(int bSynchronized) {
  if (bSynchronized != 0) return true;
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return false;
}

int CBlackBalancerQZ::CheckOffsetRange(uint16_t r, uint16_t g, uint16_t b) { return r < 1024 && g < 1024 && b < 1024; }

int CBlackBalancerQZ::SetBlackBalanceOffsetToFW(uint16_t* words, long bytes) {
  return m_pBoard && WriteParam(OffsetParam(), words, bytes) ? 1 : 0;
}

int CBlackBalancerQZ::SetBBAreaToFW(uint16_t* words, long bytes) {
  return m_pBoard && WriteParam(AreaParam(), words, bytes) ? 1 : 0;
}

int CBlackBalancerQZ::GetBBTargetValue(uint16_t* target, long* bytes) {
  return m_pBoard && ReadParam(TargetParam(), target, bytes ? *bytes : 2) ? 1 : 0;
}

// ---- offsets ------------------------------------------------------------------------------

int CBlackBalancerQZ::SetRGBOffset(int16_t r, int16_t g, int16_t b) {
  if (!CheckOffsetRange(static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b))) {
    SetError(kCAM_BB_INVALID_OFFSET);
    return 0;
  }
  // In the software mode the head keeps zero offsets.
  uint16_t words[3] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
  if (m_lSWBBMode) words[0] = words[1] = words[2] = 0;
  if (!SetBlackBalanceOffsetToFW(words, 6)) return 0;
  m_sOffset[0] = m_sHWOffset[0] = r;
  m_sOffset[1] = m_sHWOffset[1] = g;
  m_sOffset[2] = m_sHWOffset[2] = b;
  return 1;
}

int CBlackBalancerQZ::SetCorrectedRGBOffset(int16_t r, int16_t g, int16_t b, tagE_BB_CORRECTION_MODE mode) {
  if (!CheckOffsetRange(static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b))) {
    SetError(kCAM_BB_INVALID_OFFSET);
    return 0;
  }
  if (mode != BB_CORRECTION_LIVE && mode != BB_CORRECTION_STILL) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  const double k = static_cast<double>(
      GetOffsetCorrectionCoef(m_eCorrection, mode == BB_CORRECTION_LIVE ? m_lLVBinning : m_lSIABinning));
  auto divided = [k](int16_t x) { return static_cast<int16_t>(static_cast<long>(x / k + 0.5)); };
  if (!SetRGBOffset(divided(r), divided(g), divided(b))) return 0;
  m_sOffset[0] = r;
  m_sOffset[1] = g;
  m_sOffset[2] = b;
  return 1;
}

int CBlackBalancerQZ::CorrectCurrentRGBOffset(int bSynchronized, tagE_BB_CORRECTION_MODE mode) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (static_cast<uint32_t>(mode) >= 2) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (m_eCorrection == BB_CORRECTION_OFF) return 1;
  return SetCorrectedRGBOffset(m_sOffset[0], m_sOffset[1], m_sOffset[2], mode);
}

int CBlackBalancerQZ::SetRGBOffset(int bSynchronized, int16_t r, int16_t g, int16_t b) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetCorrectedRGBOffset(r, g, b, BB_CORRECTION_LIVE);
}

int CBlackBalancerQZ::GetRGBOffset(int bSynchronized, int16_t* r, int16_t* g, int16_t* b) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (r) *r = m_sOffset[0];
  if (g) *g = m_sOffset[1];
  if (b) *b = m_sOffset[2];
  return 1;
}

void CBlackBalancerQZ::GetRGBHWOffset(int16_t* r, int16_t* g, int16_t* b) const {
  std::lock_guard lock(m_lock);
  if (r) *r = m_sHWOffset[0];
  if (g) *g = m_sHWOffset[1];
  if (b) *b = m_sHWOffset[2];
}

int CBlackBalancerQZ::SetRGBOffsetCorrection(tagE_BB_CORRECTION correction) {
  std::lock_guard lock(m_lock);
  if (static_cast<uint32_t>(correction) > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_eCorrection = correction;
  return 1;
}

int CBlackBalancerQZ::SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) {
  std::lock_guard lock(m_lock);
  m_lLVBinning = mode;
  return 1;
}

int CBlackBalancerQZ::SetSIABinningMode(tagCAM_SIA_BINNING_MODE mode) {
  std::lock_guard lock(m_lock);
  m_lSIABinning = mode;
  return 1;
}

// ---- mode and region -----------------------------------------------------------------------

int CBlackBalancerQZ::SetMode(int bSynchronized, tagCAM_BB_MODE mode) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  if (mode != 0) {
    SetError(kCAM_BB_INVALID_MODE);
    return 0;
  }
  m_eMode = mode;
  return 1;
}

int CBlackBalancerQZ::GetMode(int bSynchronized, tagCAM_BB_MODE* mode) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (mode) *mode = m_eMode;
  return 1;
}

int CBlackBalancerQZ::SetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea,
                                    const char* trace) {
  const tagCAM_RECTANGLE_EX wanted = RegionOrFull(region);
  if (!PlaceRegion(wanted, noOrientation, kCAM_BB_INVALID_REGION, lastArea, trace,
                   [&](uint16_t* area) { return SetBBAreaToFW(area, 8) != 0; }))
    return 0;
  m_stRegion = wanted;
  MemoryLVCondition();
  return 1;
}

int CBlackBalancerQZ::SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0);
}

int CBlackBalancerQZ::GetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation) {
  tagCAM_RECTANGLE_EX stored = m_stRegion;
  if (m_pConverter && region)
    m_pConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &stored, region, noOrientation);
  return 1;
}

int CBlackBalancerQZ::GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return GetRegionWith(region, 0);
}

// ---- level of the area and the measurement ------------------------------------------------

void CBlackBalancerQZ::GetBBValueAvePixels(tagCAM_AREA_AVE_EX* record) const {
  if (!m_bUseBWCoef) return;
  const double y = record->red * m_dBWCoef[0] + record->green * m_dBWCoef[1] + record->blue * m_dBWCoef[2];
  const uint32_t level = std::min<uint32_t>(static_cast<uint32_t>(static_cast<int64_t>(y)), 255);
  record->red = record->green = record->blue = static_cast<int32_t>(level);
}

int CBlackBalancerQZ::GetBBEvaluation(tagCAM_AREA_AVE_EX* record) {
  if (m_pBoard) {
    uint16_t value[2] = {};
    if (!ReadParam(43, value, 4)) return 0;
    *record = tagCAM_AREA_AVE_EX{value[0] & 0xFF, value[0] >> 8, value[1] & 0xFF};
  }
  if (m_lSWBBMode) {
    int32_t v = record->red;
    if (m_lLUTSelection == 1 && m_pLut8) {
      v = m_pLut8[record->red & 0xFF] - (m_lOBCorrection >> 4) + (m_sHWOffset[0] >> 4);
    } else if (m_lLUTSelection == 2 && m_pLut16) {
      v = static_cast<int32_t>(m_pLut16[(record->red & 0xFF) * 16] - m_lOBCorrection + m_sHWOffset[0]);
    }
    record->red = record->green = record->blue = v;
  }
  GetBBValueAvePixels(record);
  return 1;
}

int CBlackBalancerQZ::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  if (!average) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) return 1;
  return GetBBEvaluation(average);
}

int CBlackBalancerQZ::ApplyMeasuredOffset(int16_t offset) {
  const int result = SetCorrectedRGBOffset(offset, offset, offset, BB_CORRECTION_LIVE);
  tagCAM_ERROR last{};
  CopyLastError(&last);
  if (!result && last == kCAM_BB_INVALID_OFFSET) SetError(static_cast<tagCAM_ERROR>(53));
  return result;
}

int CBlackBalancerQZ::Measure() {
  if (!m_pBoard) {
    SetError(kCAM_API_INVALID_OBJECT);
    return 0;
  }
  uint16_t target = 0;
  long bytes = 2;
  if (!GetBBTargetValue(&target, &bytes)) return 0;
  tagCAM_AREA_AVE_EX level{};
  if (!GetBBEvaluation(&level)) return 0;
  const uint16_t t = static_cast<uint16_t>((target & 0xFF) * 16);
  auto scaled = [](int32_t c) { return static_cast<uint16_t>((c & 0xFF) * 16); };
  const uint16_t m = std::max({scaled(level.red), scaled(level.green), scaled(level.blue)});
  int16_t v = static_cast<int16_t>(static_cast<long>(LiveCoefficient() * m) - t);
  if (v < 0) v = 0;
  return ApplyMeasuredOffset(v);
}

// ---- software mode and monochrome level ----------------------------------------------------

int CBlackBalancerQZ::SetSWBBMode(int32_t mode, const uint8_t* lut8, const int16_t* lut16) {
  std::lock_guard lock(m_lock);
  m_pLut8 = lut8;
  m_pLut16 = lut16;
  std::lock_guard modeLock(m_swModeLock);
  if (m_lSWBBMode == 0 && mode == 1) {
    int16_t kept[3] = {m_sHWOffset[0], m_sHWOffset[1], m_sHWOffset[2]};
    const int written = SetRGBOffset(0, 0, 0);
    std::copy(kept, kept + 3, m_sHWOffset);
    if (!written) return 0;
    std::copy(kept, kept + 3, m_sOffset);
    m_lSWBBMode = 1;
    return 1;
  }
  if (m_lSWBBMode == 1 && mode == 0) {
    m_lSWBBMode = 0;
    return SetRGBOffset(m_sHWOffset[0], m_sHWOffset[1], m_sHWOffset[2]);
  }
  return 1;
}

void CBlackBalancerQZ::SelectLUT(long selection) {
  std::lock_guard lock(m_lock);
  m_lLUTSelection = selection;
}

void CBlackBalancerQZ::SetOBCorrection(long value) {
  std::lock_guard lock(m_lock);
  m_lOBCorrection = value;
}

int CBlackBalancerQZ::SetCustomBWCoefficient(double r, double g, double b) {
  std::lock_guard lock(m_lock);
  m_dBWCoef[0] = r;
  m_dBWCoef[1] = g;
  m_dBWCoef[2] = b;
  return 1;
}

void CBlackBalancerQZ::SetBBCoefficientUse(int32_t use) {
  std::lock_guard lock(m_lock);
  m_bUseBWCoef = use;
}
