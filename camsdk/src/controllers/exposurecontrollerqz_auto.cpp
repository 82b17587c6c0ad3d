// The per-frame automatic exposure of CExposureControllerQZ: normal AE from
// the head's area averages, SFL AE from a histogram of the frame itself,
// custom AE through the application's evaluate function, the judgement of the
// target range with its widening against oscillation, one-time AE and the
// pause modes' movement detection.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "controllers/exposurecontrollerqz.h"
#include "entry/sdkframe.h"
#include "processing/lookuphistogram.h"

namespace {

constexpr long kSaturatedNormalValue = 245;
constexpr double kLongestWanted = 60.0;

}  // namespace

// ---- frame entry ------------------------------------------------------------------------------

int CExposureControllerQZ::ExecAeControl(void* context, unsigned char* data, int width, int height,
                                         int bitsPerPixel, int* complete, tagCAM_EXP_MODE* mode) {
  std::unique_lock lock(m_lock);
  if (complete) *complete = 0;
  m_iPixelStep = bitsPerPixel > 0 ? 32 / bitsPerPixel : 1;
  if (m_lEXPState == 0) return 1;
  const tagCAM_EXP_MODE current = m_eMode;
  const bool pauseMode = current == 4 || current == 5 || current == 6 || current == 11 || current == 12;
  if (pauseMode && data && width > 0 && height > 0 && CheckAutoPause(data, width, height) == 1) return 1;
  switch (current) {
    case 1: case 4: case 7: ExecAeControlForNormalAuto(); break;
    case 2: case 5: case 6: case 8: ExecAeControlForSFLAuto(data, width, height, bitsPerPixel); break;
    case 3: ExecAeControlForCustomAuto(lock, context, data, width, height, bitsPerPixel); break;
    case 9: case 10: case 11: case 12: ExecAeControlForSFL2Auto(width, height); break;
    default: break;
  }
  int done = 0;
  tagCAM_EXP_MODE doneMode = m_eMode;
  const int result = OneTimeExposure(&done, &doneMode);
  if (complete) *complete = done;
  if (mode && done) *mode = doneMode;
  return result;
}

bool CExposureControllerQZ::CounterStep(long& counter, tagCAM_EXP_MODE resetMode) {
  if (--counter > 0) return false;
  ResetAEExecCounter(resetMode);
  return true;
}

int CExposureControllerQZ::ApplyNextSpeed(long index, const tagCAM_RATIONAL& next) {
  if (next.numerator == m_stAeShutterSpeed.numerator && next.denominator == m_stAeShutterSpeed.denominator) return 1;
  if (!SetShutterSpeedData(index)) return 0;
  m_stAeShutterSpeed = next;
  return 1;
}

// ---- normal AE --------------------------------------------------------------------------------

int CExposureControllerQZ::GetAeValueForNormalAuto(unsigned long* value) {
  tagCAM_AREA_AVE_EX average{};
  if (!GetAvePixelsData(&average)) return 0;
  *value = static_cast<unsigned long>(std::max({average.red, average.green, average.blue, 0}));
  return 1;
}

long CExposureControllerQZ::CorrectAeValueForNormalAuto(long value, long index) const {
  if (m_lAdjustment == 0) return value;
  const double fw = GetFWSpeed(index, m_lAdjustment);
  if (!(fw > 0)) return value;
  const long corrected = static_cast<long>(GetSpeed(index) / GetCurrentAdjustmentGain() / fw * value + 0.5);
  return std::min(corrected, kSaturatedNormalValue);
}

double CExposureControllerQZ::CalcEstimatedAeValueForNormalAuto(long candidate, double value, long index) const {
  const long max = m_pExposureTime->GetMaxIndex();
  candidate = std::min(candidate, max);
  if (index < max || candidate < index) return value * GetSpeed(candidate) / GetSpeed(index);
  return value;
}

