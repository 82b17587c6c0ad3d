// CCameraQZDIO: focus indicator, white balance and black balance. The camera
// measures; the live frame handler copies its results into the record and
// ends pending measurements.
#include <cmath>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr tagCAM_ERROR kBbMeasureFailed = static_cast<tagCAM_ERROR>(53);

uint32_t WbModeCode(int32_t mode) { return mode == 0 ? 1u : mode == 1 ? 2u : 0u; }

}  // namespace

// Region setters of the areas (AE 2, white 3, black 4, focus 5).
int CCameraQZDIO::SetAreaRegion(const tagCAM_RECTANGLE_EX* region, int index, int (CCameraQZDIO::*check)(int32_t, int32_t),
                                tagCAM_ERROR error) {
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (region && !(this->*check)(wanted.right - wanted.left + 1, wanted.bottom - wanted.top + 1)) {
    Trace("roi size is smaller than minimum size\n");
    return Fail(error);
  }
  tagCAM_RECTANGLE_EX camera{};
  {
    std::lock_guard lock(roiLock_);
    if (!roi_ || !roi_->SetRegion(&wanted, index)) return Fail(error);
    roi_->GetRawRegion(&camera, index);
  }
  SetRegionToCamera(&camera, index, lvWidth_, lvHeight_);
  return 1;
}

int CCameraQZDIO::GetAreaRegion(tagCAM_RECTANGLE_EX* region, int index) {
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(roiLock_);
  if (!roi_) return Fail(kCAM_API_INVALID_PARAM);
  roi_->GetRegion(region, index);
  return 1;
}

// --- focus ---

int CCameraQZDIO::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(74, GetState())) return 0;
  if (!value || !peak || !rawValue || !rawPeak) return Fail(kCAM_API_INVALID_PARAM);
  auto scale = [](uint32_t v) { return static_cast<int32_t>(std::min<uint64_t>(255, uint64_t{v} * 255 / 4294967295u)); };
  std::lock_guard lock(paramLock_);
  *value = m_lFcsIndicator;
  *peak = m_lFcsMaxIndicator;
  *rawValue = scale(m_ulFcsValue);
  *rawPeak = scale(m_ulFcsMaxValue);
  return 1;
}

int CCameraQZDIO::GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                                         uint32_t* rawPeak) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(74, GetState())) return 0;
  if (!value || !peak || !rawValue || !rawPeak) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *value = m_lFcsIndicator;
  *peak = m_lFcsMaxIndicator;
  *rawValue = m_ulFcsValue;
  *rawPeak = m_ulFcsMaxValue;
  return 1;
}

int CCameraQZDIO::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(75, GetState())) return 0;
  return SetAreaRegion(region, CROIControllerQZ2::kFcs, &CCameraQZDIO::CheckFcsRegionSize,
                       kCAM_ROI_INVALID_FOCUS_REGION);
}

int CCameraQZDIO::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(76, GetState())) return 0;
  return GetAreaRegion(region, CROIControllerQZ2::kFcs);
}

void CCameraQZDIO::ResetFocusValues() {
  std::lock_guard lock(paramLock_);
  m_ulFcsValue = m_ulFcsMaxValue = 0;
  m_lFcsIndicator = m_lFcsMaxIndicator = 0;
  fcsReference_ = 0;
  fcsNotedAt_ = 0;
}

int CCameraQZDIO::ResetFCS(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(77, GetState())) return 0;
  ResetFocusValues();
  return 1;
}

int CCameraQZDIO::StartFCS(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(78, GetState())) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_FOCUS_MODE, {1})) return Fail(kCAM_API_INTERNAL_ERROR);
  ResetFocusValues();
  m_bFcsRunning = 1;
  return 1;
}

int CCameraQZDIO::StopFCS(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(79, GetState())) return 0;
  m_bFcsRunning = 0;
  if (!WriteProperty(CORE_PROPERTY_ID_FOCUS_MODE, {0})) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// --- white balance ---

