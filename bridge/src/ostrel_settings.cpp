// OstrelCamera's settings: exposure, gain (ISO), white balance, region of
// interest, binning and HDR, mapped onto the second vendor's SDK.
#include <cmath>
#include <string>

#include "qzbridge/ostrel_camera.h"
#include "qzbridge/pexo_api.h"

namespace qzbridge {
namespace {

constexpr int kHdrMode = 2;
constexpr int kAwbContinuousMs = 1000;

bool fail(std::string* err, const char* text) {
  if (err) *err = text;
  return false;
}

}  // namespace

bool OstrelCamera::requireOpen(std::string* err) const {
  if (!handle_ || !opened_) return fail(err, "camera not open");
  return true;
}

bool OstrelCamera::setExposure(const ExposureRequest& request, std::string* err) {
  std::lock_guard lock(stateMutex_);
  if (!requireOpen(err)) return false;
  const bool manual = request.mode == "manual";
  PexoResult r = api_.Pexo_put_AutoExpoEnable(handle_, manual ? 0 : 1);
  if (r < 0) return reportSdkFailure("Pexo_put_AutoExpoEnable", r, err);
  if (request.shutterUs) {
    if (*request.shutterUs < 1 || *request.shutterUs > 4294967295LL) {
      return fail(err, "shutterUs is outside the Ostrel SDK range");
    }
    r = api_.Pexo_put_ExpoTime(handle_, static_cast<std::uint32_t>(*request.shutterUs));
    if (r < 0) return reportSdkFailure("Pexo_put_ExpoTime", r, err);
  }
  if (request.iso) return applyGain(*request.iso, err);
  return true;
}

bool OstrelCamera::setIso(std::int32_t iso, std::string* err) {
  std::lock_guard lock(stateMutex_);
  return applyGain(iso, err);
}

bool OstrelCamera::applyGain(std::int32_t iso, std::string* err) {
  if (!requireOpen(err)) return false;
  if (iso < 1 || iso > 65535) return fail(err, "iso is outside the Ostrel SDK gain range");
  std::uint16_t minimum = 0, maximum = 65535, defaultGain = 0;
  PexoResult r = api_.Pexo_get_ExpoAGainRange(handle_, &minimum, &maximum, &defaultGain);
  // When the range cannot be read the SDK judges the value itself.
  if (r >= 0 && (iso < minimum || iso > maximum)) {
    if (err) {
      *err = "iso is outside the supported Ostrel range [" + std::to_string(minimum) + ", " +
             std::to_string(maximum) + "]";
    }
    return false;
  }
  r = api_.Pexo_put_ExpoAGain(handle_, static_cast<std::uint16_t>(iso));
  if (r < 0) return reportSdkFailure("Pexo_put_ExpoAGain", r, err);
  return true;
}

bool OstrelCamera::setWhiteBalance(const WhiteBalanceRequest& request, std::string* err) {
  std::lock_guard lock(stateMutex_);
  if (!requireOpen(err)) return false;
  const bool manual = request.mode == "manual";
  const bool oneTouch = request.mode == "otwb";
  if (!oneTouch && oneTouchBusy_) return fail(err, "one-touch white balance is still in progress");
  PexoResult r =
      api_.Pexo_put_Option(handle_, PEXO_OPTION_AWB_CONTINUOUS, manual || oneTouch ? 0 : kAwbContinuousMs);
  if (r < 0) return reportSdkFailure("Pexo_put_Option(AWB_CONTINUOUS)", r, err);

  if (!oneTouch) {
    if (!request.r || !request.g || !request.b) return true;
    int gains[3];
    const double given[3] = {*request.r, *request.g, *request.b};
    for (int i = 0; i < 3; ++i) {
      const double rounded = std::round(given[i]);  // halves away from zero
      if (!(rounded >= -127 && rounded <= 127)) return fail(err, "rgbGain values must be in [-127, 127] for Ostrel");
      gains[i] = static_cast<int>(rounded);
    }
    r = api_.Pexo_put_WhiteBalanceGain(handle_, gains);
    if (r < 0) return reportSdkFailure("Pexo_put_WhiteBalanceGain", r, err);
    return true;
  }

  if (oneTouchBusy_.exchange(true)) return fail(err, "one-touch white balance already in progress");
  const bool wasAcquiring = acquiring_;
  if (!startAcquisition(err)) {
    oneTouchBusy_ = false;
    return false;
  }
  if (oneTouchBusy_ && opened_ && acquiring_) {
    r = api_.Pexo_AwbInit(handle_, nullptr, nullptr);
    if (r >= 0) return true;  // SDK event 6 ends it
    oneTouchBusy_ = false;
    if (!wasAcquiring && !live_ && pendingSnapshotId_ == 0) stopAcquisition();
    return reportSdkFailure("Pexo_AwbInit", r, err);
  }
  if (!wasAcquiring && !live_ && pendingSnapshotId_ == 0) stopAcquisition();
  return fail(err, "one-touch white balance was cancelled while starting acquisition");
}

bool OstrelCamera::setRoi(const RoiRequest& request, std::string* err) {
  std::lock_guard lock(stateMutex_);
  if (!requireOpen(err)) return false;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  if (!request.reset) {
    x = request.x;
    y = request.y;
    w = request.w;
    h = request.h;
    if (x < 0 || y < 0 || w < 8 || h < 8 || x % 2 != 0 || y % 2 != 0 || w % 2 != 0 || h % 2 != 0) {
      return fail(err, "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8");
    }
  }
  const PexoResult r = api_.Pexo_put_Roi(handle_, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                         static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (r < 0) return reportSdkFailure("Pexo_put_Roi", r, err);
  readFinalSize();
  return true;
}

bool OstrelCamera::setBinning(BinningMode mode, std::string* err) {
  std::lock_guard lock(stateMutex_);
  if (!requireOpen(err)) return false;
  int value = 1;  // 0x80 set: the binned pixels are averaged
  switch (mode) {
    case BinningMode::Bin2x2: value = 0x82; break;
    case BinningMode::Bin4x4: value = 0x84; break;
    case BinningMode::Bin8x8: value = 0x88; break;
    default: value = 1; break;
  }
  const PexoResult r = api_.Pexo_put_Option(handle_, PEXO_OPTION_BINNING, value);
  if (r < 0) return reportSdkFailure("Pexo_put_Option(BINNING)", r, err);
  readFinalSize();
  return true;
}

bool OstrelCamera::setHdr(const HdrRequest& request, std::string* err) {
  std::lock_guard lock(stateMutex_);
  if (!requireOpen(err)) return false;
  if ((modelFlags_ & PEXO_FLAG_CG_HDR) == 0) return fail(err, "HDR not supported by this camera");
  int value = kHdrMode;
  if (request.enabled) {
    if (!savedGainModeValid_) {
      int current = 0;
      const PexoResult r = api_.Pexo_get_Option(handle_, PEXO_OPTION_CG, &current);
      if (r >= 0 && current == kHdrMode) return true;  // already on; nothing to remember
      savedGainMode_ = r >= 0 ? current : 0;
      savedGainModeValid_ = true;
    }
  } else if (savedGainModeValid_) {
    value = savedGainMode_;
  } else {
    int current = 0;
    const PexoResult r = api_.Pexo_get_Option(handle_, PEXO_OPTION_CG, &current);
    if (r < 0) return reportSdkFailure("Pexo_get_Option(CG/HDR)", r, err);
    if (current != kHdrMode) return true;
    value = 0;
  }
  const PexoResult r = api_.Pexo_put_Option(handle_, PEXO_OPTION_CG, value);
  if (r < 0) return reportSdkFailure("Pexo_put_Option(CG/HDR)", r, err);
  if (!request.enabled) savedGainModeValid_ = false;
  return true;
}

}  // namespace qzbridge
