#include <stdexcept>

#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

CAdapterBaseSettings::CAdapterBaseSettings(std::shared_ptr<ICameraSettings> source) : source_(std::move(source)) {
  if (!source_) throw std::invalid_argument("CAdapterBaseSettings, no valid source settings");
}

CAdapterBaseSettings::~CAdapterBaseSettings() = default;

ICameraSettings* CAdapterBaseSettings::Unwrap(const ICameraSettings& settings) {
  const auto* own = dynamic_cast<const CAdapterBaseSettings*>(&settings);
  return own ? own->source_.get() : nullptr;
}

void CAdapterBaseSettings::InsertExtraValue(std::int32_t id, std::unique_ptr<CExtraValue> value) {
  extraValues_[id] = std::move(value);
}

CExtraValue* CAdapterBaseSettings::FindExtraValue(std::int32_t id) const {
  const auto it = extraValues_.find(id);
  return it == extraValues_.end() ? nullptr : it->second.get();
}

void CAdapterBaseSettings::CopyExtraValuesFrom(const CAdapterBaseSettings& other) {
  for (const auto& [id, value] : other.extraValues_) extraValues_[id].reset(value->Clone());
}

eCamResult CAdapterBaseSettings::Slot1(tSlotArg a) { return source_->Slot1(a); }
eCamResult CAdapterBaseSettings::SetExposureMode(std::uint32_t m, std::uint32_t r) { return source_->SetExposureMode(m, r); }
std::uint32_t CAdapterBaseSettings::GetExposureMode(std::uint32_t r) const { return source_->GetExposureMode(r); }
eCamResult CAdapterBaseSettings::SetExposureTime(std::uint64_t t, std::uint32_t r) { return source_->SetExposureTime(t, r); }
std::uint64_t CAdapterBaseSettings::GetExposureTime(std::uint32_t r) const { return source_->GetExposureTime(r); }
eCamResult CAdapterBaseSettings::SetBlackLevel(std::int32_t l) { return source_->SetBlackLevel(l); }
eCamResult CAdapterBaseSettings::GetBlackLevel(std::uint64_t* out) const { return source_->GetBlackLevel(out); }
eCamResult CAdapterBaseSettings::SetParameter(std::uint32_t t, double v, std::uint32_t r) {
  return source_->SetParameter(t, v, r);
}
eCamResult CAdapterBaseSettings::GetParameter(std::uint32_t t, double* out, std::uint32_t r) const {
  return source_->GetParameter(t, out, r);
}
eCamResult CAdapterBaseSettings::SetModeIndex(std::uint32_t i) { return source_->SetModeIndex(i); }
std::uint32_t CAdapterBaseSettings::GetModeIndex() const { return source_->GetModeIndex(); }
std::shared_ptr<ICameraMode> CAdapterBaseSettings::GetMode(std::uint32_t i) const { return source_->GetMode(i); }

eCamResult CAdapterBaseSettings::TransferTo(const ICameraSettings& target) const {
  ICameraSettings* other = Unwrap(target);
  return other ? source_->TransferTo(*other) : CamWrongKind;
}

tRoi CAdapterBaseSettings::GetRoi() const { return source_->GetRoi(); }
eCamResult CAdapterBaseSettings::SetRoi(tRoi roi) { return source_->SetRoi(roi); }
std::int64_t CAdapterBaseSettings::Slot16() const { return source_->Slot16(); }
eCamResult CAdapterBaseSettings::Slot17(tSlotArg a) { return source_->Slot17(a); }
eCamResult CAdapterBaseSettings::Slot18(tSlotArg a) { return source_->Slot18(a); }

std::uint64_t CAdapterBaseSettings::GetSettlingTime(const ICameraSettings& next) const {
  ICameraSettings* other = Unwrap(next);
  return other ? source_->GetSettlingTime(*other) : CamWrongKind;
}

eCamResult CAdapterBaseSettings::Slot20(const ICameraSettings& other) {
  ICameraSettings* source = Unwrap(other);
  return source ? source_->Slot20(*source) : CamWrongKind;
}

