// The PCI camera's white and black balance and its focus indicator: the
// one-push calibrations the camera runs on the live picture, manual gains
// and offsets, the evaluation areas, and the indicator's values.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kWbCalibrateError = static_cast<tagCAM_ERROR>(47);
constexpr tagCAM_ERROR kWbInvalidMode = static_cast<tagCAM_ERROR>(49);
constexpr tagCAM_ERROR kWbInvalidGain = static_cast<tagCAM_ERROR>(51);
constexpr tagCAM_ERROR kBbCalibrateError = static_cast<tagCAM_ERROR>(53);
constexpr tagCAM_ERROR kBbInvalidMode = static_cast<tagCAM_ERROR>(55);
constexpr tagCAM_ERROR kBbInvalidOffset = static_cast<tagCAM_ERROR>(57);

bool IsLive(int32_t state) { return state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV; }

// 1/128 units; a fraction that rounds up carries into the integer part.
uint16_t EncodeGain(double gain) {
  const auto whole = static_cast<uint32_t>(gain);
  return static_cast<uint16_t>(whole * 128 + static_cast<uint32_t>((gain - whole) * 128 + 0.5));
}

}  // namespace

double CCameraQZ650::DecodeWbGain(uint16_t word) { return ((word >> 7) & 7) + (word & 0x7F) / 128.0; }

// ---- one-push calibrations ---------------------------------------------------------------------

int CCameraQZ650::CalibrateBalance(int bSynchronized, bool white) {
  const char* member = white ? "CCameraQZ650::CalibrateWBBalance" : "CCameraQZ650::CalibrateBBBalance";
  std::atomic<int32_t>& running = white ? m_bWbCalibrating : m_bBbCalibrating;
  platform::Event* done = white ? m_hWbCalibEvent.get() : m_hBbCalibEvent.get();
  const tagCAM_ERROR failed = white ? kWbCalibrateError : kBbCalibrateError;
  std::lock_guard live(m_csLiveView);
  Trace(member, "%s Start.\n", member);
  if (!CheckFuncEnable(white ? 60 : 67, m_kCurrentState)) return 0;
  if (running == 1 || done == nullptr) {
    Trace(member, "%s Error( kCAM_API_CALLED_IN_INVALID_STATE ).\n", member);
    return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  // The result comes through the receive thread: waiting for it there would never end.
  if (bSynchronized == 1 && platform::currentThreadId() == m_dwReceiveThreadId) {
    Trace(member, "%s Error( kCAM_API_CALLED_IN_INVALID_STATE ).\n", member);
    return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  running = 1;
  done->reset();
  // The camera takes the request once its live frames flow; that wait is bounded by the SDK's time-out.
  const uint32_t timeout = m_lTimeout != 0 ? m_lTimeout.load() : 10000u;
  m_pCommunication->SetCalibrationTimeout(timeout);
  if (m_pCommunication->InstructCamera(white ? ID_QZ650_SDKCMD_WB_CALC_START : ID_QZ650_SDKCMD_BB_CALC_START) !=
      kCAM_NO_ERROR) {
    running = 0;
    Trace(member, "%s Error( InstructCamera ).\n", member);
    return Fail(failed);
  }
  if (bSynchronized == 1) {
    // A live view that ends on an error drops the request: no result will come. A camera that
    // sends no frames answers none either; a result later than the time-out still comes by callback.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (!done->wait(std::chrono::milliseconds(10))) {
      if (!IsLive(m_kCurrentState) || std::chrono::steady_clock::now() >= until) {
        running = 0;
        Trace(member, "%s Error( no result ).\n", member);
        return Fail(failed);
      }
    }
  }
  Trace(member, "%s End.\n", member);
  return 1;
}

int CCameraQZ650::CalibrateWBBalance(int bSynchronized) { return CalibrateBalance(bSynchronized, true); }
int CCameraQZ650::CalibrateBBBalance(int bSynchronized) { return CalibrateBalance(bSynchronized, false); }

CallbackNotice CCameraQZ650::FinishWbCalibration(const uint16_t* gains) {
  if (gains != nullptr) {
    m_dWbGainR = DecodeWbGain(gains[0]);
    m_dWbGainG = DecodeWbGain(gains[1]);
    m_dWbGainB = DecodeWbGain(gains[2]);
  }
  m_bWbCalibrating = 0;
  if (m_hWbCalibEvent) m_hWbCalibEvent->set();
  return CallbackNotice{kCAM_WB_CALIBRATEEX, 0, 0, kCAM_NO_ERROR};
}

CallbackNotice CCameraQZ650::FinishBbCalibration(const uint16_t* offsets, int64_t result) {
  tagCAM_ERROR error = kBbCalibrateError;
  if (result == 0 && offsets != nullptr) {
    for (int c = 0; c < 3; ++c) m_asBbOffset[c] = static_cast<int16_t>(offsets[c]);
    error = kCAM_NO_ERROR;
  }
  m_bBbCalibrating = 0;
  if (m_hBbCalibEvent) m_hBbCalibEvent->set();
  return CallbackNotice{kCAM_BB_CALIBRATEEX, 0, 0, error};
}

// ---- white balance -----------------------------------------------------------------------------

int CCameraQZ650::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  if (!EnterSetting(bSynchronized, 61)) return 0;
  if (m_bWbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (mode != 2) return Fail(kWbInvalidMode);
  m_kWbMode = 2;
  return 1;
}

int CCameraQZ650::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  return ReportKept(bSynchronized, 62, mode, m_kWbMode);
}

int CCameraQZ650::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, 63)) return 0;
  if (m_bWbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  return SetRegionOf(ID_QZ650_EVA_AREA_WB, region);
}

