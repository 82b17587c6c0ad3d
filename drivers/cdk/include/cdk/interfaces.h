#pragma once
// The kit's interfaces: the contract between the camera layer and every camera
// driver plug-in. Operations are declared in their slot order; results are
// ResultCode values unless stated. Text is wide; objects cross the boundary as
// std::shared_ptr out-parameters that the callee replaces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdk/types.h"

namespace kvi::cdk {

class ICamera;
class ICameraMode;
class ICameraSettings;
class ICamFrame;
class ICameraFrameProcessor;
class ICameraReferenceFrameRepository;
class ICameraHotPixelsRepository;

// ---------------------------------------------------------------- frames

class CDK_INTERFACE ICamFrame {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 4
  virtual std::uint8_t* GetData() const = 0;
  virtual std::uint32_t GetDataSize() const = 0;
  virtual std::uint16_t GetBytesPerSample() const = 0;
  virtual std::uint16_t GetChannelCount() const = 0;
  virtual std::int32_t GetColorType() const = 0;
  virtual std::uint16_t GetWidth() const = 0;
  virtual std::uint16_t GetHeight() const = 0;
  virtual std::int32_t GetBitsPerSample() const = 0;
  virtual std::uint16_t GetLineStride() const = 0;
  virtual std::int32_t GetStatus() const = 0;
  virtual void SetStatus(std::int32_t status) = 0;
  virtual ~ICamFrame() = default;
};

class CDK_INTERFACE ICamRawFrame : public virtual ICamFrame {
 public:
  virtual std::uint16_t GetPatternOffsetX() const = 0;
  virtual std::uint16_t GetPatternOffsetY() const = 0;
};

// ---------------------------------------------------------------- histograms and signals

// The camera layer's histogram; the kit reads its kind, frame processors its bins.
class CDK_INTERFACE IFrameHistogram {
 public:
  virtual ~IFrameHistogram() = default;
  virtual std::int32_t GetHistogramKind() const = 0;
  virtual std::uint32_t GetBinCount() const = 0;
  virtual std::uint32_t GetChannelCount() const = 0;
  virtual std::uint32_t* GetChannelBins(std::int32_t channel) = 0;
};

// The camera layer's receiver of camera signals.
class CDK_INTERFACE ICamSignalReceiver {
 public:
  virtual ~ICamSignalReceiver() = default;
  virtual std::int32_t GetSignalType() const = 0;
  virtual void OnSignal(std::int32_t signal, std::uint64_t value, void* context) = 0;
  // The event a driver sets for signals of type 2 (a platform::Event*), null for other types.
  virtual void* GetEventHandle() const = 0;
};

class CDK_INTERFACE ICamSignalling {
 public:
  virtual ~ICamSignalling() = default;
  virtual std::int32_t GetSignalType() const = 0;
  virtual ResultCode Register(ICamSignalReceiver* receiver) = 0;
  virtual void Unregister(ICamSignalReceiver* receiver) = 0;
  virtual void Notify(std::int32_t signal, std::uint64_t value, void* context) = 0;
};

// ---------------------------------------------------------------- camera companions

class CDK_INTERFACE ICameraTemperatureCtrl {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode GetTemperature(std::int32_t sensor, double* degrees) = 0;
  // Operations 2 to 11 belong to cooled cameras; no driver of ours serves them.
  virtual ResultCode GetTargetTemperature(std::int32_t sensor, double* degrees) = 0;
  virtual ResultCode SetTargetTemperature(std::int32_t sensor, double degrees) = 0;
  virtual ResultCode GetTemperatureRange(std::int32_t sensor, double* minimum, double* maximum) = 0;
  virtual ResultCode GetCoolingPower(std::int32_t sensor, double* percent) = 0;
  virtual ResultCode SetCoolingEnabled(std::int32_t sensor, bool on) = 0;
  virtual ResultCode GetCoolingEnabled(std::int32_t sensor, bool* on) = 0;
  virtual bool IsTemperatureStable(std::int32_t sensor) = 0;
  virtual ResultCode GetFanSpeed(std::int32_t sensor, std::int32_t* speed) = 0;
  virtual ResultCode SetFanSpeed(std::int32_t sensor, std::int32_t speed) = 0;
  virtual ResultCode GetSensorCount(std::int32_t* count) = 0;
  virtual ~ICameraTemperatureCtrl() = default;
};

// Lamp states: 0 off, 1 on (camera status), 2 blinking slowly, 3 blinking fast;
// a driver answers 6 for a state its lamp cannot show.
class CDK_INTERFACE ICameraStatusLampCtrl {
 public:
  virtual ResultCode SetLampState(std::uint8_t state) = 0;
  virtual ResultCode GetLampState(std::uint8_t* state) = 0;
  virtual ~ICameraStatusLampCtrl() = default;
};

// Mix-ins a driver camera may add; found by dynamic cast from ICamera.
class CDK_INTERFACE ISerialNumber {
 public:
  virtual bool GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) = 0;
  virtual ~ISerialNumber() = default;
};

