#pragma once
// The mode base: a plain descriptor of one acquisition mode that the driver
// fills while it builds its mode list, and the capability bases of a mode.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdk/interfaces.h"

namespace kvi::cdk {

class CCameraBase;

// Property key every mode carries: the mode's shutter type.
inline constexpr std::int32_t e_ShutterType = 4;

struct ParameterRange {
  double minimum = 0.0;
  double maximum = 0.0;
  double step = 0.0;
  std::int32_t kind = 0;  // 3: a discrete list
};

inline constexpr std::uint64_t NoExposureGrid = ~std::uint64_t{0};

class CCameraModeBase : public ICameraMode {
 public:
  // Throws std::invalid_argument when the list lacks the shutter type (key 4).
  explicit CCameraModeBase(const std::vector<std::pair<std::int32_t, std::int32_t>>& properties);
  CCameraModeBase(const CCameraModeBase&) = default;
  CCameraModeBase& operator=(const CCameraModeBase&) = delete;

  int GetInterfaceVersion() const override { return 2; }
  std::int32_t GetModeIndex() const override { return index_; }
  std::int32_t GetColorType() const override { return colorType_; }
  std::int32_t GetModeKind() const override { return modeKind_; }
  std::uint16_t GetBitDepth() const override { return bitDepth_; }
  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  ResultCode GetImageSize(std::uint16_t* width, std::uint16_t* height) const override;
  ResultCode GetBinning(std::uint16_t* x, std::uint16_t* y) const override;
  ResultCode GetExposureLimits(std::uint64_t* minimum, std::uint64_t* maximum, std::uint64_t* step) const override;
  ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const override;
  std::uint32_t GetSupportedFlagValues() const override { return flagValues_; }
  ResultCode GetRangedValueLimits(std::int64_t* minimum, std::int64_t* maximum, std::int64_t* step) const override;
  ResultCode GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                               std::int32_t* kind) const override;
  ResultCode GetParameterListValue(std::int32_t type, double index, double* out) const override;
  std::uint32_t GetSupportedTriggerModes() const override { return triggerModes_; }
  std::int32_t GetReservedModeValue() const override { return 0; }
  ResultCode GetPixelFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel, std::int32_t* format3,
                            std::int32_t* format4) const override;
  ResultCode GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const override;
  bool IsAcquisitionMode() const override { return false; }
  bool SupportsHardwareRoi() const override { return false; }
  ResultCode GetName(std::size_t* size, wchar_t* buffer) const override;
  ResultCode GetParameterBlock(std::uint8_t* block) const override;
  std::shared_ptr<void> GetFurtherCapabilitiesA() const override { return furtherA_; }
  std::shared_ptr<IWhiteBalanceCapabilities> GetWhiteBalanceCapabilities() const override { return whiteBalance_; }
  std::shared_ptr<void> GetFurtherCapabilitiesB() const override { return furtherB_; }
  std::shared_ptr<IShadingCorrectionCapabilities> GetShadingCorrectionCapabilities() const override {
    return shading_;
  }
  std::shared_ptr<IExtendedModeCapabilities> GetExtendedModeCapabilities() const override { return extended_; }
  std::shared_ptr<IHotPixelsCorrectionCapabilities> GetHotPixelsCorrectionCapabilities() const override {
    return hotPixels_;
  }
  bool GetModeProperty(std::int32_t key, std::int32_t* value) const override;
  ResultCode GetTimingValue(std::int32_t* out) const override;

  // What the driver fills while it builds its modes.
  void SetName(std::wstring name) { name_ = std::move(name); }
  const std::wstring& Name() const { return name_; }
  void SetColorType(std::int32_t type) { colorType_ = type; }
  void SetModeKind(std::int32_t kind) { modeKind_ = kind; }
  void SetBitDepth(std::uint16_t bits) { bitDepth_ = bits; }
  void SetBinning(std::uint16_t x, std::uint16_t y) {
    binningX_ = x;
    binningY_ = y;
  }
  void SetSensorArea(std::uint16_t width, std::uint16_t height) {
    sensorWidth_ = width;
    sensorHeight_ = height;
  }
  void SetImageSize(std::uint16_t width, std::uint16_t height) {
    imageWidth_ = width;
    imageHeight_ = height;
  }
  void SetExposureLimits(std::uint64_t minimum, std::uint64_t maximum, std::uint64_t step) {
    exposureMin_ = minimum;
    exposureMax_ = maximum;
    exposureStep_ = step;
  }
  void SetSupportedFlagValues(std::uint32_t mask) { flagValues_ = mask; }
  // type 1 (gain) or 2.
  void SetParameterRange(std::int32_t type, const ParameterRange& range);
  void SetRangedValueLimits(std::int64_t minimum, std::int64_t maximum, std::int64_t step) {
    rangedMin_ = minimum;
    rangedMax_ = maximum;
    rangedStep_ = step;
  }
  void SetTimingValue(std::int32_t value) { timingValue_ = value; }
  void SetSupportedTriggerModes(std::uint32_t mask) { triggerModes_ = mask; }
  void SetPixelFormat(std::uint16_t channels, std::uint16_t bytesPerChannel, std::int32_t format3,
                      std::int32_t format4) {
    channels_ = channels;
    bytesPerChannel_ = bytesPerChannel;
    format3_ = format3;
    format4_ = format4;
  }
  void AddListedValue(std::int32_t value, std::int32_t extra) { listedValues_.emplace_back(value, extra); }
  std::array<std::uint8_t, ParameterBlockSize>& ParameterBlock() { return parameterBlock_; }
  void SetModeProperty(std::int32_t key, std::int32_t value) { properties_[key] = value; }
  void SetWhiteBalanceCapabilities(std::shared_ptr<IWhiteBalanceCapabilities> c) { whiteBalance_ = std::move(c); }
  void SetShadingCorrectionCapabilities(std::shared_ptr<IShadingCorrectionCapabilities> c) { shading_ = std::move(c); }
  void SetExtendedModeCapabilities(std::shared_ptr<IExtendedModeCapabilities> c) { extended_ = std::move(c); }
  void SetHotPixelsCorrectionCapabilities(std::shared_ptr<IHotPixelsCorrectionCapabilities> c) {
    hotPixels_ = std::move(c);
  }

  std::uint16_t PixelWidth() const { return pixelWidth_; }
  std::uint16_t PixelHeight() const { return pixelHeight_; }
  ICamera* OwningCamera() const { return camera_; }

 protected:
  const ParameterRange& Range(std::int32_t type) const { return type == 2 ? range2_ : range1_; }

 private:
  friend class CCameraBase;  // AddMode numbers the mode and fills what the camera knows

  std::int32_t index_ = 0;
  std::int32_t colorType_ = 1;
  std::int32_t modeKind_ = 2;
  std::uint16_t bitDepth_ = 0;
  std::uint16_t binningX_ = 1;
  std::uint16_t binningY_ = 1;
  std::uint16_t sensorWidth_ = 0;
  std::uint16_t sensorHeight_ = 0;
  std::uint16_t imageWidth_ = 0;
  std::uint16_t imageHeight_ = 0;
  std::uint64_t exposureMin_ = 0;
  std::uint64_t exposureMax_ = 0;
  std::uint64_t exposureStep_ = 0;
  std::uint32_t flagValues_ = 0;
  ParameterRange range1_;
  ParameterRange range2_;
  std::int64_t rangedMin_ = 0;
  std::int64_t rangedMax_ = 0;
  std::int64_t rangedStep_ = 0;
  std::int32_t timingValue_ = 0;
  std::uint32_t triggerModes_ = 0;
  std::uint16_t channels_ = 0;
  std::uint16_t bytesPerChannel_ = 0;
  std::int32_t format3_ = 1;
  std::int32_t format4_ = 1;
  std::vector<std::pair<std::int32_t, std::int32_t>> listedValues_;
  std::array<std::uint8_t, ParameterBlockSize> parameterBlock_{};
  std::wstring name_;
  std::map<std::int32_t, std::int32_t> properties_;
  std::uint16_t pixelWidth_ = 0;
  std::uint16_t pixelHeight_ = 0;
  std::uint16_t sensorWidthCopy_ = 0;
  std::uint16_t sensorHeightCopy_ = 0;
  ICamera* camera_ = nullptr;
  std::shared_ptr<void> furtherA_;
  std::shared_ptr<IWhiteBalanceCapabilities> whiteBalance_;
  std::shared_ptr<void> furtherB_;
  std::shared_ptr<IShadingCorrectionCapabilities> shading_;
  std::shared_ptr<IExtendedModeCapabilities> extended_;
  std::shared_ptr<IHotPixelsCorrectionCapabilities> hotPixels_;
};

