// CCameraQZSim: the exposure, balance, focus, image-processing, live-view and
// still-capture operations, their validity checks and the frame copies.
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "simulated/cameraqzsim.h"
#include "simulated/simframecopy.h"
#include "simulated/simtrace.h"

namespace {

#define SIM(op) "CCameraQZSim::" op
#define LINK_CALL(expr) (link_ ? link_->expr : kCAM_API_INTERNAL_ERROR)

void liveExpiry(uint32_t, void*) {}

bool inSet(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}

bool colourFormat(int32_t code) { return inSet(code, {0, 6, 7, 9, 10, 11}); }
bool monoFormat(int32_t code) { return inSet(code, {1, 5, 8, 12, 13, 14, 15}); }

// 1 when the aspect ratio changes (the regions then start anew).
int32_t resetFlag(int32_t oldWidth, int32_t oldHeight, int32_t width, int32_t height) {
  if (oldHeight == 0 || height == 0) return 1;
  const double a = static_cast<double>(oldWidth) / oldHeight;
  const double b = static_cast<double>(width) / height;
  return std::fabs(a - b) >= std::numeric_limits<double>::epsilon() ? 1 : 0;
}

}  // namespace

// A link refusal: its code becomes the last error.
#define LINK_FAIL(source, r, word)                                   \
  do {                                                               \
    SetError(r, kCAM_DETAIL_NONE);                                   \
    SIM_TRACE(source, "%s End(Error:%s).\n", source, word);          \
    return 0;                                                        \
  } while (0)

#define END_OK(source) return EndOk(source)