double CExposureControllerQZ::BlackOffset(long channel) const {
  static constexpr double kBinningFactor[4] = {1, 2, 4, 8};
  const int binning = m_eLVBinningMode >= 0 && m_eLVBinningMode <= 3 ? m_eLVBinningMode : 0;
  const long c = channel >= 0 && channel <= 2 ? channel : 0;
  return m_sBBOffset[c] * kBinningFactor[binning] / 16.0;
}

double CExposureControllerQZ::CalcEstimatedAeValueForSFLAuto(long candidate, double value, long channel,
                                                             long index) const {
  const long max = m_pExposureTime->GetMaxIndex();
  candidate = std::min(candidate, max);
  if (index == max && candidate >= index) return value;
  const double r = GetSpeed(candidate) / GetSpeed(index);
  const double estimate = BlackOffset(channel) * (r - 1) + r * value;
  return estimate < 0 ? 0 : estimate;
}

tagCAM_AE_STATUS CExposureControllerQZ::DetermineExposureStatus(double target, double value, double estimate) {
  if (value <= target && target < estimate) return static_cast<tagCAM_AE_STATUS>(1);
  if (value > target) return static_cast<tagCAM_AE_STATUS>(2);
  return static_cast<tagCAM_AE_STATUS>(0);
}

void CExposureControllerQZ::StoreSpeedIndexVariationToBuffer(long variation, long* history, int count) {
  for (int i = count - 1; i > 0; --i) history[i] = history[i - 1];
  history[0] = variation;
}

int CExposureControllerQZ::IsSpeedIndexVibration(long level, const long* history, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::labs(history[i]) != level) return 0;
    if (i + 1 < count && history[i + 1] != -history[i]) return 0;
  }
  return 1;
}

tagCAM_AE_STATUS CExposureControllerQZ::JudgeExposureStatusForNormalAuto(long value, long index, long target) {
  return Judge(m_stNormalJudgement, value, index, target, [&](long candidate, bool) {
    return CalcEstimatedAeValueForNormalAuto(candidate, value, index);
  });
}

tagCAM_AE_STATUS CExposureControllerQZ::JudgeExposureStatusForSFLAuto(long value, long channel, long index,
                                                                      long target) {
  return Judge(m_stSFLJudgement, value, index, target, [&](long candidate, bool first) {
    return first ? CalcEstimatedAeValueForSFLAuto(candidate, value, channel, index)
                 : CalcEstimatedAeValueForNormalAuto(candidate, value, index);
  });
}

double CExposureControllerQZ::DetermineTargetValueForSaturation(double seconds, long target) {
  if (seconds > 1.0 / 15) return 1;
  if (seconds > 0.002) return 10;
  if (seconds > 0.0002) return 50;
  if (seconds > 0.0001) return 100;
  return static_cast<double>(target);
}

int CExposureControllerQZ::CalcNextAeShutterSpeedForNormalAuto(long value, const tagCAM_RATIONAL& speed, long target,
                                                               long* index, tagCAM_RATIONAL* next) {
  const double t = Seconds(speed);
  double ratio;
  if (value == 0)
    ratio = static_cast<double>(target);
  else if (value < kSaturatedNormalValue)
    ratio = static_cast<double>(target) / value;
  else
    ratio = DetermineTargetValueForSaturation(t, target) / kSaturatedNormalValue;
  return BinarySearchNearestShutterSpeed(std::min(ratio * t, kLongestWanted), index, next, nullptr);
}

