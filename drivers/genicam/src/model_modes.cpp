#include "model_modes.h"

namespace kvi::cdk {

template <std::int32_t Type>
ResultCode CModelMode<Type>::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  CVRN_CrestMode::GetBinnedPixelSize(width, height);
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
    : CVRN_CrestSettings(camera, modeIndex, exposureTime, gain, roi, std::move(binningHWParams)) {
  if constexpr (kHotPixels) hotPixelsSettings_ = std::make_shared<CHotPixelsCorrectionSettingsBase>(this);
}

template <std::int32_t Type>
CModelSettings<Type>::CModelSettings(const CModelSettings& other) : CVRN_CrestSettings(other) {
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