// Queries that answer a stored value.
#define GET_STORED(op, rule, id, type, value)                               \
  int CCameraQZSim::op(int bSynchronized, type* out) {                      \
    if (!Admit(SIM(#op), bSynchronized, Sync::rule, id)) return 0;          \
    if (out == nullptr) return FailNull(SIM(#op));                          \
    *out = static_cast<type>(value);                                        \
    END_OK(SIM(#op));                                                       \
  }

// ---- Validity checks (the base rules) --------------------------------------------

int CCameraQZSim::IsValidExpAdjustment(int32_t v) { return v >= -6 && v <= 6; }
int CCameraQZSim::IsValidAeRegion(const tagCAM_RECTANGLE_EX*) { return 1; }
int CCameraQZSim::IsValidExpMode(int32_t m) { return m == 0 || m == 1; }
int CCameraQZSim::IsValidShutterSpeed(const tagCAM_RATIONAL* s) {
  if (s == nullptr || s->denominator == 0) return 0;
  const uint64_t us = static_cast<uint64_t>(static_cast<uint32_t>(s->numerator)) * 1000000u /
                      static_cast<uint32_t>(s->denominator);
  return us >= 13 && us <= 15000000;
}
int CCameraQZSim::IsValidIso(int32_t iso) { return inSet(iso, {100, 200, 400}); }
int CCameraQZSim::IsValidFcsRegion(const tagCAM_RECTANGLE_EX*) { return 1; }
int CCameraQZSim::IsValidWbMode(int32_t m) { return m >= 0 && m <= 2; }
int CCameraQZSim::IsValidWbRegion(const tagCAM_RECTANGLE_EX*) { return 1; }
int CCameraQZSim::IsValidWbRGBGain(double r, double g, double b) {
  for (double gain : {r, g, b}) {
    if (!std::isfinite(gain)) return 0;
    const double hundredths = std::trunc(gain * 100.0);
    if (hundredths < 10.0 || hundredths > 800.0) return 0;
  }
  return 1;
}
int CCameraQZSim::IsValidSharpness(int32_t v) { return v >= 0 && v <= 3; }
int CCameraQZSim::IsValidColorMode(int32_t v) { return v == 0 || v == 1; }
int CCameraQZSim::IsValidContrastMode(int32_t v) { return v >= 0 && v <= 2; }
int CCameraQZSim::IsValidNoiseReduction(int32_t v) { return v == 0 || v == 1; }
int CCameraQZSim::IsValidColorSpace(int32_t v) { return v == 0 || v == 1; }
int CCameraQZSim::IsValidLvImageSize(int32_t, int32_t, int32_t) { return 0; }
int CCameraQZSim::IsValidLvBytesAChannel(int32_t n) { return n == 1 || n == 2; }
int CCameraQZSim::IsValidLvShiftBits(int32_t n) { return n >= 0 && n <= 6; }
int CCameraQZSim::IsValidLvCCDImageType(int32_t t) { return t == 0 || t == 1; }
int CCameraQZSim::IsValidSiaImageSize(int32_t, int32_t, int32_t, int32_t) { return 0; }
int CCameraQZSim::IsValidSiaBytesAChannel(int32_t n) { return n == 1 || n == 2; }
int CCameraQZSim::IsValidSiaShiftBits(int32_t n) { return n >= 0 && n <= 6; }
int CCameraQZSim::IsValidSiaCCDImageType(int32_t t) { return t == 0 || t == 1; }

// ---- Exposure ------------------------------------------------------------------

int CCameraQZSim::SetEXPAdjustment(int bSynchronized, int32_t value) {
  SIM_TRACE(SIM("SetEXPAdjustment"), "CCameraQZSim::SetEXPAdjustment Start(Coef:%d).\n", value);
  if (!Admit(SIM("SetEXPAdjustment"), bSynchronized, Sync::MustBe1, 22, kOwnStartLine)) return 0;
  if (IsValidExpAdjustment(value) != 1)
    return Fail(SIM("SetEXPAdjustment"), kCAM_AE_INVALID_ADJUSTMENT_PARAM, "kCAM_AE_INVALID_ADJUSTMENT_PARAM");
  if (const tagCAM_ERROR r = LINK_CALL(SetAeAdjustmentEx(value))) LINK_FAIL(SIM("SetEXPAdjustment"), r, "SetAeAdjustmentEx");
  aeAdjustment_ = value;
  END_OK(SIM("SetEXPAdjustment"));
}

GET_STORED(GetEXPAdjustment, MustBe1, 23, int32_t, aeAdjustment_)

int CCameraQZSim::SetRegionOfKind(const char* source, const tagCAM_RECTANGLE_EX* region, int kind,
                                  tagCAM_ERROR refused, const char* refusedName, std::source_location where) {
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (!roi_ || roi_->SetRegion(&wanted, kind) != 1) return Fail(source, refused, refusedName, where);
  tagCAM_RECTANGLE_EX device{};
  roi_->GetRawRegion(&device, kind);
  tagCAM_ERROR r = kCAM_API_INTERNAL_ERROR;
  const char* word = "";
  switch (kind) {
    case CROIControllerQZ2::kAe: r = LINK_CALL(SetAeRegionEx(&device)); word = "SetAeRegionEx"; break;
    case CROIControllerQZ2::kWb: r = LINK_CALL(SetWbRegion(&device)); word = "SetWbRegionEx"; break;
    case CROIControllerQZ2::kFcs: r = LINK_CALL(SetFcsRegion(&device)); word = "SetFcsRegionEx"; break;
    default: break;
  }
  if (r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE_AT(where, source, "%s End(Error:%s).\n", source, word);
    return 0;
  }
  return EndOk(source, where);
}

int CCameraQZSim::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!Admit(SIM("SetEXPAeRegion"), bSynchronized, Sync::MustBe1, 30)) return 0;
  if (IsValidAeRegion(region) != 1) return Fail(SIM("SetEXPAeRegion"), kCAM_AE_INVALID_REGION, "kCAM_AE_INVALID_REGION");
  return SetRegionOfKind(SIM("SetEXPAeRegion"), region, CROIControllerQZ2::kAe, kCAM_ROI_INVALID_AE_REGION,
                         "kCAM_ROI_INVALID_AE_REGION");
}

#define GET_REGION_OP(op, rule, id, kind)                                   \
  int CCameraQZSim::op(int bSynchronized, tagCAM_RECTANGLE_EX* out) {       \
    if (!Admit(SIM(#op), bSynchronized, Sync::rule, id)) return 0;          \
    if (out == nullptr) return FailNull(SIM(#op));                          \
    if (!roi_) return Fail(SIM(#op), kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR"); \
    roi_->GetRegion(out, kind);                                             \
    END_OK(SIM(#op));                                                       \
  }

GET_REGION_OP(GetEXPAeRegion, MustBe1, 31, CROIControllerQZ2::kAe)

int CCameraQZSim::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  if (!Admit(SIM("SetEXPMode"), bSynchronized, Sync::MustBe1, 32)) return 0;
  if (IsValidExpMode(mode) != 1) return Fail(SIM("SetEXPMode"), kCAM_EXP_INVALID_MODE, "kCAM_EXP_INVALID_MODE");
  if (aeLock_ == 0)
    return Fail(SIM("SetEXPMode"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpModeEx(mode))) LINK_FAIL(SIM("SetEXPMode"), r, "SetExpModeEx");
  expMode_ = mode;
  END_OK(SIM("SetEXPMode"));
}

GET_STORED(GetEXPMode, MustBe1, 33, tagCAM_EXP_MODE, expMode_)

int CCameraQZSim::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  if (!Admit(SIM("SetEXPAeLock"), bSynchronized, Sync::MustBe1, 35)) return 0;
  if (state != 0 && state != 1)
    return Fail(SIM("SetEXPAeLock"), kCAM_AE_INVALID_LOCK_STATE, "kCAM_AE_INVALID_LOCK_STATE");
  if (expMode_ == 0)
    return Fail(SIM("SetEXPAeLock"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  aeLock_ = state;
  END_OK(SIM("SetEXPAeLock"));
}

// Queries that answer only in an automatic (or only in the manual) exposure mode.
#define GET_IN_MODE(op, id, type, value, automatic)                                  \
  int CCameraQZSim::op(int bSynchronized, type* out) {                               \
    if (!Admit(SIM(#op), bSynchronized, Sync::MustBe1, id)) return 0;                \
    if (out == nullptr) return FailNull(SIM(#op));                                   \
    if ((expMode_ != 0) != (automatic))                                              \
      return Fail(SIM(#op), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE"); \
    *out = value;                                                                    \
    END_OK(SIM(#op));                                                                \
  }

GET_IN_MODE(GetEXPAeLock, 36, tagCAM_AE_LOCK_STATE, static_cast<tagCAM_AE_LOCK_STATE>(aeLock_), true)
GET_IN_MODE(GetEXPExposedStatus, 45, tagCAM_AE_STATUS, static_cast<tagCAM_AE_STATUS>(exposedStatus_), true)
GET_IN_MODE(GetEXPManualShutterSpeed, 40, tagCAM_RATIONAL, manualShutter_, false)

int CCameraQZSim::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  constexpr const char* src = SIM("SetEXPAeShutterSpeed");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 37)) return 0;
  if (speed == nullptr || speed->denominator == 0) return FailNull(src);
  if (expMode_ == 0) return Fail(src, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (IsValidShutterSpeed(speed) != 1)
    return Fail(src, kCAM_EXP_INVALID_SHUTTER_SPEED, "kCAM_EXP_INVALID_SHUTTER_SPEED");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpShutterSpeed(speed))) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::SetEXPAeShutterSpeed End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  END_OK(src);
}

int CCameraQZSim::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  constexpr const char* src = SIM("GetEXPAeShutterSpeed");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 38)) return 0;
  if (speed == nullptr) return FailNull(src);
  if (expMode_ == 0) return Fail(src, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  tagCAM_RATIONAL held{0, 0};
  if (const tagCAM_ERROR r = LINK_CALL(GetExpShutterSpeed(&held))) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::GetEXPAeShutterSpeed End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  *speed = held;
  END_OK(src);
}

int CCameraQZSim::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  constexpr const char* src = SIM("SetEXPManualShutterSpeed");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 39)) return 0;
  if (speed == nullptr || speed->denominator == 0) return FailNull(src);
  if (expMode_ != 0) return Fail(src, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (IsValidShutterSpeed(speed) != 1)
    return Fail(src, kCAM_EXP_INVALID_SHUTTER_SPEED, "kCAM_EXP_INVALID_SHUTTER_SPEED");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpShutterSpeed(speed))) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::SetEXPManualShutterSpeed End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  manualShutter_ = *speed;
  END_OK(src);
}

int CCameraQZSim::SetEXPIso(int bSynchronized, int32_t iso) {
  if (!Admit(SIM("SetEXPIso"), bSynchronized, Sync::MustBe1, 41)) return 0;
  if (IsValidIso(iso) != 1) return Fail(SIM("SetEXPIso"), kCAM_EXP_INVALID_ISO, "kCAM_EXP_INVALID_ISO");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpIso(iso))) LINK_FAIL(SIM("SetEXPIso"), r, "SetExpGain");
  iso_ = iso;
  END_OK(SIM("SetEXPIso"));
}

GET_STORED(GetEXPIso, MustBe1, 42, int32_t, iso_)

int CCameraQZSim::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  if (!Admit(SIM("SetEXPGainedExposureMode"), bSynchronized, Sync::MustBe1, 46)) return 0;
  if (mode != 0 && mode != 1)
    return Fail(SIM("SetEXPGainedExposureMode"), kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE,
                "kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpGainedExposureModeEx(mode)))
    LINK_FAIL(SIM("SetEXPGainedExposureMode"), r, "SetExpGainedExposureModeEx");
  gainedExpMode_ = mode;
  END_OK(SIM("SetEXPGainedExposureMode"));
}

GET_STORED(GetEXPGainedExposureMode, MustBe1, 47, tagCAM_EXP_GAINED_EXPOSURE_MODE, gainedExpMode_)

int CCameraQZSim::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  if (!Admit(SIM("SetEXPRealExposureLimit"), bSynchronized, Sync::MustBe1, 48)) return 0;
  if (limit == nullptr || limit->denominator == 0)
    return Fail(SIM("SetEXPRealExposureLimit"), kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT,
                "kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT");
  if (const tagCAM_ERROR r = LINK_CALL(SetExpRealExposureLimitEx(limit)))
    LINK_FAIL(SIM("SetEXPRealExposureLimit"), r, "SetExpRealExposureLimitEx");
  realExposureLimit_ = *limit;
  END_OK(SIM("SetEXPRealExposureLimit"));
}

GET_STORED(GetEXPRealExposureLimit, MustBe1, 49, tagCAM_RATIONAL, realExposureLimit_)

// ---- Focus indicator and white balance --------------------------------------------

int CCameraQZSim::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  if (!Admit(SIM("GetFCSIndicatorValue"), bSynchronized, Sync::MustBe1, 74)) return 0;
  if (!value || !peak || !rawValue || !rawPeak) return FailNull(SIM("GetFCSIndicatorValue"));
  auto scaled = [](uint32_t w) {
    const uint64_t v = static_cast<uint64_t>(w) * 255u / 4294967295u;
    return static_cast<int32_t>(v < 255 ? v : 255);
  };
  *value = fcsWord1_;
  *peak = fcsWord2_;
  *rawValue = scaled(fcsWord3_);
  *rawPeak = scaled(fcsWord4_);
  END_OK(SIM("GetFCSIndicatorValue"));
}

int CCameraQZSim::GetFCSIndicator32Value(int bSynchronized, int32_t* value, int32_t* peak, uint32_t* rawValue,
                                         uint32_t* rawPeak) {
  if (!Admit(SIM("GetFCSIndicator32Value"), bSynchronized, Sync::MustBe1, 74)) return 0;
  if (!value || !peak || !rawValue || !rawPeak) return FailNull(SIM("GetFCSIndicator32Value"));
  *value = fcsWord1_;
  *peak = fcsWord2_;
  *rawValue = fcsWord3_;
  *rawPeak = fcsWord4_;
  END_OK(SIM("GetFCSIndicator32Value"));
}

int CCameraQZSim::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!Admit(SIM("SetFCSRegion"), bSynchronized, Sync::MustBe1, 75)) return 0;
  if (IsValidFcsRegion(region) != 1) return Fail(SIM("SetFCSRegion"), kCAM_FCS_INVALID_REGION, "kCAM_FCS_INVALID_REGION");
  return SetRegionOfKind(SIM("SetFCSRegion"), region, CROIControllerQZ2::kFcs, kCAM_ROI_INVALID_FOCUS_REGION,
                         "kCAM_ROI_INVALID_FOCUS_REGION");
}

GET_REGION_OP(GetFCSRegion, MustBe1, 76, CROIControllerQZ2::kFcs)

int CCameraQZSim::ResetFCS(int bSynchronized) {
  if (!Admit(SIM("ResetFCS"), bSynchronized, Sync::MustBe1, 77)) return 0;
  fcsWord1_ = fcsWord2_ = 0;
  fcsWord3_ = fcsWord4_ = 0;
  END_OK(SIM("ResetFCS"));
}

int CCameraQZSim::StartFCS(int bSynchronized) {
  if (!Admit(SIM("StartFCS"), bSynchronized, Sync::MustBe1, 78)) return 0;
  fcsWord1_ = fcsWord2_ = 0;
  fcsWord3_ = fcsWord4_ = 0;
  if (const tagCAM_ERROR r = LINK_CALL(FcsStart())) LINK_FAIL(SIM("StartFCS"), r, "FcsStartEx");
  fcsRunning_ = 1;
  END_OK(SIM("StartFCS"));
}

int CCameraQZSim::StopFCS(int bSynchronized) {
  if (!Admit(SIM("StopFCS"), bSynchronized, Sync::MustBe1, 79)) return 0;
  fcsRunning_ = 0;
  if (const tagCAM_ERROR r = LINK_CALL(FcsStop())) LINK_FAIL(SIM("StopFCS"), r, "FcsStopEx");
  END_OK(SIM("StopFCS"));
}

int CCameraQZSim::CalibrateWBBalance(int bSynchronized) {
  if (!Admit(SIM("CalibrateWBBalance"), bSynchronized, Sync::Any, 60)) return 0;
  int32_t mode = 0;
  if (const tagCAM_ERROR r = LINK_CALL(GetWbMode(&mode))) LINK_FAIL(SIM("CalibrateWBBalance"), r, "GetWbModeEx");
  // A simulated camera has no white-balance calibration.
  return Fail(SIM("CalibrateWBBalance"), kCAM_WB_CALIBRATE_ERROR, "kCAM_WB_CALIBRATE_ERROR");
}

int CCameraQZSim::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  if (!Admit(SIM("SetWBMode"), bSynchronized, Sync::MustBe1, 61)) return 0;
  if (IsValidWbMode(mode) != 1) return Fail(SIM("SetWBMode"), kCAM_WB_INVALID_MODE, "kCAM_WB_INVALID_MODE");
  if (const tagCAM_ERROR r = LINK_CALL(SetWbMode(mode))) LINK_FAIL(SIM("SetWBMode"), r, "SetWbModeEx");
  wbMode_ = mode;
  END_OK(SIM("SetWBMode"));
}

GET_STORED(GetWBMode, MustBe1, 62, tagCAM_WB_MODE, wbMode_)

int CCameraQZSim::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(SIM("SetWBRegion"), bSynchronized, Sync::MustBe1, 63)) return 0;
  if (IsValidWbRegion(region) != 1) return Fail(SIM("SetWBRegion"), kCAM_WB_INVALID_REGION, "kCAM_WB_INVALID_REGION");
  return SetRegionOfKind(SIM("SetWBRegion"), region, CROIControllerQZ2::kWb, kCAM_WB_INVALID_REGION,
                         "kCAM_WB_INVALID_REGION");
}

GET_REGION_OP(GetWBRegion, MustBe1, 64, CROIControllerQZ2::kWb)

int CCameraQZSim::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  if (!Admit(SIM("SetWBRGBGain"), bSynchronized, Sync::MustBe1, 65)) return 0;
  if (IsValidWbRGBGain(red, green, blue) != 1)
    return Fail(SIM("SetWBRGBGain"), kCAM_WB_INVALID_GAIN, "kCAM_WB_INVALID_GAIN");
  if (const tagCAM_ERROR r = LINK_CALL(SetWbRGBGain(red, green, blue))) LINK_FAIL(SIM("SetWBRGBGain"), r, "SetWbRGBGainEx");
  wbGainR_ = red;
  wbGainG_ = green;
  wbGainB_ = blue;
  END_OK(SIM("SetWBRGBGain"));
}

int CCameraQZSim::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  if (!Admit(SIM("GetWBRGBGain"), bSynchronized, Sync::MustBe1, 66)) return 0;
  if (!red || !green || !blue) return FailNull(SIM("GetWBRGBGain"));
  *red = wbGainR_;
  *green = wbGainG_;
  *blue = wbGainB_;
  END_OK(SIM("GetWBRGBGain"));
}

// ---- Image processing ---------------------------------------------------------------

int CCameraQZSim::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  if (!Admit(SIM("SetIPOrientation"), bSynchronized, Sync::MustBe1, 80)) return 0;
  if (orientation < 0 || orientation > 3)
    return Fail(SIM("SetIPOrientation"), kCAM_IP_INVALID_ORIENTATION, "kCAM_IP_INVALID_ORIENTATION");
  LINK_CALL(PauseLvMovie(1));
  if (roi_) roi_->SetOrientation(orientation);
  orientation_ = orientation;
  LINK_CALL(PauseLvMovie(0));
  END_OK(SIM("SetIPOrientation"));
}

int CCameraQZSim::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t* angle) {
  if (!Admit(SIM("GetIPOrientation"), bSynchronized, Sync::MustBe1, 81)) return 0;
  if (orientation == nullptr) return FailNull(SIM("GetIPOrientation"));
  int value = orientation_;
  if (roi_) roi_->GetOrientation(&value);
  *orientation = static_cast<tagCAM_IP_ORIENTATION>(value);
  if (angle != nullptr) *angle = 0;
  END_OK(SIM("GetIPOrientation"));
}

