// CCameraQZ430: exposure and auto exposure, with the conversion of regions
// between the application's live-frame coordinates and the wrapper's that the
// exposure, white-balance and focus regions share.
#include <cmath>
#include <cstdint>

#include "camlayer/cameraqz430.h"
#include "simulated/simtrace.h"

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {

constexpr const char* kInvalidParam = "kCAM_API_INVALID_PARAM";

// Microseconds of a rational, both fields unsigned: a negative field gives a huge value.
uint64_t microseconds(const tagCAM_RATIONAL& r) {
  return static_cast<uint64_t>(static_cast<uint32_t>(r.numerator)) * 1'000'000 / static_cast<uint32_t>(r.denominator);
}

}  // namespace

// ---- Region conversion -------------------------------------------------------------------

int CCameraQZ430::SetRegion(const char* member, const tagCAM_RECTANGLE_EX* rect, const RegionFamily& family) {
  if (!CheckInit()) return 0;
  tagCAM_RECTANGLE_EX live{};
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvRoi(&live); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetLvRoi");
  const int32_t L = live.left, T = live.top, W = live.right - live.left, H = live.bottom - live.top;
  tagCAM_RECTANGLE_EX region{};
  if (rect != nullptr) {
    region = *rect;
    MirrorRect(&region, W, H, m_kOrientation.load());
    if (CheckRegion(rect, m_lLvWidth, m_lLvHeight, family.kind) != 1)
      return Fail(member, family.refused, family.refusedName);
    const tagCAM_RECTANGLE_EX& roi = m_rcLvRoi;
    region = {region.left + roi.left, region.top + roi.top, region.right + roi.left, region.bottom + roi.top};
    if (IsRectInside(region, {roi.left, roi.top, roi.right - 1, roi.bottom - 1}) != 1)
      return Fail(member, family.refused, family.refusedName);
    region.right += 1;
    region.bottom += 1;
  } else {
    const bool whole = W == m_lLvWidth && H == m_lLvHeight;
    if (family.kind == 2) {
      region = live;
    } else if (whole) {
      region = {0, 0, W, H};
    } else if (family.kind == 1 && W > H) {
      region = {L + (W - H) / 2, T, L + (W - H) / 2 + H, T + H};
    } else if (family.kind == 1) {
      region = {L, T + (H - W) / 2, L + W, T + (H - W) / 2 + W};
    } else {
      const int32_t left = L + (W % 8) / 2, top = T + (H % 8) / 2;
      region = {left, top, left + 8 * (W / 8), top + 8 * (H / 8)};
    }
  }
  const tagCAM_RECTANGLE_EX sent{region.left - L, region.top - T, region.right - L, region.bottom - T};
  if (const tagCAM_ERROR r = ((*m_pCameraDriver).*family.set)(&sent); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetRegion");
  this->*family.stored = region;
  return EndOk(member);
}

int CCameraQZ430::GetRegion(const char* member, tagCAM_RECTANGLE_EX* out, const RegionFamily& family) {
  if (out == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  tagCAM_RECTANGLE_EX region{};
  if (const tagCAM_ERROR r = ((*m_pCameraDriver).*family.get)(&region); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetRegion");
  region.right -= 1;
  region.bottom -= 1;
  tagCAM_RECTANGLE_EX live{};
  if (const tagCAM_ERROR r = m_pCameraDriver->GetLvRoi(&live); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetLvRoi");
  MirrorRect(&region, live.right - live.left, live.bottom - live.top, m_kOrientation.load());
  *out = region;
  return EndOk(member);
}

CCameraQZ430::RegionFamily CCameraQZ430::Family(int32_t kind) {
  switch (kind) {
    case 1:
      return {1, kCAM_AE_INVALID_REGION, "kCAM_AE_INVALID_REGION", &CCommunicationKESASDK::SetAeRegionEx,
              &CCommunicationKESASDK::GetAeRegionEx, &CCameraQZ430::m_rcAeRegion};
    case 2:
      return {2, kCAM_WB_INVALID_REGION, "kCAM_WB_INVALID_REGION", &CCommunicationKESASDK::SetWbRegionEx,
              &CCommunicationKESASDK::GetWbRegionEx, &CCameraQZ430::m_rcWbRegion};
    default:
      return {3, kCAM_FCS_INVALID_REGION, "kCAM_FCS_INVALID_REGION", &CCommunicationKESASDK::SetFcsRegionEx,
              &CCommunicationKESASDK::GetFcsRegionEx, &CCameraQZ430::m_rcFcsRegion};
  }
}

// ---- Helpers ---------------------------------------------------------------------------------

bool CCameraQZ430::ReadExpMode(const char* member, int32_t* mode) {
  if (!CheckInit()) return false;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetExpModeEx(mode); r != kCAM_NO_ERROR) {
    LinkFail(member, r, "GetExpModeEx");
    return false;
  }
  return true;
}

tagCAM_ERROR CCameraQZ430::WriteBackShutter(const tagCAM_RATIONAL& speed) {
  tagCAM_RATIONAL written = speed;
  if (m_lExpAdjustment > 0 && speed.denominator != 0) {
    const double lengthened =
        static_cast<double>(microseconds(speed)) * std::pow(2.0, static_cast<double>(m_lExpAdjustment) / 6.0);
    written = {static_cast<int32_t>(lengthened), 1'000'000};
  }
  return m_pCameraDriver->SetExpShutterSpeed(&written);
}

// ---- Members ---------------------------------------------------------------------------------

int CCameraQZ430::SetEXPAdjustment(int bSynchronized, int32_t coefficient) {
  const char* member = QZ("SetEXPAdjustment");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 22)) return 0;
  if (coefficient < -12 || coefficient > 12)
    return Fail(member, kCAM_AE_INVALID_ADJUSTMENT_PARAM, "kCAM_AE_INVALID_ADJUSTMENT_PARAM");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetAeAdjustmentEx(coefficient); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetAeAdjustmentEx");
  m_lExpAdjustment = coefficient;
  return EndOk(member);
}

int CCameraQZ430::GetEXPAdjustment(int bSynchronized, int32_t* coefficient) {
  const char* member = QZ("GetEXPAdjustment");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 23)) return 0;
  if (coefficient == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *coefficient = m_lExpAdjustment;
  return EndOk(member);
}