int CExposureControllerQZ::ExecAeControlForNormalAuto() {
  if (!CounterStep(m_lAeExecCounter[1], kCAM_EXP_AE_NORMAL)) return 1;
  unsigned long value = 0;
  if (!GetAeValueForNormalAuto(&value)) return 0;
  const long index = GetSpeedIndex(m_stAeShutterSpeed);
  if (index < 0) {
    SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
    return 0;
  }
  const long corrected = CorrectAeValueForNormalAuto(static_cast<long>(value), index);
  m_eExposedStatus = JudgeExposureStatusForNormalAuto(corrected, index, m_lEffectiveTarget);
  if (!IsExpFree() || m_eExposedStatus == 1) return 1;
  long nextIndex = 0;
  tagCAM_RATIONAL next{};
  CalcNextAeShutterSpeedForNormalAuto(corrected, m_stAeShutterSpeed, m_lEffectiveTarget, &nextIndex, &next);
  return ApplyNextSpeed(nextIndex, next);
}

// ---- SFL AE -----------------------------------------------------------------------------------

double CExposureControllerQZ::DetermineTargetValueForSaturationInSFLAuto(double seconds, long target) {
  if (seconds > 30) return 21;
  if (seconds > 1) return 54;
  if (seconds > 0.125) return 108;
  return static_cast<double>(target);
}

int CExposureControllerQZ::CalcNextAeShutterSpeedForSFLAuto(long value, long channel, const tagCAM_RATIONAL& speed,
                                                            long target, long* index, tagCAM_RATIONAL* next) {
  const double t = Seconds(speed);
  const double offset = BlackOffset(channel);
  double ratio;
  if (value > 214 || (target < value && t < m_dPreviousSFLSpeed && m_bHistogramTopSteady))
    ratio = (DetermineTargetValueForSaturationInSFLAuto(t, target) + offset) / (value + offset);
  else if (value == 0)
    ratio = offset == 0 ? static_cast<double>(target) : (target + offset) / offset;
  else
    ratio = (target + offset) / (value + offset);
  // An offset that cancels the value gives no ratio; aim as for a black frame.
  if (!std::isfinite(ratio)) ratio = static_cast<double>(target);
  BinarySearchNearestShutterSpeed(std::min(ratio * t, kLongestWanted), index, next, nullptr);
  m_dPreviousSFLSpeed = t;
  return 1;
}

bool CExposureControllerQZ::RegionInFrame(int width, int height, tagCAM_RECTANGLE_EX* pixels) {
  tagRECT region{}, frame{};
  const tagCAM_RECTANGLE_EX whole{0, 0, width - 1, height - 1};
  if (m_pConverter) {
    m_pConverter->ConvertPixelRegionToLineRegion(m_stAeRegionBuffer, &region);
    m_pConverter->ConvertPixelRegionToLineRegion(whole, &frame);
  } else {
    region = tagRECT{m_stAeRegionBuffer.left, m_stAeRegionBuffer.top, m_stAeRegionBuffer.right + 1,
                     m_stAeRegionBuffer.bottom + 1};
    frame = tagRECT{0, 0, width, height};
  }
  const tagRECT meet{std::max(region.left, frame.left), std::max(region.top, frame.top),
                     std::min(region.right, frame.right), std::min(region.bottom, frame.bottom)};
  if (meet.left >= meet.right || meet.top >= meet.bottom) return false;
  if (m_pConverter)
    m_pConverter->ConvertLineRegionToPixelRegion(meet, pixels);
  else
    *pixels = tagCAM_RECTANGLE_EX{meet.left, meet.top, meet.right - 1, meet.bottom - 1};
  // Whatever the converter made of it, never read outside the frame.
  pixels->left = std::max(pixels->left, 0);
  pixels->top = std::max(pixels->top, 0);
  pixels->right = std::min(pixels->right, width - 1);
  pixels->bottom = std::min(pixels->bottom, height - 1);
  return pixels->left <= pixels->right && pixels->top <= pixels->bottom;
}