int CCameraQZSim::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  if (!Admit(SIM("SetIPSharpness"), bSynchronized, Sync::MustBe1, 82)) return 0;
  if (IsValidSharpness(sharpness) != 1)
    return Fail(SIM("SetIPSharpness"), kCAM_IP_INVALID_SHARPNESS, "kCAM_IP_INVALID_SHARPNESS");
  if (const tagCAM_ERROR r = LINK_CALL(SetIpSharpnessMode(sharpness))) LINK_FAIL(SIM("SetIPSharpness"), r, "SetIpSharpness");
  sharpness_ = sharpness;
  END_OK(SIM("SetIPSharpness"));
}

GET_STORED(GetIPSharpness, MustBe1, 83, tagCAM_IP_SHARPNESS, sharpness_)

int CCameraQZSim::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!Admit(SIM("SetIPColor"), bSynchronized, Sync::MustBe1, 84)) return 0;
  if (IsValidColorMode(mode) != 1) return Fail(SIM("SetIPColor"), kCAM_IP_INVALID_COLOR_MODE, "kCAM_IP_INVALID_COLOR_MODE");
  LINK_CALL(PauseLvMovie(1));
  const tagCAM_ERROR r = LINK_CALL(SetIpColor(mode));
  LINK_CALL(PauseLvMovie(0));
  if (r != kCAM_NO_ERROR) LINK_FAIL(SIM("SetIPColor"), r, "SetIpColorEx");
  colorMode_ = mode;
  END_OK(SIM("SetIPColor"));
}

