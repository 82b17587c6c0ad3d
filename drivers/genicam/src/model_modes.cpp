#include "model_modes.h"

namespace kvi::cdk {

template <std::int32_t Type>
ResultCode CModelMode<Type>::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  if (const ResultCode r = CVRN_CrestMode::GetBinnedPixelSize(width, height); r != Ok) return r;
  std::uint16_t imageWidth = 0, imageHeight = 0;
  GetImageSize(&imageWidth, &imageHeight);
  if (imageWidth != 0 && sensorAreaWidth != imageWidth) {
    const double ratio = static_cast<double>(sensorAreaWidth) / imageWidth;
    *width = static_cast<std::int32_t>(*width * ratio);
    *height = static_cast<std::int32_t>(*height * ratio);
  }
  return Ok;
}

template <std::int32_t Type>
CModelSettings<Type>::CModelSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposureTime,
                                     double gain, const CamRect* roi, std::shared_ptr<SharedParams> binningHWParams)
    : CVRN_CrestSettings(camera, modeIndex, exposureTime, gain, roi, std::move(binningHWParams)),
      timingSettings_(std::make_shared<CModelTimingSettings<Type>>(this)) {
  if constexpr (kHotPixels) hotPixelsSettings_ = std::make_shared<CHotPixelsCorrectionSettingsBase>(this);
}

template <std::int32_t Type>
CModelSettings<Type>::CModelSettings(const CModelSettings& other)
    : CVRN_CrestSettings(other), timingSettings_(std::make_shared<CModelTimingSettings<Type>>(this)) {
  if constexpr (kHotPixels)
    hotPixelsSettings_ = std::make_shared<CHotPixelsCorrectionSettingsBase>(this, *other.hotPixelsSettings_);
}

template <std::int32_t Type>
ResultCode CModelSettings<Type>::ModelMode(std::shared_ptr<CVRN_CrestMode>* mode, CamSize* image) const {
  if (!ModeIndexInList()) return NoMode;
  const auto current = CurrentMode();
  if (!current || !current->SupportsHardwareRoi()) return NotSupported;
  current->GetImageSize(&image->width, &image->height);
  *mode = std::dynamic_pointer_cast<CVRN_CrestMode>(current);
  if (!std::dynamic_pointer_cast<CModelMode<Type>>(current)) return InvalidArgument;
  return Ok;
}

template <std::int32_t Type>
ResultCode CModelSettings<Type>::RoiToSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if constexpr (!kScaled) return CVRN_CrestSettings::RoiToSensor(in, out);
  if (!ModeIndexInList()) return NoMode;
  const auto current = CurrentMode();
  if (!current || !current->SupportsHardwareRoi()) return NotSupported;
  CamSize image;
  current->GetImageSize(&image.width, &image.height);
  if (image.width < in->x + in->width || image.height < in->y + in->height) return InvalidArgument;
  std::shared_ptr<CVRN_CrestMode> mode;
  if (const auto r = ModelMode(&mode, &image); r != Ok) return r;
  const CamSize area{mode->sensorAreaWidth, mode->sensorAreaHeight};
  *out = area.width == image.width && area.height == image.height
             ? *in
             : RoundRationalRect(ScaleRationalRect(RationalRect::From(*in), image, area), false);
  return Ok;
}

template <std::int32_t Type>
ResultCode CModelSettings<Type>::RoiFromSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if constexpr (!kScaled) return CVRN_CrestSettings::RoiFromSensor(in, out);
  std::shared_ptr<CVRN_CrestMode> mode;
  CamSize image;
  if (const auto r = ModelMode(&mode, &image); r != Ok) return r;
  const CamSize area{mode->sensorAreaWidth, mode->sensorAreaHeight};
  if (area.width < in->x + in->width || area.height < in->y + in->height) return InvalidArgument;
  *out = area.width == image.width && area.height == image.height
             ? *in
             : RoundRationalRect(ScaleRationalRect(RationalRect::From(*in), area, image), true);
  return Ok;
}

template <std::int32_t Type>
bool CModelSettings<Type>::IsLongExposure() const {
  const auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(CurrentMode());
  return mode && mode->sharedProperties &&
         mode->sharedProperties->IsLongExposure(mode->PackedBinning(), mode->subsampling, GetExposureTime());
}