class CDK_INTERFACE IHotPixelFuncs {
 public:
  virtual int GetStoredHotPixelCount() = 0;
  virtual ~IHotPixelFuncs() = default;
};

// ---------------------------------------------------------------- capabilities

class CDK_INTERFACE IWhiteBalanceCapabilities {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetCapabilityFlags() const = 0;
  // language: in the requested language, out the language of the name given.
  virtual ResultCode GetWhiteBalanceOption(std::uint16_t index, std::int32_t* language, std::uint16_t* value,
                                           std::size_t* length, wchar_t* buffer) const = 0;
  virtual ~IWhiteBalanceCapabilities() = default;
};

class CDK_INTERFACE IShadingCorrectionCapabilities {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetCapabilityValue() const = 0;
  virtual ResultCode GetFormatKind(std::int32_t* kind) const = 0;
  virtual ResultCode GetDataFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel, std::int32_t* formatA,
                                   std::int32_t* formatB, std::uint16_t* bitsPerChannel) const = 0;
  virtual ResultCode GetValueC(std::int32_t* value) const = 0;
  virtual ResultCode GetValueD(bool* value) const = 0;
  virtual ~IShadingCorrectionCapabilities() = default;
};

class CDK_INTERFACE IHotPixelsCorrectionCapabilities {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetCapabilityValue() const = 0;
  virtual ResultCode GetFirstRecordValue(std::int32_t* value) const = 0;
  virtual std::vector<std::uint8_t> GetRecord() const = 0;
  virtual ~IHotPixelsCorrectionCapabilities() = default;
};

// The value object of one extended capability. Reads answer WrongValueKind when
// the value is of another kind. Operation numbers: 2..6 access, 7..11 store.
class CDK_INTERFACE IExtendedValue {
 public:
  virtual ~IExtendedValue() = default;
  virtual IExtendedValue* Clone() const = 0;
  virtual ResultCode Access(int operation, void* argument) = 0;
  virtual ResultCode Store(int operation, const void* value) = 0;
};

// A driver's description of one extended capability; an extension point that
// the kit reaches by operation number (1 supported, 2..14 queries, 16..25 checks).
class CDK_INTERFACE IExtendedCapabilityDescription {
 public:
  virtual ~IExtendedCapabilityDescription() = default;
  virtual ResultCode Invoke(int operation, void* first, void* second) = 0;
  // Operation 15: a new value object, owned by the caller.
  virtual IExtendedValue* CreateValue() const = 0;
};