// ---------------------------------------------------------------- capability bases

struct WhiteBalanceOption {
  std::uint16_t value = 0;
  std::map<std::int32_t, std::wstring> names;  // language id -> display name
};

class CWhiteBalanceCapabilitiesBase : public IWhiteBalanceCapabilities {
 public:
  // Flag bit 0: named options are available.
  CWhiteBalanceCapabilitiesBase(std::int32_t flags, std::vector<WhiteBalanceOption>&& options)
      : flags_(flags), options_(std::move(options)) {}
  int GetInterfaceVersion() const override { return 2; }
  std::int32_t GetCapabilityFlags() const override { return flags_; }
  ResultCode GetWhiteBalanceOption(std::uint16_t index, std::int32_t* language, std::uint16_t* value,
                                   std::size_t* length, wchar_t* buffer) const override;

 private:
  std::int32_t flags_;
  std::vector<WhiteBalanceOption> options_;
};

// The data format record of the shading capabilities, as drivers pass it.
struct ShadingDataFormat {
  std::int32_t formatKind = 0;
  std::uint16_t channels = 0;
  std::uint16_t bytesPerChannel = 0;
  std::int32_t formatA = 0;
  std::uint16_t bitsPerChannel = 0;
  std::uint16_t unused = 0;
  std::int32_t formatB = 0;
};
static_assert(sizeof(ShadingDataFormat) == 20);