namespace {
bool SameRegion(const ICameraSettings& a, const ICameraSettings& b) {
  CamRect ra, rb;
  a.GetRoi(&ra.x, &ra.y, &ra.width, &ra.height);
  b.GetRoi(&rb.x, &rb.y, &rb.width, &rb.height);
  return ra == rb;
}
std::shared_ptr<IHotPixelsCorrectionSettings> HotPixelsOf(const ICameraSettings& settings) {
  return std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(settings.GetSubSettings(8));
}
}  // namespace

template <std::int32_t Type>
std::uint64_t CModelTimingSettings<Type>::GetExposureReadoutTime() const {
  if constexpr (Type == kModelRB250 || Type == kModelKS512C) return owner_->GetExposureTime();
  if constexpr (Type == kModelKS524M) {
    std::uint64_t e = owner_->GetExposureTime();
    const auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(owner_->GetMode(-1));
    std::int32_t shutter = 0;
    // A rolling shutter exposes the last line one step per line after the first.
    if (mode && (!mode->GetModeProperty(e_ShutterType, &shutter) || shutter != 1)) {
      const CamRect region = owner_->GetHardwareRoi();
      e += static_cast<std::uint64_t>(mode->sharedProperties->GetExposureStepNs(mode->PackedBinning(), mode->subsampling)) *
           static_cast<std::uint64_t>(std::max(region.height - 1, 0));
    }
    return e;
  }
  return CalibratedFramePeriod();
}

template <std::int32_t Type>
bool CModelTimingSettings<Type>::RequiresRestart(ICameraSettings* other) const {
  if (other == nullptr) return true;
  if (ModeDiffers(other) || !SameRegion(*owner_, *other) || owner_->GetTriggerMode() != other->GetTriggerMode())
    return true;
  const auto* same = dynamic_cast<const CModelSettings<Type>*>(other);
  if (same && owner_->IsLongExposure() != same->IsLongExposure()) return true;
  if constexpr (Type == kModelRB250) return false;
  const auto mine = HotPixelsOf(*owner_), theirs = HotPixelsOf(*other);
  if (!mine || !theirs) return false;
  if (mine->GetHotPixelsMode() != theirs->GetHotPixelsMode()) return true;
  std::uint64_t a = 0, b = 0;
  return mine->GetRepositoryKey(&a) == Ok && theirs->GetRepositoryKey(&b) == Ok && a != b;
}

template <std::int32_t Type>
std::uint64_t CModelTimingSettings<Type>::GetSettingsSwitchTime(ICameraSettings* other) const {
  if (other == nullptr) return 0;
  const bool restart = RequiresRestart(other);
  std::uint64_t t = restart ? 31000000 : 10000000;
  const auto* same = dynamic_cast<const CModelSettings<Type>*>(other);
  if (same && other->GetSubSettings(1) && other->GetModeIndex() != owner_->GetModeIndex())
    t = restart ? 90000000 : 69000000;
  if (owner_->GetExposureTime() != other->GetExposureTime()) t += 10000000;
  if (!same) return t;
  if (!(owner_->GetHardwareRoi() == same->GetHardwareRoi())) t += 47000000;
  if (owner_->GetTriggerMode() != other->GetTriggerMode()) t += 16000000;
  if constexpr (Type == kModelQZ430 || Type == kModelQZ430M)
    if (owner_->IsLongExposure() != same->IsLongExposure()) t += 400000000;
  return t;
}

template class CModelTimingSettings<kModelZRM800>;
template class CModelTimingSettings<kModelQZ430>;
template class CModelTimingSettings<kModelQZ430M>;
template class CModelTimingSettings<kModelQZ460>;
template class CModelTimingSettings<kModelRB250>;
template class CModelTimingSettings<kModelKS512C>;
template class CModelTimingSettings<kModelKS524M>;
template class CModelMode<kModelZRM800>;
template class CModelMode<kModelQZ430>;
template class CModelMode<kModelQZ430M>;
template class CModelMode<kModelQZ460>;
template class CModelMode<kModelRB250>;
template class CModelMode<kModelKS512C>;
template class CModelMode<kModelKS524M>;
template class CModelSettings<kModelZRM800>;
template class CModelSettings<kModelQZ430>;
template class CModelSettings<kModelQZ430M>;
template class CModelSettings<kModelQZ460>;
template class CModelSettings<kModelRB250>;
template class CModelSettings<kModelKS512C>;
template class CModelSettings<kModelKS524M>;

}  // namespace kvi::cdk