CExposureControllerQZ::SflChannel CExposureControllerQZ::SflChannelValue(uint32_t* h, long lowest,
                                                                         long highest) const {
  if (lowest < 0 || highest < 0) return SflChannel{0, 255};
  long top = highest;
  // A few saturated pixels alone (a highlight) do not make the top.
  if (top == 255 && h[254] == 0 && h[255] <= 20) {
    top = 255;
    for (long v = 254; v >= 0; --v)
      if (h[v] != 0) {
        top = v;
        break;
      }
  }
  const long start = static_cast<long>(lowest + (top - lowest) * 0.8);
  uint64_t sum = 0;
  for (long v = std::max(start, 0L); v <= top; ++v) sum += h[v];
  const uint64_t cut = static_cast<uint64_t>(static_cast<double>(sum) * m_lAeParam[8] / 1000);
  uint64_t left = cut;
  for (long v = top; v >= std::max(start, 0L) && left > 0; --v) {
    const uint64_t take = std::min<uint64_t>(h[v], left);
    h[v] -= static_cast<uint32_t>(take);
    left -= take;
  }
  if (sum <= cut) return SflChannel{0, top};
  uint64_t weighted = 0;
  for (long v = std::max(start, 0L); v <= top; ++v) weighted += static_cast<uint64_t>(v) * h[v];
  return SflChannel{static_cast<long>(weighted / (sum - cut)), top};
}

void CExposureControllerQZ::StoreHistogramMaxIndexVariationToBuffer(long variation, long* history, int count) {
  StoreSpeedIndexVariationToBuffer(variation, history, count);
}

int CExposureControllerQZ::IsHistogramMaxIndexNotChanging(const long* history, int count) {
  for (int i = 0; i < count; ++i)
    if (history[i] != 0) return 0;
  return 1;
}

void CExposureControllerQZ::NoteHistogramTop(long top, long& previousTop) {
  StoreHistogramMaxIndexVariationToBuffer(top - previousTop, m_lHistogramHistory, 2);
  m_bHistogramTopSteady = IsHistogramMaxIndexNotChanging(m_lHistogramHistory, 2);
  previousTop = top;
}

int CExposureControllerQZ::GetAeValueInRegionForSFLAuto(unsigned char* data, int width, int height,
                                                        unsigned long* value, long* channel) {
  std::memset(m_dwHistogram, 0, sizeof m_dwHistogram);
  tagCAM_RECTANGLE_EX r{};
  if (!data || width <= 0 || height <= 0 || !RegionInFrame(width, height, &r)) {
    *value = m_ulPreviousSFLValue8;
    *channel = m_lPreviousSFLChannel8;
    return 0;
  }
  pixroutines::BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  int32_t lowest[3], highest[3], peak[3];
  pixroutines::GetSflAeHistogramInRegion(m_dwHistogram[0], &lowest[0], &highest[0], &peak[0], m_dwHistogram[1],
                                         &lowest[1], &highest[1], &peak[1], m_dwHistogram[2], &lowest[2],
                                         &highest[2], &peak[2], &header, data, r.left, r.top, r.right - r.left + 1,
                                         r.bottom - r.top + 1, 1, 1);
  SflChannel c[3];
  for (int k = 0; k < 3; ++k) c[k] = SflChannelValue(m_dwHistogram[k], lowest[k], highest[k]);
  const long best = std::max({c[0].value, c[1].value, c[2].value});
  const long chosen = c[2].value == best ? 2 : (c[1].value > c[0].value ? 1 : 0);
  NoteHistogramTop(c[chosen].top, m_lPreviousTop8);
  *value = static_cast<unsigned long>(best);
  *channel = chosen;
  m_ulPreviousSFLValue8 = *value;
  m_lPreviousSFLChannel8 = chosen;
  return 1;
}