int CCameraQZDIO::Calibrate(int bSynchronized, bool white) {
  if (!CheckFuncEnable(white ? 60 : 67, GetState())) return 0;
  if (white ? m_kWbMode != 2 : m_kBbMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  platform::Event* done = white ? wbDone_.get() : bbDone_.get();
  {
    std::lock_guard lock(paramLock_);
    if (white ? m_bWbCalibrating : m_bBbCalibrating) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  if (done) done->reset();
  uint32_t response[4] = {};
  const tagCAM_ERROR failed = white ? kCAM_WB_CALIBRATE_ERROR : kBbMeasureFailed;
  if (Execute(white ? core::CORE_CMD_ID_WB_CALIBRATE : core::CORE_CMD_ID_BB_CALIBRATE,
                              nullptr, response) != 0 ||
      response[0] == 0)
    return Fail(failed);
  {
    std::lock_guard lock(paramLock_);
    (white ? m_lWbCalibrationId : m_lBbCalibrationId) = response[0];
    (white ? m_bWbCalibrating : m_bBbCalibrating) = true;
  }
  // Ends with the answering frame or with the end of the live view.
  if (bSynchronized == 1 && done) done->wait();
  return 1;
}

int CCameraQZDIO::CalibrateWBBalance(int bSynchronized) { return Calibrate(bSynchronized, true); }
int CCameraQZDIO::CalibrateBBBalance(int bSynchronized) { return Calibrate(bSynchronized, false); }

int CCameraQZDIO::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t state = GetState();
  if (!CheckFuncEnable(61, state)) return 0;
  if (mode == 1 && state != DIO_STATE_LIVE) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  {
    std::lock_guard lock(paramLock_);
    if (m_bWbCalibrating) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  if (mode < 0 || mode > 2) return Fail(kCAM_WB_INVALID_MODE);
  if (!WriteProperty(CORE_PROPERTY_ID_WB_MODE, {WbModeCode(mode)})) return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  if (mode == 1) m_bWbCalibrating = true;
  m_kWbMode = mode;
  return 1;
}

int CCameraQZDIO::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(62, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_WB_MODE>(m_kWbMode.load());
  return 1;
}

int CCameraQZDIO::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(63, GetState())) return 0;
  return SetAreaRegion(region, CROIControllerQZ2::kWb, &CCameraQZDIO::CheckWbRegionSize, kCAM_WB_INVALID_REGION);
}

int CCameraQZDIO::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(64, GetState())) return 0;
  return GetAreaRegion(region, CROIControllerQZ2::kWb);
}

int CCameraQZDIO::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(65, GetState())) return 0;
  if (m_kWbMode != 2) return Fail(kCAM_WB_CANNOT_SET_GAIN_IN_CURRENT_MODE);
  {
    std::lock_guard lock(paramLock_);
    if (m_bWbCalibrating) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  const double gains[3] = {red, green, blue};
  uint32_t codes[3];
  for (int i = 0; i < 3; ++i) {
    const double milli = std::trunc(gains[i] * 1000.0);
    if (!(milli >= 100.0 && milli <= 7999.0)) return Fail(kCAM_WB_INVALID_GAIN);
    codes[i] = static_cast<uint32_t>(gains[i] * 256.0 + 0.5);
  }
  if (SetProperty(CORE_PROPERTY_ID_WB_GAIN_R, codes, 3) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  for (int i = 0; i < 3; ++i) m_dWbGain[i] = gains[i];
  return 1;
}

int CCameraQZDIO::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(66, GetState())) return 0;
  if (!red || !green || !blue) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *red = m_dWbGain[0];
  *green = m_dWbGain[1];
  *blue = m_dWbGain[2];
  return 1;
}

// --- black balance ---

int CCameraQZDIO::SetBBMode(int bSynchronized, tagCAM_BB_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t state = GetState();
  if (!CheckFuncEnable(68, state)) return 0;
  if (mode == 2 && state != DIO_STATE_LIVE) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  {
    std::lock_guard lock(paramLock_);
    if (m_bBbCalibrating) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  if (mode < 0 || mode > 2) return Fail(kCAM_BB_INVALID_MODE);
  if (!WriteProperty(CORE_PROPERTY_ID_BB_MODE, {static_cast<uint32_t>(mode)})) return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  if (mode == 2) m_bBbCalibrating = true;
  m_kBbMode = mode;
  return 1;
}

int CCameraQZDIO::GetBBMode(int bSynchronized, tagCAM_BB_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(69, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_BB_MODE>(m_kBbMode.load());
  return 1;
}

int CCameraQZDIO::SetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(70, GetState())) return 0;
  return SetAreaRegion(region, CROIControllerQZ2::kBb, &CCameraQZDIO::CheckBbRegionSize, kCAM_BB_INVALID_REGION);
}

int CCameraQZDIO::GetBBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(71, GetState())) return 0;
  return GetAreaRegion(region, CROIControllerQZ2::kBb);
}

int CCameraQZDIO::SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(72, GetState())) return 0;
  if (m_kBbMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  {
    std::lock_guard lock(paramLock_);
    if (m_bBbCalibrating) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  const int16_t offsets[3] = {red, green, blue};
  uint32_t values[3];
  for (int i = 0; i < 3; ++i) {
    if (offsets[i] < 0 || offsets[i] > 4095) return Fail(kCAM_BB_INVALID_OFFSET);
    values[i] = static_cast<uint32_t>(offsets[i]);
  }
  if (SetProperty(CORE_PROPERTY_ID_BB_OFFSET_R, values, 3) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  for (int i = 0; i < 3; ++i) m_sBbOffset[i] = offsets[i];
  return 1;
}

int CCameraQZDIO::GetBBRGBOffset(int bSynchronized, int16_t* red, int16_t* green, int16_t* blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(73, GetState())) return 0;
  if (!red || !green || !blue) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *red = m_sBbOffset[0];
  *green = m_sBbOffset[1];
  *blue = m_sBbOffset[2];
  return 1;
}