GET_STORED(GetIPColor, MustBe1, 85, tagCAM_IP_COLOR_MODE, colorMode_)

int CCameraQZSim::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (!Admit(SIM("SetIPContrastMode"), bSynchronized, Sync::MustBe1, 86)) return 0;
  if (IsValidContrastMode(mode) != 1)
    return Fail(SIM("SetIPContrastMode"), kCAM_IP_INVALID_CONTRAST_MODE, "kCAM_IP_INVALID_CONTRAST_MODE");
  if (const tagCAM_ERROR r = LINK_CALL(SetIpContrastMode(mode))) LINK_FAIL(SIM("SetIPContrastMode"), r, "SetIpContrast");
  contrastMode_ = mode;
  END_OK(SIM("SetIPContrastMode"));
}

GET_STORED(GetIPContrastMode, MustBe1, 87, tagCAM_IP_CONTRAST_MODE, contrastMode_)

int CCameraQZSim::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  SIM_TRACE(SIM("SetIPColorSpace"), "CCameraQZSim::SetIPColorSpace Start(Mode:%d).\n", static_cast<int>(mode));
  if (!Admit(SIM("SetIPColorSpace"), bSynchronized, Sync::MustBe1, 88, kOwnStartLine)) return 0;
  if (IsValidColorSpace(mode) != 1)
    return Fail(SIM("SetIPColorSpace"), kCAM_IP_INVALID_COLOR_SPACE_MODE, "kCAM_IP_INVALID_COLOR_SPACE_MODE");
  if (const tagCAM_ERROR r = LINK_CALL(SetIpColorSpace(mode))) {
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE(SIM("SetIPColorSpace"), "CCameraQZSim::SetIPColorSpace End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  colorSpace_ = mode;
  END_OK(SIM("SetIPColorSpace"));
}

GET_STORED(GetIPColorSpace, MustBe1, 89, tagCAM_IP_COLOR_SPACE_MODE, colorSpace_)

// ---- Live view ---------------------------------------------------------------------

int CCameraQZSim::PausedLiveChange(const char* source, const char* pauseOnText, const char* pauseOffText,
                                   const std::function<int()>& change, std::source_location where) {
  if (const tagCAM_ERROR r = LINK_CALL(PauseLvMovie(1))) {
    SetError(r, kCAM_DETAIL_NONE);
    LINK_CALL(PauseLvMovie(0));
    SIM_TRACE_AT(where, source, "%s End(Error:%s).\n", source, pauseOnText);
    return 0;
  }
  if (change() != 1) {
    LINK_CALL(PauseLvMovie(0));
    return 0;
  }
  if (const tagCAM_ERROR r = LINK_CALL(PauseLvMovie(0))) {
    // The new value stays: the change itself went through.
    SetError(r, kCAM_DETAIL_NONE);
    SIM_TRACE_AT(where, source, "%s End(Error:%s).\n", source, pauseOffText);
    return 0;
  }
  return EndOk(source, where);
}

#define PAUSE_ON "InstructCamera( ID_QZSIM_SDKCMD_LV_PAUSE_ON )"
#define PAUSE_OFF "InstructCamera( ID_QZSIM_SDKCMD_LV_PAUSE_OFF )"

int CCameraQZSim::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  constexpr const char* src = SIM("SetLVImageSize");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 112)) return 0;
  if (IsValidLvImageSize(width, height, lvBinning_) != 1)
    return Fail(src, kCAM_LV_INVALID_IMAGE_SIZE, "kCAM_LV_INVALID_IMAGE_SIZE");
  const int32_t reset = resetFlag(lvWidth_, lvHeight_, width, height);
  return PausedLiveChange(src, PAUSE_ON, PAUSE_OFF, [&] {
    if (SetLvSizeCondition(width, height, lvBinning_, reset) != 1) {
      SetError(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
      SIM_TRACE(src, "CCameraQZSim::SetLVImageSize End(Error:SetLvSizeCondition(%dx%d,%d,%d)).\n", width, height,
                lvBinning_, reset);
      return 0;
    }
    lvWidth_ = width;
    lvHeight_ = height;
    return 1;
  });
}