std::uint32_t CAdapterBaseSettings::GetUsage() const { return source_->GetUsage(); }
eCamResult CAdapterBaseSettings::SetUsage(std::uint32_t u) { return source_->SetUsage(u); }
eCamResult CAdapterBaseSettings::Slot23(tSlotArg a) { return source_->Slot23(a); }
eCamResult CAdapterBaseSettings::Slot24(tSlotArg a) { return source_->Slot24(a); }
eCamResult CAdapterBaseSettings::GetMeasurementEnabled() const { return source_->GetMeasurementEnabled(); }
eCamResult CAdapterBaseSettings::SetMeasurementEnabled(bool on) { return source_->SetMeasurementEnabled(on); }
eCamResult CAdapterBaseSettings::SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return source_->SetMeasurementRegion(x, y, w, h);
}
eCamResult CAdapterBaseSettings::GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w,
                                                      std::int32_t* h) const {
  return source_->GetMeasurementRegion(x, y, w, h);
}
eCamResult CAdapterBaseSettings::Slot29(tSlotArg a) { return source_->Slot29(a); }
eCamResult CAdapterBaseSettings::DescribeFrame(CCamFrame& f) const { return source_->DescribeFrame(f); }
eCamResult CAdapterBaseSettings::DescribeRawFrame(CCamRawFrame& f) const { return source_->DescribeRawFrame(f); }
eCamResult CAdapterBaseSettings::SetExtraValue(std::uint32_t id, std::uint64_t v) { return source_->SetExtraValue(id, v); }
eCamResult CAdapterBaseSettings::GetExtraValue(std::uint32_t id, std::uint64_t* out) const {
  return source_->GetExtraValue(id, out);
}
eCamResult CAdapterBaseSettings::SetChannelValue(std::uint32_t c, double v) { return source_->SetChannelValue(c, v); }
eCamResult CAdapterBaseSettings::GetChannelValue(std::uint32_t c, double* out) const {
  return source_->GetChannelValue(c, out);
}
eCamResult CAdapterBaseSettings::SetImageParameter(std::uint32_t p, double v) { return source_->SetImageParameter(p, v); }
eCamResult CAdapterBaseSettings::GetImageParameter(std::uint32_t p, double* out) const {
  return source_->GetImageParameter(p, out);
}
eCamResult CAdapterBaseSettings::Slot38(tSlotArg a) { return source_->Slot38(a); }
eCamResult CAdapterBaseSettings::Slot39(tSlotArg a) { return source_->Slot39(a); }
eCamResult CAdapterBaseSettings::Slot40(tSlotArg a) { return source_->Slot40(a); }
eCamResult CAdapterBaseSettings::Slot41(tSlotArg a) { return source_->Slot41(a); }
eCamResult CAdapterBaseSettings::SetChannelBlackLevel(std::uint32_t c, std::int32_t l) {
  return source_->SetChannelBlackLevel(c, l);
}
eCamResult CAdapterBaseSettings::GetChannelBlackLevel(std::uint32_t c, std::int32_t* out) const {
  return source_->GetChannelBlackLevel(c, out);
}
eCamResult CAdapterBaseSettings::SetSaturation(double v) { return source_->SetSaturation(v); }
eCamResult CAdapterBaseSettings::GetSaturation(double* out) const { return source_->GetSaturation(out); }
eCamResult CAdapterBaseSettings::SetContrast(double v) { return source_->SetContrast(v); }
eCamResult CAdapterBaseSettings::GetContrast(double* out) const { return source_->GetContrast(out); }
eCamResult CAdapterBaseSettings::SetBrightness(std::int32_t v) { return source_->SetBrightness(v); }
eCamResult CAdapterBaseSettings::GetBrightness(std::int32_t* out) const { return source_->GetBrightness(out); }
eCamResult CAdapterBaseSettings::SetSharpness(double v) { return source_->SetSharpness(v); }
eCamResult CAdapterBaseSettings::GetSharpness(double* out) const { return source_->GetSharpness(out); }
eCamResult CAdapterBaseSettings::Slot52(tSlotArg a) { return source_->Slot52(a); }
eCamResult CAdapterBaseSettings::Slot53(tSlotArg a) { return source_->Slot53(a); }
eCamResult CAdapterBaseSettings::Slot54(tSlotArg a) { return source_->Slot54(a); }
eCamResult CAdapterBaseSettings::Slot55(tSlotArg a) { return source_->Slot55(a); }
eCamResult CAdapterBaseSettings::SetAeRegion(double area, std::int32_t x, std::int32_t y) {
  return source_->SetAeRegion(area, x, y);
}
eCamResult CAdapterBaseSettings::GetAeRegion(double* area, std::int32_t* kind, std::int32_t* x, std::int32_t* y) const {
  return source_->GetAeRegion(area, kind, x, y);
}
eCamResult CAdapterBaseSettings::SetAeAdjustment(std::int32_t s) { return source_->SetAeAdjustment(s); }
eCamResult CAdapterBaseSettings::GetAeAdjustment(std::int32_t* out) const { return source_->GetAeAdjustment(out); }
eCamResult CAdapterBaseSettings::SetAeMetering(std::int32_t m) { return source_->SetAeMetering(m); }
eCamResult CAdapterBaseSettings::GetAeMetering(std::int32_t* out) const { return source_->GetAeMetering(out); }
eCamResult CAdapterBaseSettings::SetWhiteBalanceMode(std::uint32_t m, const tRoi* region) {
  return source_->SetWhiteBalanceMode(m, region);
}
eCamResult CAdapterBaseSettings::GetWhiteBalanceMode(std::int32_t* out, std::uint32_t r) const {
  return source_->GetWhiteBalanceMode(out, r);
}
eCamResult CAdapterBaseSettings::Slot64(tSlotArg a) { return source_->Slot64(a); }
eCamResult CAdapterBaseSettings::Slot65(tSlotArg a) { return source_->Slot65(a); }
eCamResult CAdapterBaseSettings::SetBlackBalance(std::uint32_t m, const tRoi* region, std::uint32_t r) {
  return source_->SetBlackBalance(m, region, r);
}
eCamResult CAdapterBaseSettings::GetBlackBalance(std::int32_t* m, tRoi* region) const {
  return source_->GetBlackBalance(m, region);
}
eCamResult CAdapterBaseSettings::SetShadingMode(std::uint32_t m) { return source_->SetShadingMode(m); }
std::uint32_t CAdapterBaseSettings::GetShadingMode() const { return source_->GetShadingMode(); }
eCamResult CAdapterBaseSettings::SetShadingKey(std::uint64_t k) { return source_->SetShadingKey(k); }