int CCameraQZ430::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("SetEXPAeRegion"), bSynchronized, Sync::MustBe1, 30)) return 0;
  return SetRegion(QZ("SetEXPAeRegion"), region, Family(1));
}

int CCameraQZ430::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("GetEXPAeRegion"), bSynchronized, Sync::MustBe1, 31)) return 0;
  return GetRegion(QZ("GetEXPAeRegion"), region, Family(1));
}

int CCameraQZ430::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  const char* member = QZ("SetEXPMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 32)) return 0;
  const auto requested = static_cast<int32_t>(mode);
  if (requested != 0 && requested != 1 && requested != 9)
    return Fail(member, kCAM_EXP_INVALID_MODE, "kCAM_EXP_INVALID_MODE");
  if (m_kAeLock == 0) return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  if (!CheckInit()) return 0;
  // Read and write wait once for the live capture in progress.
  const auto run = m_pCameraDriver->HoldCalls();
  if (run.Result() != kCAM_NO_ERROR) return LinkFail(member, run.Result(), "HoldCalls");
  int32_t current = 0;
  if (!ReadExpMode(member, &current)) return 0;
  tagCAM_RATIONAL speed{};
  const bool toManual = requested == 0 && current != 0;
  if (toManual) {
    if (const tagCAM_ERROR r = m_pCameraDriver->GetExpShutterSpeed(&speed); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "GetExpShutterSpeed");
  }
  if (const tagCAM_ERROR r = m_pCameraDriver->SetExpModeEx(requested); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetExpModeEx");
  if (toManual) {
    if (const tagCAM_ERROR r = WriteBackShutter(speed); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetExpShutterSpeed");
  }
  return EndOk(member);
}

int CCameraQZ430::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  const char* member = QZ("GetEXPMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 33)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  int32_t value = m_kSavedExpMode;
  if (m_kAeLock != 0 && !ReadExpMode(member, &value)) return 0;
  *mode = static_cast<tagCAM_EXP_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  const char* member = QZ("SetEXPAeLock");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 35)) return 0;
  const auto lock = static_cast<uint32_t>(state);
  if (lock > 1) return Fail(member, kCAM_AE_INVALID_LOCK_STATE, "kCAM_AE_INVALID_LOCK_STATE");
  if (static_cast<int32_t>(lock) == m_kAeLock) {
    QZ_TRACE(member, "CCameraQZ430::SetEXPAeLock End( m_kAeLock == kAeLock )\n");
    return 1;
  }
  if (!CheckInit()) return 0;
  if (lock == 1) {
    if (const tagCAM_ERROR r = m_pCameraDriver->SetExpModeEx(m_kSavedExpMode); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "SetExpModeEx");
    m_kAeLock = 1;
    return EndOk(member);
  }
  int32_t current = 0;
  if (!ReadExpMode(member, &current)) return 0;
  if (current == 0) return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  tagCAM_RATIONAL speed{};
  tagCAM_ERROR r = m_pCameraDriver->GetExpShutterSpeed(&speed);
  if (r == kCAM_NO_ERROR) r = m_pCameraDriver->SetExpModeEx(0);
  if (r == kCAM_NO_ERROR) r = WriteBackShutter(speed);
  if (r != kCAM_NO_ERROR) {
    AwaitLiveViewsEnd(r);
    SetError(r);
    QZ_TRACE(member, "CCameraQZ430::SetEXPAeLock End(Error:%d).\n", static_cast<int>(r));
    return 0;
  }
  m_kSavedExpMode = current;
  m_kAeLock = 0;
  return EndOk(member);
}