int CCameraQZSim::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (!Admit(SIM("GetLVImageSize"), bSynchronized, Sync::MustBe1, 113)) return 0;
  if (!width || !height) return FailNull(SIM("GetLVImageSize"));
  *width = lvWidth_;
  *height = lvHeight_;
  END_OK(SIM("GetLVImageSize"));
}

int CCameraQZSim::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  constexpr const char* src = SIM("SetLVBinningMode");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 114)) return 0;
  if (IsValidLvImageSize(lvWidth_, lvHeight_, mode) != 1)
    return Fail(src, kCAM_LV_INVALID_BINNING_MODE, "kCAM_LV_INVALID_BINNING_MODE");
  return PausedLiveChange(src, PAUSE_ON, PAUSE_OFF, [&] {
    if (SetLvSizeCondition(lvWidth_, lvHeight_, mode, 0) != 1) {
      SetError(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
      SIM_TRACE(src, "CCameraQZSim::SetLVBinningMode End(Error:SetLvSizeCondition(%dx%d,%d)).\n", lvWidth_, lvHeight_,
                static_cast<int>(mode));
      return 0;
    }
    lvBinning_ = mode;
    return 1;
  });
}

GET_STORED(GetLVBinningMode, MustBe1, 115, tagCAM_LV_BINNING_MODE, lvBinning_)

int CCameraQZSim::SetLVShiftBitsFor16(int bSynchronized, int32_t bits) {
  if (!Admit(SIM("SetLVShiftBitsFor16"), bSynchronized, Sync::Not0, 124)) return 0;
  if (IsValidLvShiftBits(bits) != 1)
    return Fail(SIM("SetLVShiftBitsFor16"), kCAM_LV_INVALID_SHIFT_BITS_FOR_16, "kCAM_LV_INVALID_SHIFT_BITS_FOR_16");
  lvShift_ = bits;
  END_OK(SIM("SetLVShiftBitsFor16"));
}

GET_STORED(GetLVShiftBitsFor16, Not0, 125, int32_t, lvShift_)

