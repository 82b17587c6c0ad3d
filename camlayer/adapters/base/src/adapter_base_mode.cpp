#include <stdexcept>

#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

CAdapterBaseMode::CAdapterBaseMode(std::shared_ptr<ICameraMode> source) : source_(std::move(source)) {
  if (!source_) throw std::invalid_argument("CAdapterBaseMode(), no valid source mode given");
}

std::uint32_t CAdapterBaseMode::GetModeIndex() const { return source_->GetModeIndex(); }
eCamResult CAdapterBaseMode::Slot1(tSlotArg a) const { return source_->Slot1(a); }
eCamResult CAdapterBaseMode::Slot2(tSlotArg a) const { return source_->Slot2(a); }
std::uint32_t CAdapterBaseMode::GetUsageFlags() const { return source_->GetUsageFlags(); }
std::uint16_t CAdapterBaseMode::GetBitDepth() const { return source_->GetBitDepth(); }
tSlotRecord CAdapterBaseMode::Slot5() const { return source_->Slot5(); }
tBinning CAdapterBaseMode::GetBinning() const { return source_->GetBinning(); }
tImageSize CAdapterBaseMode::GetImageSize() const { return source_->GetImageSize(); }
tExposureLimits CAdapterBaseMode::GetExposureLimits() const { return source_->GetExposureLimits(); }
eCamResult CAdapterBaseMode::RoundExposureUp(std::uint64_t t, std::uint64_t* out) const {
  return source_->RoundExposureUp(t, out);
}
eCamResult CAdapterBaseMode::RoundExposureDown(std::uint64_t t, std::uint64_t* out) const {
  return source_->RoundExposureDown(t, out);
}
std::uint32_t CAdapterBaseMode::GetSupportedExposureModes() const { return source_->GetSupportedExposureModes(); }
tSlotRecord CAdapterBaseMode::Slot12() const { return source_->Slot12(); }
tParameterRange CAdapterBaseMode::GetParameterRange(std::uint32_t type) const { return source_->GetParameterRange(type); }
eCamResult CAdapterBaseMode::GetParameterListValue(std::uint32_t type, double index, double* out) const {
  return source_->GetParameterListValue(type, index, out);
}
eCamResult CAdapterBaseMode::Slot15(tSlotArg a, tSlotArg b) const { return source_->Slot15(a, b); }
eCamResult CAdapterBaseMode::Slot16(tSlotArg a, tSlotArg b) const { return source_->Slot16(a, b); }
tPixelFormat CAdapterBaseMode::GetPixelFormat() const { return source_->GetPixelFormat(); }
eCamResult CAdapterBaseMode::GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const {
  return source_->GetHistogramDescription(id, out);
}
eCamResult CAdapterBaseMode::Slot19(tSlotArg a, tSlotArg b) const { return source_->Slot19(a, b); }
tCapabilities CAdapterBaseMode::GetFeatureFlags() const { return source_->GetFeatureFlags(); }
eCamResult CAdapterBaseMode::Slot21(tSlotArg a, tSlotArg b) const { return source_->Slot21(a, b); }
eCamResult CAdapterBaseMode::GetAeTargetAbove(double v, double* out, std::int16_t* kind) const {
  return source_->GetAeTargetAbove(v, out, kind);
}
eCamResult CAdapterBaseMode::GetAeTargetBelow(double v, double* out, std::int16_t* kind) const {
  return source_->GetAeTargetBelow(v, out, kind);
}
bool CAdapterBaseMode::SupportsAutoExposure() const { return source_->SupportsAutoExposure(); }
bool CAdapterBaseMode::AllowsAutoWhiteBalance() const { return source_->AllowsAutoWhiteBalance(); }

// Text crosses through a string of our own, copied out with Assign.
eCamResult CAdapterBaseMode::GetAeAdjustmentEntry(std::uint16_t index, std::int32_t* value, ICamString* label) const {
  CCamString temporary;
  const eCamResult r = source_->GetAeAdjustmentEntry(index, value, &temporary);
  if (label) label->Assign(temporary);
  return r;
}