class CDK_INTERFACE IExtendedModeCapabilities {
 public:
  virtual ResultCode GetValueH(std::int32_t* value) const = 0;
  virtual ResultCode GetValueF(double* value) const = 0;
  virtual ResultCode GetValueE(std::int32_t* value) const = 0;
  virtual ResultCode GetValueG(std::int32_t* value) const = 0;
  virtual ResultCode GetValueBlock(std::uint8_t* block16) const = 0;
  virtual ResultCode GetCapabilityIdAt(std::int32_t index, std::int32_t* id) const = 0;
  virtual ResultCode IsCapabilitySupported(const std::int32_t* id, void* argument) const = 0;
  // Per-id queries, one slot each (7 to 19): 6 for an absent id.
  virtual ResultCode QueryCapability7(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability8(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability9(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability10(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability11(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability12(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability13(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability14(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability15(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability16(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability17(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability18(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ResultCode QueryCapability19(const std::int32_t* id, void* first, void* second) const = 0;
  virtual ~IExtendedModeCapabilities() = default;
};

// ---------------------------------------------------------------- sub-settings

class CDK_INTERFACE ISubSettings {
 public:
  virtual ~ISubSettings() = default;
};

class CDK_INTERFACE ICameraTimingSettings : public ISubSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::uint64_t GetFrameTime() const = 0;
  virtual std::uint64_t GetExposureReadoutTime() const = 0;
  virtual std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const = 0;
  virtual bool RequiresRestart(ICameraSettings* to) const = 0;
  virtual std::uint64_t GetReadoutTime() const = 0;
};

class CDK_INTERFACE ICameraWhiteBalanceSettings : public ISubSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode GetWhiteBalanceMode(std::int32_t* mode) const = 0;
  virtual ResultCode SetWhiteBalanceMode(std::int32_t mode) = 0;
  // The measurement region of white balance (x, y, width, height in ROI coordinates).
  virtual ResultCode GetWhiteBalanceExtra(CamRect* region) const = 0;
  virtual ResultCode SetWhiteBalanceExtra(const CamRect* region) = 0;
  virtual ResultCode GetWhiteBalanceGains(std::int32_t* g0, std::int32_t* g1, std::int32_t* g2,
                                          std::int32_t* g3) const = 0;
  virtual ResultCode SetWhiteBalanceGains(std::int32_t g0, std::int32_t g1, std::int32_t g2, std::int32_t g3) = 0;
};

class CDK_INTERFACE ICameraShadingCorrectionSettings : public ISubSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetShadingMode() const = 0;
  virtual ResultCode SetShadingMode(std::int32_t mode) = 0;
  virtual ResultCode GetReferenceKey(std::uint64_t* key) const = 0;
  virtual ResultCode SetReferenceKey(std::uint64_t key) = 0;
};

class CDK_INTERFACE IHotPixelsCorrectionSettings : public ISubSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetHotPixelsMode() const = 0;
  virtual ResultCode SetHotPixelsMode(std::int32_t mode) = 0;
  virtual ResultCode GetRepositoryKey(std::uint64_t* key) const = 0;
  virtual ResultCode SetRepositoryKey(std::uint64_t key) = 0;
};

// Ten groups of frame-correction values; groups 1 and 3 are indexed, group 7 is an integer.
class CDK_INTERFACE ICameraFrameCorrectionSettings : public ISubSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 3
  virtual ResultCode GetCorrectionValue1(std::int32_t index, double* value) const = 0;
  virtual ResultCode SetCorrectionValue1(std::int32_t index, double value) = 0;
  virtual ResultCode GetCorrectionValue2(double* value) const = 0;
  virtual ResultCode SetCorrectionValue2(double value) = 0;
  virtual ResultCode GetCorrectionValue3(std::int32_t index, double* value) const = 0;
  virtual ResultCode SetCorrectionValue3(std::int32_t index, double value) = 0;
  virtual ResultCode GetCorrectionValue4(double* value) const = 0;
  virtual ResultCode SetCorrectionValue4(double value) = 0;
  virtual ResultCode GetCorrectionValue5(double* value) const = 0;
  virtual ResultCode SetCorrectionValue5(double value) = 0;
  virtual ResultCode GetCorrectionValue6(double* value) const = 0;
  virtual ResultCode SetCorrectionValue6(double value) = 0;
  virtual ResultCode GetCorrectionValue7(std::int32_t* value) const = 0;
  virtual ResultCode SetCorrectionValue7(std::int32_t value) = 0;
  virtual ResultCode GetCorrectionValue8(double* value) const = 0;
  virtual ResultCode SetCorrectionValue8(double value) = 0;
  virtual ResultCode GetCorrectionValue9(double* value) const = 0;
  virtual ResultCode SetCorrectionValue9(double value) = 0;
  virtual ResultCode GetCorrectionValue10(double* value) const = 0;
  virtual ResultCode SetCorrectionValue10(double value) = 0;
};

class CDK_INTERFACE IExtendedSettings : public ISubSettings {
 public:
  virtual ResultCode Reserved1() = 0;
  virtual ResultCode Reserved2() = 0;
  virtual ResultCode GetValueBlock(std::uint8_t* block16) const = 0;
  virtual ResultCode SetValueBlock(const std::uint8_t* block16) = 0;
  virtual ResultCode AccessValue2(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode AccessValue3(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode AccessValue4(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode AccessValue5(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode AccessValue6(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode SetUnsignedValue(const std::int32_t* id, std::uint64_t value) = 0;
  virtual ResultCode SetDoubleValue(const std::int32_t* id, double value) = 0;
  virtual ResultCode SetBooleanValue(const std::int32_t* id, bool value) = 0;
  virtual ResultCode SetIntegerValue(const std::int32_t* id, std::uint32_t value) = 0;
  virtual ResultCode SetOtherValue(const std::int32_t* id, std::uint64_t value) = 0;
  virtual ResultCode Reserved15() = 0;
  virtual ResultCode CheckValue(const std::int32_t* id, void* argument) = 0;
  virtual ResultCode SetPresetValue(const std::int32_t* id, std::int32_t preset, void* argument) = 0;
};

// Sub-settings types of ICameraSettings::GetSubSettings.
inline constexpr std::int32_t SubSettingsTiming = 1;
inline constexpr std::int32_t SubSettingsWhiteBalance = 3;
inline constexpr std::int32_t SubSettingsFrameCorrection = 5;
inline constexpr std::int32_t SubSettingsShadingCorrection = 6;
inline constexpr std::int32_t SubSettingsExtended = 7;
inline constexpr std::int32_t SubSettingsHotPixelsCorrection = 8;

// ---------------------------------------------------------------- mode

inline constexpr std::size_t ParameterBlockSize = 336;

class CDK_INTERFACE ICameraMode {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual std::int32_t GetModeIndex() const = 0;
  virtual std::int32_t GetColorType() const = 0;
  virtual std::int32_t GetModeKind() const = 0;
  virtual std::uint16_t GetBitDepth() const = 0;
  virtual ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const = 0;
  virtual ResultCode GetImageSize(std::uint16_t* width, std::uint16_t* height) const = 0;
  virtual ResultCode GetBinning(std::uint16_t* x, std::uint16_t* y) const = 0;
  virtual ResultCode GetExposureLimits(std::uint64_t* minimum, std::uint64_t* maximum, std::uint64_t* step) const = 0;
  virtual ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const = 0;
  virtual ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const = 0;
  virtual std::uint32_t GetSupportedFlagValues() const = 0;
  virtual ResultCode GetRangedValueLimits(std::int64_t* minimum, std::int64_t* maximum, std::int64_t* step) const = 0;
  virtual ResultCode GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                                       std::int32_t* kind) const = 0;
  virtual ResultCode GetParameterListValue(std::int32_t type, double index, double* out) const = 0;
  virtual std::uint32_t GetSupportedTriggerModes() const = 0;
  virtual std::int32_t GetReservedModeValue() const = 0;
  virtual ResultCode GetPixelFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel, std::int32_t* format3,
                                    std::int32_t* format4) const = 0;
  virtual ResultCode GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const = 0;
  virtual bool IsAcquisitionMode() const = 0;
  virtual bool SupportsHardwareRoi() const = 0;
  // size in bytes: in the capacity, out the size the name needs.
  virtual ResultCode GetName(std::size_t* size, wchar_t* buffer) const = 0;
  virtual ResultCode GetParameterBlock(std::uint8_t* block) const = 0;
  virtual std::shared_ptr<void> GetFurtherCapabilitiesA() const = 0;
  virtual std::shared_ptr<IWhiteBalanceCapabilities> GetWhiteBalanceCapabilities() const = 0;
  virtual std::shared_ptr<void> GetFurtherCapabilitiesB() const = 0;
  virtual std::shared_ptr<IShadingCorrectionCapabilities> GetShadingCorrectionCapabilities() const = 0;
  virtual std::shared_ptr<IExtendedModeCapabilities> GetExtendedModeCapabilities() const = 0;
  virtual std::shared_ptr<IHotPixelsCorrectionCapabilities> GetHotPixelsCorrectionCapabilities() const = 0;
  virtual bool GetModeProperty(std::int32_t key, std::int32_t* value) const = 0;
  virtual ResultCode GetTimingValue(std::int32_t* out) const = 0;
  virtual ~ICameraMode() = default;
};

// ---------------------------------------------------------------- settings

class CDK_INTERFACE ICameraSettings {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 3
  virtual std::shared_ptr<ISubSettings> GetSubSettings(std::int32_t type) const = 0;
  virtual bool IsValid() const = 0;
  virtual std::shared_ptr<ICameraSettings> Clone() const = 0;
  virtual std::uint32_t GetModeIndex() const = 0;
  virtual ResultCode SetModeIndex(std::uint32_t index) = 0;
  virtual std::shared_ptr<ICameraMode> GetMode(std::int32_t index) const = 0;
  virtual std::int32_t GetFlagValue() const = 0;
  virtual ResultCode SetFlagValue(std::int32_t value) = 0;
  virtual std::uint64_t GetExposureTime() const = 0;
  virtual ResultCode SetExposureTime(std::uint64_t value) = 0;
  virtual ResultCode GetParameter(std::int32_t type, double* out) const = 0;
  virtual ResultCode SetParameter(std::int32_t type, double value) = 0;
  virtual ResultCode GetRangedValue(std::uint64_t* out) const = 0;
  virtual ResultCode SetRangedValue(std::uint64_t value) = 0;
  virtual ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const = 0;
  virtual ResultCode GetRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width, std::int32_t* height) const = 0;
  virtual ResultCode SetRoi(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual std::int32_t GetTriggerMode() const = 0;
  virtual ResultCode SetTriggerMode(std::int32_t mode) = 0;
  virtual std::int32_t GetTriggerActivation() const = 0;
  virtual ResultCode SetTriggerActivation(std::int32_t activation) = 0;
  virtual std::int32_t GetListedValue() const = 0;
  virtual ResultCode SetListedValue(std::int32_t value) = 0;
  virtual ResultCode GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                          std::int32_t* height) const = 0;
  virtual ResultCode SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                            std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                            std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const = 0;
  virtual ResultCode RoiToSensor(const CamRect* in, CamRect* out) const = 0;
  virtual ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const = 0;
  virtual std::uint32_t GetTriggerModeMask() const = 0;
  virtual ~ICameraSettings() = default;
};

// ---------------------------------------------------------------- repositories and processing

class CDK_INTERFACE ICameraReferenceFrameRepository {
 public:
  using AllocateFunction = std::function<void*(std::uint32_t bytes)>;
  using FreeFunction = std::function<void(void*)>;

  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode StoreReferenceFrames(std::uint64_t key, std::uint32_t tag, ICamFrame* bright, ICamFrame* dark,
                                          AllocateFunction allocate, FreeFunction free) = 0;
  virtual ResultCode Clear() = 0;
  virtual ICamFrame* GetBrightFrame(std::uint64_t key) = 0;
  virtual ICamFrame* GetDarkFrame(std::uint64_t key) = 0;
  virtual ~ICameraReferenceFrameRepository() = default;
};

class CDK_INTERFACE ICameraHotPixelsRepository {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode SetHotPixels(std::uint64_t key, std::uint32_t unused, const std::vector<std::int32_t>& list) = 0;
  virtual std::vector<std::int32_t> GetHotPixels(std::uint64_t key) const = 0;
  virtual ~ICameraHotPixelsRepository() = default;
};

class CDK_INTERFACE ICameraFrameProcessor {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode ProcessFrame(ICamRawFrame* raw, ICameraSettings* settings, ICamFrame* output) = 0;
  virtual ResultCode ConvertFrame(std::int32_t sourceKind, ICamFrame* source, std::int32_t targetKind,
                                  ICamFrame* destination) = 0;
  virtual ResultCode MeasureFrame(ICamRawFrame* raw, ICameraSettings* settings, IFrameHistogram* histogram) = 0;
  virtual ResultCode UpdateFromSettings(ICameraSettings* settings, ICamRawFrame* raw) = 0;
  virtual ~ICameraFrameProcessor() = default;
};

// ---------------------------------------------------------------- camera

class CDK_INTERFACE ICamera {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  virtual ResultCode GetPixelSize(std::uint16_t* width, std::uint16_t* height) = 0;
  virtual ResultCode GetSensorSize(std::uint16_t* width, std::uint16_t* height) = 0;
  virtual ResultCode GetInfoString(std::int32_t type, std::size_t* length, wchar_t* buffer, void* argument) = 0;
  virtual bool IsConnected() = 0;
  virtual ResultCode Initialize() = 0;
  virtual ResultCode Uninitialize() = 0;
  virtual ResultCode GetSettings(std::shared_ptr<ICameraSettings>& out) = 0;
  virtual ResultCode SetSettings(const std::shared_ptr<ICameraSettings>& settings) = 0;
  virtual ResultCode StartAcquisition() = 0;
  virtual ResultCode StopAcquisition() = 0;
  virtual ResultCode AcquireFrame(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) = 0;
  virtual ResultCode AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) = 0;
  virtual ResultCode InvokeOptionalFeature(std::int32_t feature, void* in, void* out) = 0;
  // The camera's hot-pixel repository, shared with the camera layer; 6 and empty for a camera without one.
  virtual ResultCode GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) = 0;
  virtual ResultCode GetAcquisitionState(std::int32_t* state) = 0;
  virtual std::uint32_t GetModeCount() = 0;
  virtual std::shared_ptr<ICameraMode> GetMode(std::int32_t index) = 0;
  virtual ResultCode GetDescription(std::int32_t* kind, std::int32_t* language, std::size_t* length,
                                    wchar_t* buffer) = 0;
  virtual std::shared_ptr<ICameraTemperatureCtrl> GetTemperatureCtrl() = 0;
  virtual std::int32_t GetSignalType() = 0;
  virtual ResultCode RegisterSignalReceiver(ICamSignalReceiver* receiver) = 0;
  virtual void UnregisterSignalReceiver(ICamSignalReceiver* receiver) = 0;
  virtual std::shared_ptr<ICameraStatusLampCtrl> GetStatusLampCtrl() = 0;
  virtual ~ICamera() = default;
};

// ---------------------------------------------------------------- factory

class CDK_INTERFACE ICameraFactory {
 public:
  virtual int GetInterfaceVersion() const = 0;  // 2
  // length: in the capacity in characters (terminator included), out the name's length plus one.
  virtual ResultCode GetCameraName(std::uint32_t index, std::size_t* length, wchar_t* buffer) = 0;
  virtual ResultCode GetCamera(const wchar_t* modelName, std::uint32_t index, std::shared_ptr<ICamera>& out) = 0;
  virtual ResultCode CreateFrameProcessor(const wchar_t* modelName, std::uint32_t index,
                                          std::shared_ptr<ICameraFrameProcessor>& out) = 0;
  virtual ResultCode GetReferenceFrameRepository(const wchar_t* path, std::int32_t id,
                                                 std::shared_ptr<ICameraReferenceFrameRepository>& out) = 0;
  virtual void SetConfigDirectory(const wchar_t* directory) = 0;
  virtual ResultCode CreateAuxiliaryObject(const wchar_t* modelName, std::uint16_t index,
                                           std::shared_ptr<void>& out) = 0;
  virtual void NotifyLoaded() = 0;
  virtual void NotifyUnloading() = 0;
  virtual ~ICameraFactory() = default;
};

// The plug-in's entry, found by name.
using GetICameraFactoryFunction = ICameraFactory* (*)();
inline constexpr const char* GetICameraFactoryName = "cdk_GetICameraFactory";

}  // namespace kvi::cdk