int CCameraQZSim::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  constexpr const char* src = SIM("StartLVMovie");
  std::lock_guard lock(startLock_);
  if (!Admit(src, bSynchronized, Sync::MustBe0, 118)) return 0;
  if (buffer == nullptr) {
    SetError(kCAM_API_INVALID_PARAM, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::StartLVMovie End(Error:pbyMemory == NULL).\n");
    return 0;
  }
  if (SetLvSizeCondition(lvWidth_, lvHeight_, lvBinning_, 0) != 1) {
    SetError(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::StartLVMovie End(Error:SetLvSizeCondition).\n");
    return 0;
  }
  const int32_t previous = state_.load();
  if (StartTimer(timeout_.load(), liveExpiry, &liveTimer_) != 1) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::StartLVMovie End(Error:StartTimer).\n");
    return 0;
  }
  SetState(4);
  liveBuffer_ = buffer;
  frameRequest_ = 1;
  if (const tagCAM_ERROR r = LINK_CALL(StartLvMovie())) {
    StopTimer(liveTimer_.exchange(0));
    SetState(previous);
    SetError(kCAM_LV_MOVIE_ERROR, kCAM_DETAIL_NONE);
    SIM_TRACE(src, "CCameraQZSim::StartLVMovie End(Error:InstructCamera(ID_QZSIM_SDKCMD_LV_START) %d).\n",
              static_cast<int>(r));
    return 0;
  }
  END_OK(src);
}

int CCameraQZSim::StopLVMovie(int bSynchronized) {
  constexpr const char* src = SIM("StopLVMovie");
  std::unique_lock lock(startLock_);
  if (!Admit(src, bSynchronized, Sync::MustBe1, 119)) return 0;
  StopTimer(liveTimer_.exchange(0));
  SetState(3);
  if (LINK_CALL(StopLvMovie()) == kCAM_NO_ERROR && !OnFrameThread()) {
    // Let the frame in hand finish, its callback included, so that no frame
    // reaches the application after this returns. The start lock is released
    // first: that callback may itself start or stop live view. Frames that
    // begin after the idle state was set deliver nothing, so the wait ends
    // with the frame it found.
    lock.unlock();
    const uint64_t handled = framesHandled_.load();
    while (liveFrameInProgress_.load() == 1 && framesHandled_.load() == handled)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  END_OK(src);
}

int CCameraQZSim::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  constexpr const char* src = SIM("ContinueLVMovie");
  if (!Admit(src, bSynchronized, Sync::MustBe0, 120)) return 0;
  if (buffer == nullptr) return FailNull(src);
  if (StartTimer(timeout_.load(), liveExpiry, &liveTimer_) != 1) {
    SIM_TRACE(src, "CCameraQZSim::ContinueLVMovie Error( StartTimer ).\n");
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER, kCAM_DETAIL_NONE);
    return 0;
  }
  liveBuffer_ = buffer;
  frameRequest_ = 1;
  END_OK(src);
}

GET_STORED(GetLVMovieState, Not0, 121, tagCAM_LV_MOVIE_STATE, state_.load() == 4 ? 0 : 1)

int CCameraQZSim::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  constexpr const char* src = SIM("SetLVCCDImageType");
  if (!Admit(src, bSynchronized, Sync::Not0, 126)) return 0;
  if (IsValidLvCCDImageType(type) != 1) return Fail(src, kCAM_LV_INVALID_CCD_IMAGE_TYPE, "kCAM_LV_INVALID_CCD_IMAGE_TYPE");
  return PausedLiveChange(src, PAUSE_ON, PAUSE_OFF, [&] {
    if (const tagCAM_ERROR r = LINK_CALL(SetLvCCDImageType(type))) LINK_FAIL(src, r, "SetLvCCDImageTypeEx");
    lvCcdType_ = type;
    return 1;
  });
}

GET_STORED(GetLVCCDImageType, Not0, 127, tagCAM_LV_CCD_IMAGE_TYPE, lvCcdType_)

int CCameraQZSim::SetLVBytesAChannel(int bSynchronized, int32_t bytes) {
  constexpr const char* src = SIM("SetLVBytesAChannel");
  if (!Admit(src, bSynchronized, Sync::Not0, 122)) return 0;
  if (IsValidLvBytesAChannel(bytes) != 1)
    return Fail(src, kCAM_LV_INVALID_BYTES_A_CHANNEL, "kCAM_LV_INVALID_BYTES_A_CHANNEL");
  return PausedLiveChange(src, PAUSE_ON, PAUSE_OFF, [&] {
    if (const tagCAM_ERROR r = LINK_CALL(SetLvBytesAChannel(bytes))) LINK_FAIL(src, r, "SetLvBytesAChannelEx");
    lvBytes_ = bytes;
    return 1;
  });
}

GET_STORED(GetLVBytesAChannel, Not0, 123, int32_t, lvBytes_)

int CCameraQZSim::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  constexpr const char* src = SIM("SetLVROI");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 116)) return 0;
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (!roi_ || roi_->SetRegion(&wanted, CROIControllerQZ2::kLiveRoi) != 1)
    return Fail(src, kCAM_LV_INVALID_ROI_RECT, "kCAM_LV_INVALID_ROI_RECT");
  return PausedLiveChange(src, "PauseLvMovie( TRUE )", "PauseLvMovie( FALSE )", [&] {
    for (int kind = CROIControllerQZ2::kLiveRoi; kind <= CROIControllerQZ2::kFcs; ++kind) {
      tagCAM_RECTANGLE_EX device{};
      roi_->GetRawRegion(&device, kind);
      if (SetRegionToCamera(&device, kind) != 1) {
        SetError(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
        return 0;
      }
    }
    return 1;
  });
}

GET_REGION_OP(GetLVROI, MustBe1, 117, CROIControllerQZ2::kLiveRoi)

// ---- Still capture -----------------------------------------------------------------

int CCameraQZSim::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  constexpr const char* src = SIM("SetSIABytesAChannel");
  if (!Admit(src, bSynchronized, Sync::Not0, 145)) return 0;
  if (IsValidSiaBytesAChannel(bytes) != 1)
    return Fail(src, kCAM_SIA_INVALID_BYTES_A_CHANNEL, "kCAM_SIA_INVALID_BYTES_A_CHANNEL");
  if (const tagCAM_ERROR r = LINK_CALL(SetSiaBytesAChannel(bytes))) LINK_FAIL(src, r, "SetSiaBytesAChannelEx");
  siaBytes_ = bytes;
  END_OK(src);
}