int CCameraQZ430::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  const char* member = QZ("GetEXPAeLock");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 36)) return 0;
  if (state == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *state = static_cast<tagCAM_AE_LOCK_STATE>(m_kAeLock);
  return EndOk(member);
}

int CCameraQZ430::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  const char* member = QZ("GetEXPExposedStatus");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 45)) return 0;
  if (status == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  int32_t mode = 0;
  if (!ReadExpMode(member, &mode)) return 0;
  if (mode == 0) return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  int32_t value = 3;
  if (m_lState.load() == ID_QZ430_STATE_LIVE) {
    if (const tagCAM_ERROR r = m_pCameraDriver->GetAeExposedStatusEx(&value); r != kCAM_NO_ERROR)
      return LinkFail(member, r, "GetAeExposedStatusEx");
  }
  *status = static_cast<tagCAM_AE_STATUS>(value);
  return EndOk(member);
}

// The shutter members differ only in the mode they need (manual or automatic) and their function numbers.
#define QZ430_SHUTTER_SET(name, function, manual)                                                    \
  int CCameraQZ430::name(int bSynchronized, tagCAM_RATIONAL* speed) {                                \
    const char* member = QZ(#name);                                                                  \
    if (!Admit(member, bSynchronized, Sync::MustBe1, function)) return 0;                            \
    if (speed == nullptr || speed->denominator == 0) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam); \
    if (!CheckInit()) return 0;                                                                      \
    const auto run = m_pCameraDriver->HoldCalls(); /* read and write wait once for the capture */     \
    if (run.Result() != kCAM_NO_ERROR) return LinkFail(member, run.Result(), "HoldCalls");           \
    int32_t mode = 0;                                                                                \
    if (!ReadExpMode(member, &mode)) return 0;                                                       \
    if ((mode == 0) != (manual))                                                                     \
      return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");     \
    if (CheckShutterSpeed(speed) != 1) return Fail(member, kCAM_EXP_INVALID_SHUTTER_SPEED, "kCAM_EXP_INVALID_SHUTTER_SPEED"); \
    if (const tagCAM_ERROR r = m_pCameraDriver->SetExpShutterSpeed(speed); r != kCAM_NO_ERROR)       \
      return LinkFail(member, r, "SetExpShutterSpeed");                                              \
    return EndOk(member);                                                                            \
  }
#define QZ430_SHUTTER_GET(name, function, manual)                                                    \
  int CCameraQZ430::name(int bSynchronized, tagCAM_RATIONAL* speed) {                                \
    const char* member = QZ(#name);                                                                  \
    if (!Admit(member, bSynchronized, Sync::MustBe1, function)) return 0;                            \
    if (speed == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);                \
    int32_t mode = 0;                                                                                \
    if (!ReadExpMode(member, &mode)) return 0;                                                       \
    if ((mode == 0) != (manual))                                                                     \
      return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");     \
    if (const tagCAM_ERROR r = m_pCameraDriver->GetExpShutterSpeed(speed); r != kCAM_NO_ERROR)       \
      return LinkFail(member, r, "GetExpShutterSpeed");                                              \
    return EndOk(member);                                                                            \
  }
QZ430_SHUTTER_SET(SetEXPAeShutterSpeed, 37, false)
QZ430_SHUTTER_GET(GetEXPAeShutterSpeed, 38, false)
QZ430_SHUTTER_SET(SetEXPManualShutterSpeed, 39, true)
QZ430_SHUTTER_GET(GetEXPManualShutterSpeed, 40, true)
#undef QZ430_SHUTTER_SET
#undef QZ430_SHUTTER_GET

int CCameraQZ430::SetEXPIso(int bSynchronized, int32_t iso) {
  const char* member = QZ("SetEXPIso");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 41)) return 0;
  double gain = 0.0;
  if (CvtIsoToGain(iso, &gain) != 1) return Fail(member, kCAM_EXP_INVALID_ISO, "kCAM_EXP_INVALID_ISO");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetExpGain(gain); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetExpGain");
  m_lIso = iso;
  return EndOk(member);
}

int CCameraQZ430::GetEXPIso(int bSynchronized, int32_t* iso) {
  const char* member = QZ("GetEXPIso");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 42)) return 0;
  if (iso == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *iso = m_lIso;
  return EndOk(member);
}