#define KVICAM_FORWARD_SETTINGS(n) \
  eCamResult CAdapterBaseSettings::Slot##n(tSlotArg a) { return source_->Slot##n(a); }
KVICAM_FORWARD_SETTINGS(71)
KVICAM_FORWARD_SETTINGS(72)
KVICAM_FORWARD_SETTINGS(73)
KVICAM_FORWARD_SETTINGS(74)
KVICAM_FORWARD_SETTINGS(75)
KVICAM_FORWARD_SETTINGS(76)
KVICAM_FORWARD_SETTINGS(77)
KVICAM_FORWARD_SETTINGS(78)
KVICAM_FORWARD_SETTINGS(79)
KVICAM_FORWARD_SETTINGS(80)
KVICAM_FORWARD_SETTINGS(81)
KVICAM_FORWARD_SETTINGS(82)
KVICAM_FORWARD_SETTINGS(83)
KVICAM_FORWARD_SETTINGS(84)
KVICAM_FORWARD_SETTINGS(85)
#undef KVICAM_FORWARD_SETTINGS

// Typed extra values: the own map answers first, the source for the rest.
eCamResult CAdapterBaseSettings::GetExtraValueOther1(const std::int32_t& id, std::uint64_t* out, std::uint32_t r) const {
  if (CExtraValue* v = FindExtraValue(id)) return v->GetOther1(out);
  return source_->GetExtraValueOther1(id, out, r);
}
eCamResult CAdapterBaseSettings::GetExtraValueDouble(const std::int32_t& id, double* out, std::uint32_t r) const {
  if (CExtraValue* v = FindExtraValue(id)) return v->GetDouble(out);
  return source_->GetExtraValueDouble(id, out, r);
}
eCamResult CAdapterBaseSettings::GetExtraValueBool(const std::int32_t& id, bool* out, std::uint32_t r) const {
  if (CExtraValue* v = FindExtraValue(id)) return v->GetBool(out);
  return source_->GetExtraValueBool(id, out, r);
}
eCamResult CAdapterBaseSettings::GetExtraValueInt(const std::int32_t& id, std::int32_t* out, std::uint32_t r) const {
  if (CExtraValue* v = FindExtraValue(id)) return v->GetInt(out);
  return source_->GetExtraValueInt(id, out, r);
}
eCamResult CAdapterBaseSettings::GetExtraValueOther2(const std::int32_t& id, std::uint64_t* out, std::uint32_t r) const {
  if (CExtraValue* v = FindExtraValue(id)) return v->GetOther2(out);
  return source_->GetExtraValueOther2(id, out, r);
}
eCamResult CAdapterBaseSettings::SetExtraValueOther1(const std::int32_t& id, std::uint64_t value, std::uint32_t r) {
  if (CExtraValue* v = FindExtraValue(id)) return v->SetOther1(value);
  return source_->SetExtraValueOther1(id, value, r);
}
eCamResult CAdapterBaseSettings::SetExtraValueDouble(const std::int32_t& id, double value, std::uint32_t r) {
  if (CExtraValue* v = FindExtraValue(id)) return v->SetDouble(value);
  return source_->SetExtraValueDouble(id, value, r);
}
eCamResult CAdapterBaseSettings::SetExtraValueBool(const std::int32_t& id, bool value, std::uint32_t r) {
  if (CExtraValue* v = FindExtraValue(id)) return v->SetBool(value);
  return source_->SetExtraValueBool(id, value, r);
}
eCamResult CAdapterBaseSettings::SetExtraValueInt(const std::int32_t& id, std::int32_t value, std::uint32_t r) {
  if (CExtraValue* v = FindExtraValue(id)) return v->SetInt(value);
  return source_->SetExtraValueInt(id, value, r);
}
eCamResult CAdapterBaseSettings::SetExtraValueOther2(const std::int32_t& id, std::uint64_t value, std::uint32_t r) {
  if (CExtraValue* v = FindExtraValue(id)) return v->SetOther2(value);
  return source_->SetExtraValueOther2(id, value, r);
}
eCamResult CAdapterBaseSettings::GetHistogramUpperBound(std::int32_t* out) const {
  return source_->GetHistogramUpperBound(out);
}

}  // namespace kvi::cam