int CExposureControllerQZ::GetAeValueInRegionForSFLAuto16(unsigned char* data, int width, int height,
                                                          unsigned long* value, long* channel) {
  std::memset(m_dwHistogram, 0, sizeof m_dwHistogram);
  tagCAM_RECTANGLE_EX r{};
  if (!data || width <= 0 || height <= 0 || !RegionInFrame(width, height, &r)) {
    *value = m_ulPreviousSFLValue16;
    *channel = m_lPreviousSFLChannel16;
    return 0;
  }
  int32_t lowest = -1, highest = -1, fullest = -1;
  pixroutines::MakeHistogram48Mono(m_dwHistogram[0], &lowest, &highest, &fullest,
                                   reinterpret_cast<const uint16_t*>(data), width, height, r.left, r.top,
                                   r.right - r.left + 1, r.bottom - r.top + 1);
  OutputDebugLogFormatA("lUpperIndex:%d\n", highest);
  OutputDebugLogFormatA("lLowerIndex:%d\n", lowest);
  const SflChannel c = SflChannelValue(m_dwHistogram[0], lowest, highest);
  NoteHistogramTop(c.top, m_lPreviousTop16);
  *value = static_cast<unsigned long>(c.value);
  *channel = 0;
  m_ulPreviousSFLValue16 = *value;
  m_lPreviousSFLChannel16 = 0;
  return 1;
}

int CExposureControllerQZ::ExecAeControlForSFLAuto(unsigned char* data, int width, int height, int bitsPerPixel) {
  if (!CounterStep(m_lAeExecCounter[2], kCAM_EXP_AE_SFL)) return 1;
  unsigned long value = 0;
  long channel = 0;
  int found = 0;
  if (bitsPerPixel == 32)
    found = GetAeValueInRegionForSFLAuto(data, width, height, &value, &channel);
  else if (bitsPerPixel == 16)
    found = GetAeValueInRegionForSFLAuto16(data, width, height, &value, &channel);
  else
    return 1;
  if (!found) return 1;
  const long index = GetSpeedIndex(m_stAeShutterSpeed);
  if (index < 0) {
    SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
    return 0;
  }
  OutputDebugLogFormatA("SFL-AE:%d\n", static_cast<int>(value));
  OutputDebugLogFormatA("m_lSFLHistgramShift:%d\n", static_cast<int>(m_lAeParam[8]));
  m_ulLastSFLAeValue = value;
  m_eExposedStatus = JudgeExposureStatusForSFLAuto(static_cast<long>(value), channel, index, m_lEffectiveTarget);
  if (!IsExpFree() || m_eExposedStatus == 1) return 1;
  long nextIndex = 0;
  tagCAM_RATIONAL next{};
  CalcNextAeShutterSpeedForSFLAuto(static_cast<long>(value), channel, m_stAeShutterSpeed, m_lEffectiveTarget,
                                   &nextIndex, &next);
  return ApplyNextSpeed(nextIndex, next);
}

// ---- custom AE --------------------------------------------------------------------------------

int CExposureControllerQZ::ExecAeControlForCustomAuto(std::unique_lock<std::recursive_mutex>& lock, void* context,
                                                      unsigned char* data, int width, int height,
                                                      int bitsPerPixel) {
  if (m_lAeExecCounter[3] != 0) {
    --m_lAeExecCounter[3];
    return 1;
  }
  int result = 1;
  const CAM_AE_EVALUATE_FUNCTION function = m_pEvaluateFunction;
  if (IsExpFree() && function) {
    tagCAM_RECTANGLE_EX region = m_stAeRegionBuffer;
    tagCAM_RATIONAL current = m_stAeShutterSpeed, wanted = m_stAeShutterSpeed;
    tagCAM_AE_STATUS status = m_eExposedStatus;
    tagCAM_ERROR error = kCAM_NO_ERROR;
    void* user = m_pEvaluateUser;
    const uint32_t target = static_cast<uint32_t>(m_lEffectiveTarget);
    // The application runs with no lock of ours held: it may call back in.
    lock.unlock();
    const int32_t answer =
        function(context, data, width, height, bitsPerPixel, &region, target, &current, &wanted, &status, &error, user);
    lock.lock();
    m_eExposedStatus = status;
    if (answer == 0) result = 0;
    if (error != kCAM_NO_ERROR) {
      SetError(error);
      result = 0;
    } else if (wanted.numerator != m_stAeShutterSpeed.numerator ||
               wanted.denominator != m_stAeShutterSpeed.denominator) {
      if (SetAeShutterSpeed(&wanted))
        m_stAeShutterSpeed = wanted;
      else
        result = 0;
    }
  }
  ResetAEExecCounter(kCAM_EXP_AE_CUSTOM);
  return result;
}