int CCameraQZ650::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(bSynchronized, 64, ID_QZ650_EVA_AREA_WB, region);
}

int CCameraQZ650::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  static constexpr const char* kMember = "CCameraQZ650::SetWBRGBGain";
  if (!EnterSetting(bSynchronized, 65)) return 0;
  if (m_bWbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const struct {
    double gain;
    char channel;
  } gains[] = {{red, 'R'}, {green, 'G'}, {blue, 'B'}};
  for (const auto& g : gains) {
    // NaN and infinities have no thousandths: they fail as out of range.
    const bool inRange = std::isfinite(g.gain) && g.gain > 0.0 && g.gain < 8.0 &&
                         static_cast<int32_t>(g.gain * 1000) >= 100 && static_cast<int32_t>(g.gain * 1000) <= 7999;
    if (!inRange) {
      Trace(kMember, "%s Error( kCAM_WB_INVALID_GAIN-%c ).\n", kMember, g.channel);
      return Fail(kWbInvalidGain);
    }
  }
  // Gains that round up to 8.0 stay at the format's largest value.
  auto word = [](double gain) { return std::min<uint16_t>(EncodeGain(gain), 1023); };
  const uint16_t words[4] = {word(red), word(green), word(blue), 0};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_WB_GAIN, "ID_QZ650_SDKPRM_WB_GAIN", words, sizeof words)) return 0;
  m_dWbGainR = red;
  m_dWbGainG = green;
  m_dWbGainB = blue;
  return 1;
}

int CCameraQZ650::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  if (!EnterSetting(bSynchronized, 66)) return 0;
  if (red == nullptr || green == nullptr || blue == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *red = m_dWbGainR;
  *green = m_dWbGainG;
  *blue = m_dWbGainB;
  return 1;
}

// ---- black balance -----------------------------------------------------------------------------

int CCameraQZ650::SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) {
  if (!EnterSetting(bSynchronized, 68)) return 0;
  if (m_bBbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (mode != 0) return Fail(kBbInvalidMode);
  m_kBbMode = 0;
  return 1;
}

int CCameraQZ650::GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) {
  return ReportKept(bSynchronized, 69, mode, m_kBbMode);
}

int CCameraQZ650::SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, 70)) return 0;
  if (m_bBbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  return SetRegionOf(ID_QZ650_EVA_AREA_BB, region);
}

int CCameraQZ650::GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(bSynchronized, 71, ID_QZ650_EVA_AREA_BB, region);
}

int CCameraQZ650::SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) {
  if (!EnterSetting(bSynchronized, 72)) return 0;
  if (m_bBbCalibrating == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const uint16_t words[4] = {static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue), 0};
  for (int c = 0; c < 3; ++c)
    if (words[c] > 4095) return Fail(kBbInvalidOffset);
  if (!WriteParam("CCameraQZ650::SetBBRGBOffset", ID_QZ650_SDKPRM_BB_OFS, "ID_QZ650_SDKPRM_BB_OFS", words,
                  sizeof words))
    return 0;
  m_asBbOffset[0] = red;
  m_asBbOffset[1] = green;
  m_asBbOffset[2] = blue;
  return 1;
}

int CCameraQZ650::GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) {
  if (!EnterSetting(bSynchronized, 73)) return 0;
  if (red == nullptr || green == nullptr || blue == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *red = m_asBbOffset[0];
  *green = m_asBbOffset[1];
  *blue = m_asBbOffset[2];
  return 1;
}

// ---- focus indicator ---------------------------------------------------------------------------

int CCameraQZ650::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  if (!EnterSetting(bSynchronized, 74)) return 0;
  if (value == nullptr || peak == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(m_csFocus);
  *value = m_lFocusIndicator;
  *peak = m_lFocusIndicatorMax;
  if (rawValue != nullptr) *rawValue = static_cast<int32_t>(uint64_t{m_ulFocusCurrentValue} * 255 / 4294967295u);
  if (rawPeak != nullptr) *rawPeak = static_cast<int32_t>(uint64_t{m_ulFocusCurrentMaxValue} * 255 / 4294967295u);
  return 1;
}

int CCameraQZ650::GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                                         uint32_t* rawPeak) {
  if (!EnterSetting(bSynchronized, 74)) return 0;
  if (value == nullptr || peak == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(m_csFocus);
  *value = m_lFocusIndicator;
  *peak = m_lFocusIndicatorMax;
  if (rawValue != nullptr) *rawValue = m_ulFocusCurrentValue;
  if (rawPeak != nullptr) *rawPeak = m_ulFocusCurrentMaxValue;
  return 1;
}

int CCameraQZ650::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, 75)) return 0;
  return SetRegionOf(ID_QZ650_EVA_AREA_FCS, region);
}

int CCameraQZ650::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(bSynchronized, 76, ID_QZ650_EVA_AREA_FCS, region);
}

void CCameraQZ650::ClearFocusValues() {
  std::lock_guard lock(m_csFocus);
  m_lFocusIndicator = m_lFocusIndicatorMax = 0;
  m_ulFocusCurrentValue = m_ulFocusCurrentMaxValue = 0;
}

int CCameraQZ650::ResetFCS(int bSynchronized) {
  if (!EnterSetting(bSynchronized, 77)) return 0;
  ClearFocusValues();
  return 1;
}

int CCameraQZ650::StartFCS(int bSynchronized) {
  if (!EnterSetting(bSynchronized, 78)) return 0;
  ClearFocusValues();
  m_bFocusRunning = 1;
  return 1;
}

int CCameraQZ650::StopFCS(int bSynchronized) {
  if (!EnterSetting(bSynchronized, 79)) return 0;
  m_bFocusRunning = 0;
  return 1;
}