eCamResult CAdapterBaseMode::GetAeModeEntry(std::uint16_t index, std::int32_t* id, ICamString* name) const {
  CCamString temporary;
  const eCamResult r = source_->GetAeModeEntry(index, id, &temporary);
  if (name) name->Assign(temporary);
  return r;
}

eCamResult CAdapterBaseMode::GetWhiteBalanceModes(std::int32_t* mask) const { return source_->GetWhiteBalanceModes(mask); }

eCamResult CAdapterBaseMode::Slot29(std::uint16_t index, tSlotArg a, tSlotArg b, ICamString* text) const {
  CCamString temporary;
  const eCamResult r = source_->Slot29(index, a, b, &temporary);
  if (text) text->Assign(temporary);
  return r;
}

eCamResult CAdapterBaseMode::Slot30(tSlotArg a, tSlotArg b) const { return source_->Slot30(a, b); }
eCamResult CAdapterBaseMode::Slot31(tSlotArg a, tSlotArg b) const { return source_->Slot31(a, b); }
std::uint16_t CAdapterBaseMode::GetReferenceModeIndex() const { return source_->GetReferenceModeIndex(); }
tSensorRecord CAdapterBaseMode::Slot33() const { return source_->Slot33(); }
eCamResult CAdapterBaseMode::Slot34(tSlotArg a, tSlotArg b) const { return source_->Slot34(a, b); }
eCamResult CAdapterBaseMode::Slot35(tSlotArg a, tSlotArg b) const { return source_->Slot35(a, b); }
eCamResult CAdapterBaseMode::Slot36(tSlotArg a, tSlotArg b) const { return source_->Slot36(a, b); }
eCamResult CAdapterBaseMode::GetColorSpace(std::int32_t* out) const { return source_->GetColorSpace(out); }
eCamResult CAdapterBaseMode::Slot38(tSlotArg a, tSlotArg b) const { return source_->Slot38(a, b); }
eCamResult CAdapterBaseMode::Slot39(tSlotArg a, tSlotArg b) const { return source_->Slot39(a, b); }
eCamResult CAdapterBaseMode::Slot40(tSlotArg a, tSlotArg b) const { return source_->Slot40(a, b); }
eCamResult CAdapterBaseMode::Slot41(tSlotArg a, tSlotArg b) const { return source_->Slot41(a, b); }
eCamResult CAdapterBaseMode::GetExtraValueId(std::int32_t index, std::int32_t* id) const {
  return source_->GetExtraValueId(index, id);
}

#define KVICAM_FORWARD_QUERY(n)                                                                              \
  eCamResult CAdapterBaseMode::ExtraQuery##n(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const { \
    return source_->ExtraQuery##n(id, a, b, c);                                                              \
  }
KVICAM_FORWARD_QUERY(43)
KVICAM_FORWARD_QUERY(44)
KVICAM_FORWARD_QUERY(45)
KVICAM_FORWARD_QUERY(46)
KVICAM_FORWARD_QUERY(47)
KVICAM_FORWARD_QUERY(48)
KVICAM_FORWARD_QUERY(49)
KVICAM_FORWARD_QUERY(50)
KVICAM_FORWARD_QUERY(51)
KVICAM_FORWARD_QUERY(52)
KVICAM_FORWARD_QUERY(53)
KVICAM_FORWARD_QUERY(54)
KVICAM_FORWARD_QUERY(55)
KVICAM_FORWARD_QUERY(56)
#undef KVICAM_FORWARD_QUERY

bool CAdapterBaseMode::MapExtraValueId(const std::int32_t& id, std::int32_t* out) const {
  return source_->MapExtraValueId(id, out);
}
eCamResult CAdapterBaseMode::Slot58(tSlotArg a, tSlotArg b) const { return source_->Slot58(a, b); }

}  // namespace kvi::cam