// ---- one-time AE ------------------------------------------------------------------------------

int CExposureControllerQZ::JudgeOneTimeExposureTimeout(int reset, uint32_t timeout, int* timedOut) {
  if (reset) {
    m_dwOneTimeStart = 0;
    return 1;
  }
  *timedOut = 0;
  tagCAM_AE_LOCK_STATE lockState{};
  if (!GetLock(1, &lockState)) return 0;
  const uint32_t now = TickCount();
  if (m_dwOneTimeStart == 0 || lockState == 0) m_dwOneTimeStart = now;
  if (timeout != 0 && now - m_dwOneTimeStart >= timeout) {
    *timedOut = 1;
    m_dwOneTimeStart = 0;
  }
  return 1;
}

int CExposureControllerQZ::JudgeOneTimeExposureComplete(tagCAM_AE_STATUS status, long count, int* done) {
  *done = 0;
  tagCAM_AE_LOCK_STATE lockState{};
  if (!GetLock(1, &lockState)) return 0;
  m_lOneTimeRun = status == 1 && lockState == 1 ? m_lOneTimeRun + 1 : 0;
  if (m_lOneTimeRun >= count) {
    *done = 1;
    m_lOneTimeRun = 0;
  }
  return 1;
}

int CExposureControllerQZ::OneTimeExposure(int* complete, tagCAM_EXP_MODE* mode) {
  *complete = 0;
  if (!IsOneTimeAe(m_eMode)) return 1;
  int timedOut = 0;
  if (!JudgeOneTimeExposureTimeout(0, m_dwOneTimeTimeout, &timedOut)) return 0;
  if (timedOut) {
    SetError(static_cast<tagCAM_ERROR>(m_eMode == 7 ? 33 : m_eMode == 8 ? 34 : 164));
  } else {
    tagCAM_AE_STATUS status{};
    int done = 0;
    if (!GetExposedStatus(1, &status) || !JudgeOneTimeExposureComplete(status, m_lOneTimeAppropriateCount, &done))
      return 0;
    if (!done) return 1;
  }
  JudgeOneTimeExposureTimeout(1, 0, &timedOut);
  *complete = 1;
  *mode = m_eMode;
  return timedOut ? 0 : 1;
}

// ---- auto pause -------------------------------------------------------------------------------

void CExposureControllerQZ::GetAutoParamForAEMode(tagCAM_EXP_MODE mode, long* brightLevel,
                                                  long* motionThreshold) const {
  *brightLevel = m_lAeParam[3];
  *motionThreshold = m_lAeParam[4];
  if (mode == 5 || mode == 6 || mode == 11 || mode == 12) {
    *brightLevel = static_cast<long>(*brightLevel * 0.217);
    *motionThreshold = static_cast<long>(*motionThreshold * 0.7);
  }
}