GET_STORED(GetSIABytesAChannel, Not0, 146, int32_t, siaBytes_)

int CCameraQZSim::SetSIAShiftBitsFor16(int bSynchronized, int32_t bits) {
  if (!Admit(SIM("SetSIAShiftBitsFor16"), bSynchronized, Sync::Not0, 147)) return 0;
  if (IsValidSiaShiftBits(bits) != 1)
    return Fail(SIM("SetSIAShiftBitsFor16"), kCAM_SIA_INVALID_SHIFT_BITS_FOR_16, "kCAM_SIA_INVALID_SHIFT_BITS_FOR_16");
  siaShift_ = bits;
  END_OK(SIM("SetSIAShiftBitsFor16"));
}

GET_STORED(GetSIAShiftBitsFor16, Not0, 148, int32_t, siaShift_)

int CCameraQZSim::SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) {
  constexpr const char* src = SIM("SetSIAImageSize");
  if (!Admit(src, bSynchronized, Sync::Not0, 141)) return 0;
  if (IsValidSiaImageSize(width, height, siaBinning_, siaSizeMode_) != 1)
    return Fail(src, kCAM_SIA_INVALID_IMAGE_SIZE, "kCAM_SIA_INVALID_IMAGE_SIZE");
  if (SetSiaSizeCondition(width, height, siaBinning_, 0, resetFlag(siaWidth_, siaHeight_, width, height)) != 1) return 0;
  siaWidth_ = width;
  siaHeight_ = height;
  siaSizeMode_ = 0;
  END_OK(src);
}

int CCameraQZSim::GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (!Admit(SIM("GetSIAImageSize"), bSynchronized, Sync::Not0, 142)) return 0;
  if (!width || !height) return FailNull(SIM("GetSIAImageSize"));
  int w = siaWidth_, h = siaHeight_;
  if (roi_) roi_->GetSIASize(&w, &h);
  *width = w;
  *height = h;
  END_OK(SIM("GetSIAImageSize"));
}

int CCameraQZSim::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  constexpr const char* src = SIM("SetSIABinningMode");
  if (!Admit(src, bSynchronized, Sync::Not0, 143)) return 0;
  if (IsValidSiaImageSize(siaWidth_, siaHeight_, mode, siaSizeMode_) != 1)
    return Fail(src, kCAM_SIA_INVALID_BINNING_MODE, "kCAM_SIA_INVALID_BINNING_MODE");
  if (SetSiaSizeCondition(siaWidth_, siaHeight_, mode, siaSizeMode_, 0) != 1)
    return Fail(src, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  siaBinning_ = mode;
  END_OK(src);
}

GET_STORED(GetSIABinningMode, Not0, 144, tagCAM_SIA_BINNING_MODE, siaBinning_)

int CCameraQZSim::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* third,
                                         int32_t* fourth) {
  if (!Admit(SIM("GetSIACaptureImageSize"), bSynchronized, Sync::Not0, 155)) return 0;
  if (!width || !height) return FailNull(SIM("GetSIACaptureImageSize"));
  if (siaCcdType_ == 0 && roi_) {
    tagCAM_RECTANGLE_EX device{};
    roi_->GetRawRegion(&device, CROIControllerQZ2::kStillRoi);
    *width = device.right - device.left + 1;
    *height = device.bottom - device.top + 1;
  }
  if (third) *third = 0;
  if (fourth) *fourth = 0;
  END_OK(SIM("GetSIACaptureImageSize"));
}

int CCameraQZSim::CaptureSIA(int bSynchronized, void* buffer) {
  constexpr const char* src = SIM("CaptureSIA");
  std::lock_guard lock(startLock_);
  if (!Admit(src, bSynchronized, Sync::Not1, 157)) return 0;
  if (buffer == nullptr) return FailNull(src);
  const int32_t previous = state_.load();
  SetState(6);
  stopRequest_ = 0;
  // A stop asked from inside a frame callback did not wait for its end.
  if (captureFinished_) captureFinished_->reset();
  stillBuffer_ = buffer;
  if (const tagCAM_ERROR r = LINK_CALL(CaptureSia())) {
    StopTimer(stillTimer_.exchange(0));
    SetError(kCAM_SIA_CAPTURE_ERROR, kCAM_DETAIL_NONE);
    SetState(previous);
    SIM_TRACE(src, "CCameraQZSim::CaptureSIA End(Error:InstructCamera(ID_QZSIM_SDKCMD_SGL_START) %d ).\n",
              static_cast<int>(r));
    return 0;
  }
  END_OK(src);
}

int CCameraQZSim::StopSIA(int bSynchronized) {
  constexpr const char* src = SIM("StopSIA");
  if (!Admit(src, bSynchronized, Sync::Not0, -1)) return 0;
  {
    std::lock_guard lock(frameLock_);
    if (CheckFuncEnable(158, state_.load()) != 1) return 0;
    stopRequest_ = 1;
    LINK_CALL(StopSia());
  }
  // The frame thread ends the capture once its callback returns; it cannot
  // wait for itself.
  if (OnFrameThread()) END_OK(src);
  // The simulator ends every stopped capture with the still or a cancel; a
  // simulator that does neither is not waited for without end.
  bool ended = captureFinished_ && captureFinished_->wait(std::chrono::seconds(30));
  if (!ended) {
    // Given up: the capture's end, whenever it comes, reaches the callback as
    // usual instead of an event nobody waits for.
    std::lock_guard lock(frameLock_);
    ended = captureFinished_ && captureFinished_->wait(std::chrono::milliseconds(0));
    if (!ended) stopRequest_ = 0;
  }
  if (captureFinished_) captureFinished_->reset();
  if (!ended) return Fail(src, kCAM_SIA_CAPTURE_TIMEOUT, "kCAM_SIA_CAPTURE_TIMEOUT");
  END_OK(src);
}

