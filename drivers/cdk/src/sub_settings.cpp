#include "cdk/sub_settings.h"

#include <cstring>

#include "cdk/mode_base.h"
#include "cdk/settings_base.h"

namespace kvi::cdk {

bool CCameraTimingSettingsBase::ModeDiffers(const ICameraSettings* other) const {
  return other != nullptr && owner_->GetModeIndex() != other->GetModeIndex();
}

CCameraWhiteBalanceSettingsBase::CCameraWhiteBalanceSettingsBase(ICameraSettings* owner,
                                                                 const CCameraWhiteBalanceSettingsBase& source)
    : owner_(owner), mode_(source.mode_), gains_(source.gains_) {}

ResultCode CCameraWhiteBalanceSettingsBase::GetWhiteBalanceGains(std::int32_t* g0, std::int32_t* g1, std::int32_t* g2,
                                                                 std::int32_t* g3) const {
  if (!g0 || !g1 || !g2 || !g3) return InvalidArgument;
  if ((mode_ & 4) == 0) return NotSupported;
  *g0 = gains_[0];
  *g1 = gains_[1];
  *g2 = gains_[2];
  *g3 = gains_[3];
  return Ok;
}

ResultCode CCameraWhiteBalanceSettingsBase::SetWhiteBalanceGains(std::int32_t g0, std::int32_t g1, std::int32_t g2,
                                                                 std::int32_t g3) {
  if ((mode_ & 4) == 0) return NotSupported;
  gains_ = {g0, g1, g2, g3};
  return Ok;
}

// ---------------------------------------------------------------- extended settings

CCameraExtendedSettingsBase::CCameraExtendedSettingsBase(CCameraSettingsBase* owner) : owner_(owner) {
  const auto& modes = owner_->Modes();
  if (!modes) return;
  for (const auto& mode : *modes) {
    if (!mode) continue;
    const auto* caps = dynamic_cast<const CExtendedModeCapabilitiesBase*>(mode->GetExtendedModeCapabilities().get());
    if (caps == nullptr) continue;
    for (const auto& [id, description] : caps->Descriptions()) {
      if (description && values_.find(id) == values_.end())
        values_.emplace(id, std::unique_ptr<IExtendedValue>(description->CreateValue()));
    }
  }
}

CCameraExtendedSettingsBase::CCameraExtendedSettingsBase(CCameraSettingsBase* owner,
                                                         const CCameraExtendedSettingsBase& source)
    : owner_(owner) {
  for (const auto& [id, value] : source.values_)
    if (value) values_.emplace(id, std::unique_ptr<IExtendedValue>(value->Clone()));
}

IExtendedValue* CCameraExtendedSettingsBase::Value(const std::int32_t* id) const {
  if (id == nullptr) return nullptr;
  const auto it = values_.find(*id);
  return it == values_.end() ? nullptr : it->second.get();
}

const CExtendedModeCapabilitiesBase* CCameraExtendedSettingsBase::Capabilities() const {
  const auto mode = owner_->GetMode(-1);
  if (!mode) return nullptr;
  const auto caps = mode->GetExtendedModeCapabilities();
  // The mode keeps its capabilities alive as long as the settings' mode list holds the mode.
  return dynamic_cast<const CExtendedModeCapabilitiesBase*>(caps.get());
}

ResultCode CCameraExtendedSettingsBase::Access(const std::int32_t* id, int operation, void* argument) {
  if (!id || !argument) return InvalidArgument;
  IExtendedValue* value = Value(id);
  if (value == nullptr || Capabilities() == nullptr) return NotSupported;
  return value->Access(operation, argument);
}

ResultCode CCameraExtendedSettingsBase::CheckedStore(const std::int32_t* id, int check, int store, void* value) {
  const CExtendedModeCapabilitiesBase* caps = Capabilities();
  if (caps == nullptr) return Failed;
  IExtendedValue* object = Value(id);
  if (object == nullptr) return NotSupported;
  if (const ResultCode r = caps->QueryCapability(check, id, value, nullptr); r != Ok) return r;
  return object->Store(store, value);
}

ResultCode CCameraExtendedSettingsBase::SetUnsignedValue(const std::int32_t* id, std::uint64_t value) {
  return CheckedStore(id, 21, 7, &value);
}

ResultCode CCameraExtendedSettingsBase::SetDoubleValue(const std::int32_t* id, double value) {
  return CheckedStore(id, 22, 8, &value);
}

ResultCode CCameraExtendedSettingsBase::SetBooleanValue(const std::int32_t* id, bool value) {
  IExtendedValue* object = Value(id);
  if (object == nullptr) return NotSupported;
  return object->Store(9, &value);
}

ResultCode CCameraExtendedSettingsBase::SetIntegerValue(const std::int32_t* id, std::uint32_t value) {
  return CheckedStore(id, 23, 10, &value);
}

ResultCode CCameraExtendedSettingsBase::SetOtherValue(const std::int32_t* id, std::uint64_t value) {
  return CheckedStore(id, 24, 11, &value);
}

namespace {

// Room for a value of any kind; the pair kind starts from (1, 1).
struct ValueBuffer {
  std::int64_t first = 0;
  std::int64_t second = 0;
};

bool described(const CExtendedModeCapabilitiesBase* caps, const std::int32_t* id) {
  return id != nullptr && caps->Descriptions().count(*id) != 0;
}

}  // namespace

ResultCode CCameraExtendedSettingsBase::CheckValue(const std::int32_t* id, void* argument) {
  const CExtendedModeCapabilitiesBase* caps = Capabilities();
  if (caps == nullptr) return Failed;
  IExtendedValue* object = Value(id);
  if (!described(caps, id) || object == nullptr) return NotSupported;
  IExtendedCapabilityDescription* description = caps->Descriptions().at(*id).get();
  // Value reads 5, 6, 3, 2 pair with the description's checks 24, 25, 22, 21.
  constexpr int kinds[4][2] = {{5, 24}, {6, 25}, {3, 22}, {2, 21}};
  ResultCode result = WrongValueKind;
  for (int i = 0; i < 4; ++i) {
    ValueBuffer buffer;
    if (i == 3) buffer = {1, 1};
    result = object->Access(kinds[i][0], &buffer);
    if (result == WrongValueKind) continue;
    return description->Invoke(kinds[i][1], &buffer, argument);
  }
  return result;
}

ResultCode CCameraExtendedSettingsBase::SetPresetValue(const std::int32_t* id, std::int32_t preset, void*) {
  const CExtendedModeCapabilitiesBase* caps = Capabilities();
  if (caps == nullptr) return Failed;
  IExtendedValue* object = Value(id);
  if (!described(caps, id) || object == nullptr) return NotSupported;
  // Conversions 13, 14, 12, 11 give a value stored with operations 10, 11, 11, 7.
  constexpr int steps[4][2] = {{13, 10}, {14, 11}, {12, 11}, {11, 7}};
  ResultCode result = WrongValueKind;
  for (int i = 0; i < 4; ++i) {
    ValueBuffer buffer;
    if (i == 3) buffer = {1, 1};
    std::int32_t presetValue = preset;
    result = caps->QueryCapability(steps[i][0], id, &presetValue, &buffer);
    if (result == WrongValueKind) continue;
    if (result != Ok) return result;
    return object->Store(steps[i][1], &buffer);
  }
  return result;
}

}  // namespace kvi::cdk