int CCameraQZ430::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  const char* member = QZ("SetEXPGainedExposureMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 46)) return 0;
  const auto value = static_cast<uint32_t>(mode);
  if (value > 1) return Fail(member, kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE, "kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE");
  if (!CheckInit()) return 0;
  std::lock_guard live(m_csStart);
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON);
  const tagCAM_ERROR r = m_pCameraDriver->SetExpGainedExposureModeEx(static_cast<int32_t>(value));
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
  if (r != kCAM_NO_ERROR) return LinkFail(member, r, "SetExpGainedExposureModeEx");
  m_kGainedExposureMode = static_cast<int32_t>(value);
  return EndOk(member);
}

int CCameraQZ430::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  const char* member = QZ("GetEXPGainedExposureMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 47)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(m_kGainedExposureMode);
  return EndOk(member);
}

int CCameraQZ430::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  const char* member = QZ("SetEXPRealExposureLimit");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 48)) return 0;
  if (limit == nullptr || limit->denominator == 0 || microseconds(*limit) < 10'000 || microseconds(*limit) > 15'000'000)
    return Fail(member, kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT, "kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetExpRealExposureLimitEx(limit); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetExpRealExposureLimitEx");
  m_RealExposureLimit = *limit;
  return EndOk(member);
}

int CCameraQZ430::GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  const char* member = QZ("GetEXPRealExposureLimit");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 49)) return 0;
  if (limit == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *limit = m_RealExposureLimit;
  return EndOk(member);
}