int CCameraQZSim::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  constexpr const char* src = SIM("SetSIACCDImageType");
  if (!Admit(src, bSynchronized, Sync::Not0, 160)) return 0;
  if (IsValidSiaCCDImageType(type) != 1)
    return Fail(src, kCAM_SIA_INVALID_CCD_IMAGE_TYPE, "kCAM_SIA_INVALID_CCD_IMAGE_TYPE");
  if (const tagCAM_ERROR r = LINK_CALL(SetSiaCCDImageType(type))) LINK_FAIL(src, r, "SetSiaCCDImageTypeEx");
  siaCcdType_ = type;
  END_OK(src);
}

GET_STORED(GetSIACCDImageType, Not0, 161, tagCAM_SIA_CCD_IMAGE_TYPE, siaCcdType_)

int CCameraQZSim::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  if (!Admit(SIM("GetSIAImageInformation"), bSynchronized, Sync::MustBe1, 156)) return 0;
  if (info == nullptr) return FailNull(SIM("GetSIAImageInformation"));
  std::lock_guard lock(frameLock_);
  std::memcpy(info, lastStillInfo_.data(), kSiaInfoBytes);
  END_OK(SIM("GetSIAImageInformation"));
}

int CCameraQZSim::SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  constexpr const char* src = SIM("SetSIAROI");
  if (!Admit(src, bSynchronized, Sync::MustBe1, 149)) return 0;
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (!roi_ || roi_->SetRegion(&wanted, CROIControllerQZ2::kStillRoi) != 1)
    return Fail(src, kCAM_SIA_INVALID_ROI_RECT, "kCAM_SIA_INVALID_ROI_RECT");
  tagCAM_RECTANGLE_EX device{};
  roi_->GetRawRegion(&device, CROIControllerQZ2::kStillRoi);
  SetRegionToCamera(&device, CROIControllerQZ2::kStillRoi);
  END_OK(src);
}

GET_REGION_OP(GetSIAROI, MustBe1, 150, CROIControllerQZ2::kStillRoi)

int CCameraQZSim::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height,
                                         tagCAM_SIA_SHIFT_MODE mode) {
  constexpr const char* src = SIM("SetSIAImageSizeAndMode");
  if (!Admit(src, bSynchronized, Sync::Not0, 141)) return 0;
  if (IsValidSiaImageSize(width, height, siaBinning_, mode) != 1)
    return Fail(src, kCAM_SIA_INVALID_IMAGE_SIZE, "kCAM_SIA_INVALID_IMAGE_SIZE");
  if (SetSiaSizeCondition(width, height, siaBinning_, mode, resetFlag(siaWidth_, siaHeight_, width, height)) != 1)
    return 0;
  siaWidth_ = width;
  siaHeight_ = height;
  siaSizeMode_ = mode;
  END_OK(src);
}

int CCameraQZSim::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                         tagCAM_SIA_SHIFT_MODE* mode) {
  if (!Admit(SIM("GetSIAImageSizeAndMode"), bSynchronized, Sync::MustBe1, 142)) return 0;
  if (!width || !height || !mode) return FailNull(SIM("GetSIAImageSizeAndMode"));
  int w = siaWidth_, h = siaHeight_;
  if (roi_) roi_->GetSIASize(&w, &h);
  *width = w;
  *height = h;
  *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(siaSizeMode_);
  END_OK(SIM("GetSIAImageSizeAndMode"));
}

// ---- Frame copies --------------------------------------------------------------------

int CCameraQZSim::CopyLvImage(const qzsim::FrameRecord* frame) {
  uint8_t* dst = liveBuffer_.load();
  if (dst == nullptr || frame == nullptr || frame->pixels == nullptr) return 0;
  const bool colour = colourFormat(frame->formatCode), mono = monoFormat(frame->formatCode);
  if (!colour && !mono) return 0;
  const int32_t w = frame->width, h = frame->height;
  if (frame->liveRaw == 1) {
    simcopy::CopyImageMono16(dst, frame->pixels, w, h, orientation_, 0);
    return 1;
  }
  if (frame->liveRaw != 0) return 0;
  if (frame->bytesPerChannel == 1) {
    if (colour)
      simcopy::CopyImageColor8(dst, frame->pixels, w, h, 4, orientation_);
    else
      simcopy::CopyImageMono8ToColor(dst, frame->pixels, w, h, 4, orientation_);
    return 1;
  }
  if (frame->bytesPerChannel == 2) {
    if (colour)
      simcopy::CopyImageColor16(dst, frame->pixels, w, h, orientation_, lvShift_);
    else
      simcopy::CopyImageMono16(dst, frame->pixels, w, h, orientation_, lvShift_);
    return 1;
  }
  return 0;
}

int CCameraQZSim::CopySiaImage(const qzsim::FrameRecord* frame) {
  auto* dst = static_cast<uint8_t*>(stillBuffer_.load());
  if (dst == nullptr || frame == nullptr || frame->pixels == nullptr) return 0;
  const bool colour = colourFormat(frame->formatCode), mono = monoFormat(frame->formatCode);
  if (!colour && !mono) return 0;
  const int32_t w = frame->width, h = frame->height;
  if (frame->stillRaw == 1 || frame->stillRaw == 9) {
    simcopy::CopyImageMono16(dst, frame->pixels, w, h, orientation_, 0);
    return 1;
  }
  if (frame->stillRaw != 0) return 0;
  if (frame->bytesPerChannel == 1) {
    if (colour)
      simcopy::CopyImageColor8(dst, frame->pixels, w, h, 3, orientation_);
    else
      simcopy::CopyImageMono8ToColor(dst, frame->pixels, w, h, 3, orientation_);
    return 1;
  }
  if (frame->bytesPerChannel == 2) {
    if (colour)
      simcopy::CopyImageColor16(dst, frame->pixels, w, h, orientation_, siaShift_);
    else
      simcopy::CopyImageMono16ToColor(dst, frame->pixels, w, h, orientation_, siaShift_);
    return 1;
  }
  return 0;
}
