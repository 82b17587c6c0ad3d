#pragma once
// Bases of the sub-settings a settings object owns for optional features.
// Each keeps a plain pointer to its owning settings and must not outlive it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "cdk/interfaces.h"

namespace kvi::cdk {

class CCameraSettingsBase;
class CExtendedModeCapabilitiesBase;

class CCameraTimingSettingsBase : public ICameraTimingSettings {
 public:
  explicit CCameraTimingSettingsBase(ICameraSettings* owner) : owner_(owner) {}
  int GetInterfaceVersion() const override { return 2; }
  // True when the owner's mode differs from the other settings' mode.
  bool ModeDiffers(const ICameraSettings* other) const;

 protected:
  ICameraSettings* Owner() const { return owner_; }

 private:
  ICameraSettings* owner_;
};

class CCameraWhiteBalanceSettingsBase : public ICameraWhiteBalanceSettings {
 public:
  explicit CCameraWhiteBalanceSettingsBase(ICameraSettings* owner) : owner_(owner) {}
  CCameraWhiteBalanceSettingsBase(ICameraSettings* owner, const CCameraWhiteBalanceSettingsBase& source);

  int GetInterfaceVersion() const override { return 2; }
  ResultCode GetWhiteBalanceMode(std::int32_t* mode) const override { return Unsupported(mode); }
  ResultCode SetWhiteBalanceMode(std::int32_t) override { return NotSupported; }
  ResultCode GetWhiteBalanceExtra(CamRect* region) const override { return Unsupported(region); }
  ResultCode SetWhiteBalanceExtra(const CamRect*) override { return NotSupported; }
  ResultCode GetWhiteBalanceGains(std::int32_t* g0, std::int32_t* g1, std::int32_t* g2,
                                  std::int32_t* g3) const override;
  ResultCode SetWhiteBalanceGains(std::int32_t g0, std::int32_t g1, std::int32_t g2, std::int32_t g3) override;

 protected:
  ICameraSettings* Owner() const { return owner_; }
  std::int32_t StoredMode() const { return mode_; }
  void StoreMode(std::int32_t mode) { mode_ = mode; }

 private:
  ICameraSettings* owner_;
  std::int32_t mode_ = 0;
  std::array<std::int32_t, 4> gains_{};
};

// Shading and hot-pixel correction keep the same values: a mode and the key of
// their data in the repositories.
template <class Interface>
class CCorrectionSettingsBase : public Interface {
 public:
  explicit CCorrectionSettingsBase(ICameraSettings* owner) : owner_(owner) {}
  CCorrectionSettingsBase(ICameraSettings* owner, const CCorrectionSettingsBase& source)
      : owner_(owner), mode_(source.mode_), key_(source.key_) {}
  int GetInterfaceVersion() const override { return 2; }