class CShadingCorrectionCapabilitiesBase : public IShadingCorrectionCapabilities {
 public:
  CShadingCorrectionCapabilitiesBase(std::int32_t capability, const ShadingDataFormat* format, std::int32_t valueC,
                                     std::int32_t valueD);
  int GetInterfaceVersion() const override { return 2; }
  std::int32_t GetCapabilityValue() const override { return capability_; }
  ResultCode GetFormatKind(std::int32_t* kind) const override;
  ResultCode GetDataFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel, std::int32_t* formatA,
                           std::int32_t* formatB, std::uint16_t* bitsPerChannel) const override;
  ResultCode GetValueC(std::int32_t* value) const override;
  ResultCode GetValueD(bool* value) const override;

 private:
  std::int32_t capability_;
  ShadingDataFormat format_;
  std::int32_t valueC_;
  std::int32_t valueD_;
};

class CHotPixelsCorrectionCapabilitiesBase : public IHotPixelsCorrectionCapabilities {
 public:
  // record: 32 bytes, copied.
  CHotPixelsCorrectionCapabilitiesBase(std::int32_t capability, const std::uint8_t* record);
  int GetInterfaceVersion() const override { return 2; }
  std::int32_t GetCapabilityValue() const override { return capability_; }
  ResultCode GetFirstRecordValue(std::int32_t* value) const override;
  std::vector<std::uint8_t> GetRecord() const override;

 private:
  std::int32_t capability_;
  std::array<std::uint8_t, 32> record_{};
};

class CExtendedModeCapabilitiesBase : public IExtendedModeCapabilities {
 public:
  using DescriptionMap = std::map<std::int32_t, std::shared_ptr<IExtendedCapabilityDescription>>;

  CExtendedModeCapabilitiesBase(const DescriptionMap& descriptions, std::int32_t valueE, const std::uint8_t* block16,
                                double valueF, std::int32_t valueG, std::int32_t valueH);
  CExtendedModeCapabilitiesBase(double valueF, std::int32_t valueG, std::int32_t valueE, const std::uint8_t* block16,
                                std::int32_t valueH);

  ResultCode GetValueH(std::int32_t* value) const override;
  ResultCode GetValueF(double* value) const override;
  ResultCode GetValueE(std::int32_t* value) const override;
  ResultCode GetValueG(std::int32_t* value) const override;
  ResultCode GetValueBlock(std::uint8_t* block16) const override;
  ResultCode GetCapabilityIdAt(std::int32_t index, std::int32_t* id) const override;
  ResultCode IsCapabilitySupported(const std::int32_t* id, void* argument) const override;
  // Query slot n reaches the description's operation n - 5.
  ResultCode QueryCapability7(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 2, a, b); }
  ResultCode QueryCapability8(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 3, a, b); }
  ResultCode QueryCapability9(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 4, a, b); }
  ResultCode QueryCapability10(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 5, a, b); }
  ResultCode QueryCapability11(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 6, a, b); }
  ResultCode QueryCapability12(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 7, a, b); }
  ResultCode QueryCapability13(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 8, a, b); }
  ResultCode QueryCapability14(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 9, a, b); }
  ResultCode QueryCapability15(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 10, a, b); }
  ResultCode QueryCapability16(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 11, a, b); }
  ResultCode QueryCapability17(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 12, a, b); }
  ResultCode QueryCapability18(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 13, a, b); }
  ResultCode QueryCapability19(const std::int32_t* id, void* a, void* b) const override { return Forward(id, 14, a, b); }
  // Per-id checks of a value before it is stored (slots 21 to 24 of the class).
  virtual ResultCode CheckCapability21(const std::int32_t* id, void* value) const { return Forward(id, 16, value, nullptr); }
  virtual ResultCode CheckCapability22(const std::int32_t* id, void* value) const { return Forward(id, 17, value, nullptr); }
  virtual ResultCode CheckCapability23(const std::int32_t* id, void* value) const { return Forward(id, 19, value, nullptr); }
  virtual ResultCode CheckCapability24(const std::int32_t* id, void* value) const { return Forward(id, 20, value, nullptr); }
  // The query or check of that slot number (7 to 19, 21 to 24), through the virtual slots; 6 for another number.
  ResultCode QueryCapability(int slot, const std::int32_t* id, void* first, void* second) const;

  const DescriptionMap& Descriptions() const { return descriptions_; }

 private:
  IExtendedCapabilityDescription* Find(const std::int32_t* id) const;
  ResultCode Forward(const std::int32_t* id, int operation, void* first, void* second) const;

  DescriptionMap descriptions_;
  std::int32_t valueE_;
  std::array<std::uint8_t, 16> block_{};
  double valueF_;
  std::int32_t valueG_;
  std::int32_t valueH_;
};

}  // namespace kvi::cdk