int CExposureControllerQZ::CheckAutoPause(unsigned char* data, int width, int height) {
  const long wait = GetAutoPauseWaitCount(width, height);
  if (wait > m_lPauseFramesLeft) m_lPauseFramesLeft = wait;
  long brightLevel = 0, motion = 0;
  GetAutoParamForAEMode(m_eMode, &brightLevel, &motion);
  long difference = 0, bright = 0;
  DetectMovement(m_lPauseFramesLeft > 0, data, width, height, m_lAeParam[0], m_lAeParam[1], brightLevel,
                 &difference, &bright);
  if (m_lPauseFramesLeft >= 1) {
    --m_lPauseFramesLeft;
    OutputDebugLogFormatA("■■■自動AEポーズ解除中 残り:%ld\n", m_lPauseFramesLeft);
    return 0;
  }
  const uint32_t now = TickCount();
  const long m = std::labs(difference);
  if (m > m_lAeParam[6]) {
    if (bright > m_lAeParam[2]) {
      m_lPauseFramesLeft = 16;
      m_dwPauseDeadline = now - 1;
      return 0;
    }
    m_dwPauseDeadline = now + static_cast<uint32_t>(m_lAeParam[7]);
  } else if (m > motion) {
    const long divisor = m_lAeParam[0] > 0 ? m_lAeParam[0] : 1;
    if (bright > static_cast<long>((width / divisor) * (height / divisor) * 0.9)) {
      m_lPauseFramesLeft = 16;
      m_dwPauseDeadline = now - 1;
      return 0;
    }
    m_dwPauseDeadline = now + static_cast<uint32_t>(m_lAeParam[5]);
  }
  if (now > m_dwPauseDeadline) return 0;
  if (m_dwPauseDeadline - now > 5000) m_dwPauseDeadline = now;
  return 1;
}

int CExposureControllerQZ::DetectMovement(int reset, unsigned char* data, int width, int height, long divisor,
                                          long valueDivisor, long brightLevel, long* difference, long* count) {
  *count = 0;
  *difference = 0;
  const int f = static_cast<int>(width / m_dMovementReferenceWidth * divisor);
  if (f < 1 || valueDivisor < 1) return 0;
  if (m_bFirstMovement || width != m_iMovementWidth || height != m_iMovementHeight || !m_pMovementBuffer[0] ||
      !m_pMovementBuffer[1]) {
    m_pMovementBuffer[0].reset();
    m_pMovementBuffer[1].reset();
    const size_t blocks = static_cast<size_t>(height / f + 1) * static_cast<size_t>(width / f + 1);
    m_pMovementBuffer[0].reset(new (std::nothrow) int[blocks]());
    m_pMovementBuffer[1].reset(new (std::nothrow) int[blocks]());
    if (!m_pMovementBuffer[0] || !m_pMovementBuffer[1]) {
      m_pMovementBuffer[0].reset();
      m_pMovementBuffer[1].reset();
      return 0;
    }
    m_iMovementWidth = width;
    m_iMovementHeight = height;
    m_bFirstMovement = 0;
    reset = 1;
  }
  m_iMovementCurrent ^= 1;
  int* current = m_pMovementBuffer[m_iMovementCurrent].get();
  const int* previous = m_pMovementBuffer[m_iMovementCurrent ^ 1].get();
  size_t block = 0;
  long sum = 0;
  for (int y = 0; y < height; y += f) {
    for (int x = 0; x < width; x += f, ++block) {
      // The last block of a row may run past the frame's edge: only pixels inside count.
      const int n = std::min(f, width - x);
      long total = 0;
      if (m_iPixelStep == 2) {
        const unsigned char* row = data + static_cast<size_t>(y) * width * 2;
        for (int k = 0; k < n && static_cast<long>(x) * 2 + 4L * k + 1 < static_cast<long>(width) * 2; ++k)
          total += row[static_cast<size_t>(x) * 2 + 4 * static_cast<size_t>(k) + 1];
      } else {
        const unsigned char* p = data + (static_cast<size_t>(y) * width + x) * 4;
        for (int k = 0; k < n; ++k, p += 4)
          total += static_cast<int>(p[2] * 0.333 + p[1] * 0.333 + p[0] * 0.333);
      }
      const long value = total / f;
      if (value > brightLevel) ++*count;
      current[block] = static_cast<int>(value / valueDivisor);
      sum += previous[block] - current[block];
    }
  }
  *difference = reset ? 0 : sum;
  return 1;
}