 protected:
  ICameraSettings* Owner() const { return owner_; }
  ICameraSettings* owner_;
  std::int32_t mode_ = 0;
  std::uint64_t key_ = 0;
};

class CCameraShadingCorrectionSettingsBase : public CCorrectionSettingsBase<ICameraShadingCorrectionSettings> {
 public:
  using CCorrectionSettingsBase::CCorrectionSettingsBase;
  std::int32_t GetShadingMode() const override { return mode_; }
  ResultCode SetShadingMode(std::int32_t mode) override {
    mode_ = mode;
    return Ok;
  }
  ResultCode GetReferenceKey(std::uint64_t* key) const override {
    if (!key) return InvalidArgument;
    *key = key_;
    return Ok;
  }
  ResultCode SetReferenceKey(std::uint64_t key) override {
    key_ = key;
    return Ok;
  }
};

class CHotPixelsCorrectionSettingsBase : public CCorrectionSettingsBase<IHotPixelsCorrectionSettings> {
 public:
  using CCorrectionSettingsBase::CCorrectionSettingsBase;
  std::int32_t GetHotPixelsMode() const override { return mode_; }
  ResultCode SetHotPixelsMode(std::int32_t mode) override {
    mode_ = mode;
    return Ok;
  }
  ResultCode GetRepositoryKey(std::uint64_t* key) const override {
    if (!key) return InvalidArgument;
    *key = key_;
    return Ok;
  }
  ResultCode SetRepositoryKey(std::uint64_t key) override {
    key_ = key;
    return Ok;
  }
};

class CCameraFrameCorrectionSettingsBase : public ICameraFrameCorrectionSettings {
 public:
  explicit CCameraFrameCorrectionSettingsBase(ICameraSettings* owner) : owner_(owner) {}
  int GetInterfaceVersion() const override { return 3; }
  ResultCode GetCorrectionValue1(std::int32_t, double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue1(std::int32_t, double) override { return NotSupported; }
  ResultCode GetCorrectionValue2(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue2(double) override { return NotSupported; }
  ResultCode GetCorrectionValue3(std::int32_t, double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue3(std::int32_t, double) override { return NotSupported; }
  ResultCode GetCorrectionValue4(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue4(double) override { return NotSupported; }
  ResultCode GetCorrectionValue5(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue5(double) override { return NotSupported; }
  ResultCode GetCorrectionValue6(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue6(double) override { return NotSupported; }
  ResultCode GetCorrectionValue7(std::int32_t* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue7(std::int32_t) override { return NotSupported; }
  ResultCode GetCorrectionValue8(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue8(double) override { return NotSupported; }
  ResultCode GetCorrectionValue9(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue9(double) override { return NotSupported; }
  ResultCode GetCorrectionValue10(double* value) const override { return Unsupported(value); }
  ResultCode SetCorrectionValue10(double) override { return NotSupported; }

 protected:
  ICameraSettings* Owner() const { return owner_; }

 private:
  ICameraSettings* owner_;
};

class CCameraExtendedSettingsBase : public IExtendedSettings {
 public:
  // One value object per capability id that the owner's modes describe; the
  // first mode describing an id decides it.
  explicit CCameraExtendedSettingsBase(CCameraSettingsBase* owner);
  CCameraExtendedSettingsBase(CCameraSettingsBase* owner, const CCameraExtendedSettingsBase& source);
  CCameraExtendedSettingsBase(const CCameraExtendedSettingsBase&) = delete;
  CCameraExtendedSettingsBase& operator=(const CCameraExtendedSettingsBase&) = delete;

  ResultCode Reserved1() override { return NotSupported; }
  ResultCode Reserved2() override { return NotSupported; }
  ResultCode GetValueBlock(std::uint8_t* block16) const override { return Unsupported(block16); }
  ResultCode SetValueBlock(const std::uint8_t*) override { return NotSupported; }
  ResultCode AccessValue2(const std::int32_t* id, void* argument) override { return Access(id, 2, argument); }
  ResultCode AccessValue3(const std::int32_t* id, void* argument) override { return Access(id, 3, argument); }
  ResultCode AccessValue4(const std::int32_t* id, void* argument) override { return Access(id, 4, argument); }
  ResultCode AccessValue5(const std::int32_t* id, void* argument) override { return Access(id, 5, argument); }
  ResultCode AccessValue6(const std::int32_t* id, void* argument) override { return Access(id, 6, argument); }
  ResultCode SetUnsignedValue(const std::int32_t* id, std::uint64_t value) override;
  ResultCode SetDoubleValue(const std::int32_t* id, double value) override;
  ResultCode SetBooleanValue(const std::int32_t* id, bool value) override;
  ResultCode SetIntegerValue(const std::int32_t* id, std::uint32_t value) override;
  ResultCode SetOtherValue(const std::int32_t* id, std::uint64_t value) override;
  ResultCode Reserved15() override { return NotSupported; }
  ResultCode CheckValue(const std::int32_t* id, void* argument) override;
  ResultCode SetPresetValue(const std::int32_t* id, std::int32_t preset, void* argument) override;

 protected:
  CCameraSettingsBase* Owner() const { return owner_; }

 private:
  IExtendedValue* Value(const std::int32_t* id) const;
  // The current mode's capabilities when they are the kit's base class.
  const CExtendedModeCapabilitiesBase* Capabilities() const;
  ResultCode Access(const std::int32_t* id, int operation, void* argument);
  ResultCode CheckedStore(const std::int32_t* id, int check, int store, void* value);

  CCameraSettingsBase* owner_;
  std::map<std::int32_t, std::unique_ptr<IExtendedValue>> values_;
};

}  // namespace kvi::cdk
