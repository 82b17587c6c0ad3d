#pragma once
// The adapter base: a camera that stands in front of another camera (its
// source) and forwards every operation, so that a concrete adapter overrides
// only what it changes. Compiled into each adapter plug-in.

#include <map>
#include <memory>
#include <mutex>

#include "kvi/cam/camera.h"

namespace kvi::cam {

class CAdapterBaseSettings;

class CAdapterBase : public ICamera,
                     public ICameraFrameProcessor,
                     public ICameraReferenceFrameRepository,
                     public ICameraLensCorrector {
 public:
  // Throws std::invalid_argument without a source camera.
  CAdapterBase(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
               std::shared_ptr<ICameraReferenceFrameRepository> repository,
               std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension);
  ~CAdapterBase() override;
  CAdapterBase(const CAdapterBase&) = delete;
  CAdapterBase& operator=(const CAdapterBase&) = delete;

  // IMultithreadAware
  eCamResult MultithreadOp0(tSlotArg a, tSlotArg b, tSlotArg c) override;
  eCamResult MultithreadOp1(tSlotArg a, tSlotArg b, tSlotArg c) override;

  // ICamera
  eCamResult GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t reserved) override;
  tPixelSize GetPixelSize() override;
  tSlotRecord Slot5() override;
  eCamResult Slot6(tSlotArg a) override;
  eCamResult Initialize(const tCameraOptions* options) override;
  eCamResult Uninitialize() override;
  std::shared_ptr<ICameraSettings> GetSettings() override = 0;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StartAcquisition() override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  eCamResult AcquireRawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) override;
  eCamResult Slot15(void* a, bool b, tSlotArg c) override;
  std::uint32_t GetModeCount() override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) override;
  eCamResult Slot19(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult GetHistogramOffset(std::int32_t* out) override;
  eCamResult Slot21(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot22(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot23(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot24(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot25(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot26(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot27(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot28(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot29(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot30(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot31(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot32(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot33(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot34(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot35(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot36(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot37(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot38(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot39(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  eCamResult Slot40(tSlotArg a, tSlotArg b, tSlotArg c, tSlotArg d) override;
  // Slot 41: runs under the lock once the source has opened; 15 when the
  // adapter is already initialised, else 0.
  virtual eCamResult OnSourceInitialized(const tCameraOptions* options, eCamResult sourceResult);

  // ICameraFrameProcessor
  eCamResult ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) override;
  eCamResult ProcessorSlot1(std::uint32_t modeA, tSlotArg a, std::uint32_t modeB, tSlotArg b) override;
  eCamResult ProcessorSlot2(tSlotArg a, const ICameraSettings& settings, tSlotArg b) override;
  eCamResult ProcessorSlot3(const ICameraSettings& settings, tSlotArg a) override;

  // ICameraReferenceFrameRepository
  eCamResult StoreReferenceFrames(std::uint64_t key, std::uint32_t referenceIndex, const CCamRawFrame& first,
                                  const CCamRawFrame& second, tAllocate allocate, tFree free) override;
  eCamResult Reset() override;
  bool RepositorySlot2(tSlotArg a, tSlotArg b, tSlotArg c) override;
  bool RepositorySlot3(tSlotArg a, tSlotArg b, tSlotArg c) override;

  // ICameraLensCorrector
  eCamResult LensSlot0(tSlotArg a, const ICameraSettings& settings, tSlotArg b) override;
  eCamResult LensSlot1(tSlotArg a, const ICameraSettings& settings, tSlotArg b, tSlotArg c, tSlotArg d,
                   tSlotArg e) override;
  eCamResult LensSlot2(tSlotArg a, const ICameraSettings& settings, tSlotArg b) override;
  eCamResult LensSlot3(tSlotArg a, tSlotArg b, tSlotArg c) override;
  eCamResult LensSlot4(tSlotArg a, tSlotArg b, tSlotArg c) override;
  eCamResult LensSlot5(tSlotArg a, tSlotArg b, tSlotArg c) override;

  // The binder's side: the adapter as each of its interfaces, sharing its ownership.
  void SetSelfReferences(const std::shared_ptr<CAdapterBase>& self);
  std::shared_ptr<void> Extension() const { return extension_; }
  std::shared_ptr<ICamera> SelfCamera() const { return selfCamera_.lock(); }
  std::shared_ptr<ICameraFrameProcessor> SelfProcessor() const { return selfProcessor_.lock(); }
  std::shared_ptr<ICameraReferenceFrameRepository> SelfRepository() const { return selfRepository_.lock(); }
  std::shared_ptr<ICameraLensCorrector> SelfLensCorrector() const { return selfLensCorrector_.lock(); }

  bool IsInitialized() const { return initialized_; }
  const std::shared_ptr<ICamera>& SourceCamera() const { return camera_; }
  const std::shared_ptr<ICameraFrameProcessor>& SourceProcessor() const { return processor_; }

 protected:
  std::recursive_mutex& Lock() const { return lock_; }

 private:
  std::shared_ptr<ICamera> camera_;
  std::shared_ptr<ICameraFrameProcessor> processor_;
  std::shared_ptr<ICameraLensCorrector> lensCorrector_;
  std::shared_ptr<ICameraReferenceFrameRepository> repository_;
  std::shared_ptr<void> extension_;
  mutable std::recursive_mutex lock_;
  std::weak_ptr<ICamera> selfCamera_;
  std::weak_ptr<ICameraFrameProcessor> selfProcessor_;
  std::weak_ptr<ICameraReferenceFrameRepository> selfRepository_;
  std::weak_ptr<ICameraLensCorrector> selfLensCorrector_;
  bool initialized_ = false;
};

class CAdapterBaseMode : public ICameraMode {
 public:
  // Throws std::invalid_argument without a source mode.
  explicit CAdapterBaseMode(std::shared_ptr<ICameraMode> source);

  const std::shared_ptr<ICameraMode>& Source() const { return source_; }

  std::uint32_t GetModeIndex() const override;
  eCamResult Slot1(tSlotArg a) const override;
  eCamResult Slot2(tSlotArg a) const override;
  std::uint32_t GetUsageFlags() const override;
  std::uint16_t GetBitDepth() const override;
  tSlotRecord Slot5() const override;
  tBinning GetBinning() const override;
  tImageSize GetImageSize() const override;
  tExposureLimits GetExposureLimits() const override;
  eCamResult RoundExposureUp(std::uint64_t time, std::uint64_t* out) const override;
  eCamResult RoundExposureDown(std::uint64_t time, std::uint64_t* out) const override;
  std::uint32_t GetSupportedExposureModes() const override;
  tSlotRecord Slot12() const override;
  tParameterRange GetParameterRange(std::uint32_t type) const override;
  eCamResult GetParameterListValue(std::uint32_t type, double index, double* out) const override;
  eCamResult Slot15(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot16(tSlotArg a, tSlotArg b) const override;
  tPixelFormat GetPixelFormat() const override;
  eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const override;
  eCamResult Slot19(tSlotArg a, tSlotArg b) const override;
  tCapabilities GetFeatureFlags() const override;
  eCamResult Slot21(tSlotArg a, tSlotArg b) const override;
  eCamResult GetAeTargetAbove(double value, double* out, std::int16_t* kind) const override;
  eCamResult GetAeTargetBelow(double value, double* out, std::int16_t* kind) const override;
  bool SupportsAutoExposure() const override;
  bool AllowsAutoWhiteBalance() const override;
  eCamResult GetAeAdjustmentEntry(std::uint16_t index, std::int32_t* value, ICamString* label) const override;
  eCamResult GetAeModeEntry(std::uint16_t index, std::int32_t* id, ICamString* name) const override;
  eCamResult GetWhiteBalanceModes(std::int32_t* mask) const override;
  eCamResult Slot29(std::uint16_t index, tSlotArg a, tSlotArg b, ICamString* text) const override;
  eCamResult Slot30(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot31(tSlotArg a, tSlotArg b) const override;
  std::uint16_t GetReferenceModeIndex() const override;
  tSensorRecord Slot33() const override;
  eCamResult Slot34(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot35(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot36(tSlotArg a, tSlotArg b) const override;
  eCamResult GetColorSpace(std::int32_t* out) const override;
  eCamResult Slot38(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot39(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot40(tSlotArg a, tSlotArg b) const override;
  eCamResult Slot41(tSlotArg a, tSlotArg b) const override;
  eCamResult GetExtraValueId(std::int32_t index, std::int32_t* id) const override;
  eCamResult ExtraQuery43(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery44(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery45(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery46(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery47(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery48(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery49(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery50(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery51(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery52(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery53(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery54(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery55(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  eCamResult ExtraQuery56(const std::int32_t& id, tSlotArg a, tSlotArg b, tSlotArg c) const override;
  bool MapExtraValueId(const std::int32_t& id, std::int32_t* out) const override;
  eCamResult Slot58(tSlotArg a, tSlotArg b) const override;

 private:
  std::shared_ptr<ICameraMode> source_;
};

class CAdapterBaseSettings : public ICameraSettings {
 public:
  // Throws std::invalid_argument without source settings.
  explicit CAdapterBaseSettings(std::shared_ptr<ICameraSettings> source);
  ~CAdapterBaseSettings() override;
  CAdapterBaseSettings(const CAdapterBaseSettings&) = delete;
  CAdapterBaseSettings& operator=(const CAdapterBaseSettings&) = delete;

  const std::shared_ptr<ICameraSettings>& Source() const { return source_; }
  // The source settings an adapter settings object wraps; null for any other object.
  static ICameraSettings* Unwrap(const ICameraSettings& settings);

  std::shared_ptr<ICameraSettings> Clone() const override = 0;
  eCamResult Slot1(tSlotArg a) override;
  eCamResult SetExposureMode(std::uint32_t mode, std::uint32_t reserved) override;
  std::uint32_t GetExposureMode(std::uint32_t reserved) const override;
  eCamResult SetExposureTime(std::uint64_t time, std::uint32_t reserved) override;
  std::uint64_t GetExposureTime(std::uint32_t reserved) const override;
  eCamResult SetBlackLevel(std::int32_t level) override;
  eCamResult GetBlackLevel(std::uint64_t* out) const override;
  eCamResult SetParameter(std::uint32_t type, double value, std::uint32_t reserved) override;
  eCamResult GetParameter(std::uint32_t type, double* out, std::uint32_t reserved) const override;
  eCamResult SetModeIndex(std::uint32_t index) override;
  std::uint32_t GetModeIndex() const override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override;
  eCamResult TransferTo(const ICameraSettings& target) const override;
  tRoi GetRoi() const override;
  eCamResult SetRoi(tRoi roi) override;
  std::int64_t Slot16() const override;
  eCamResult Slot17(tSlotArg a) override;
  eCamResult Slot18(tSlotArg a) override;
  std::uint64_t GetSettlingTime(const ICameraSettings& next) const override;
  eCamResult Slot20(const ICameraSettings& other) override;
  std::uint32_t GetUsage() const override;
  eCamResult SetUsage(std::uint32_t usage) override;
  eCamResult Slot23(tSlotArg a) override;
  eCamResult Slot24(tSlotArg a) override;
  eCamResult GetMeasurementEnabled() const override;
  eCamResult SetMeasurementEnabled(bool on) override;
  eCamResult SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  eCamResult GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) const override;
  eCamResult Slot29(tSlotArg a) override;
  eCamResult DescribeFrame(CCamFrame& frame) const override;
  eCamResult DescribeRawFrame(CCamRawFrame& frame) const override;
  eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) override;
  eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const override;
  eCamResult SetChannelValue(std::uint32_t channel, double value) override;
  eCamResult GetChannelValue(std::uint32_t channel, double* out) const override;
  eCamResult SetImageParameter(std::uint32_t parameter, double value) override;
  eCamResult GetImageParameter(std::uint32_t parameter, double* out) const override;
  eCamResult Slot38(tSlotArg a) override;
  eCamResult Slot39(tSlotArg a) override;
  eCamResult Slot40(tSlotArg a) override;
  eCamResult Slot41(tSlotArg a) override;
  eCamResult SetChannelBlackLevel(std::uint32_t channel, std::int32_t level) override;
  eCamResult GetChannelBlackLevel(std::uint32_t channel, std::int32_t* out) const override;
  eCamResult SetSaturation(double value) override;
  eCamResult GetSaturation(double* out) const override;
  eCamResult SetContrast(double value) override;
  eCamResult GetContrast(double* out) const override;
  eCamResult SetBrightness(std::int32_t value) override;
  eCamResult GetBrightness(std::int32_t* out) const override;
  eCamResult SetSharpness(double value) override;
  eCamResult GetSharpness(double* out) const override;
  eCamResult Slot52(tSlotArg a) override;
  eCamResult Slot53(tSlotArg a) override;
  eCamResult Slot54(tSlotArg a) override;
  eCamResult Slot55(tSlotArg a) override;
  eCamResult SetAeRegion(double area, std::int32_t x, std::int32_t y) override;
  eCamResult GetAeRegion(double* area, std::int32_t* kind, std::int32_t* x, std::int32_t* y) const override;
  eCamResult SetAeAdjustment(std::int32_t step) override;
  eCamResult GetAeAdjustment(std::int32_t* out) const override;
  eCamResult SetAeMetering(std::int32_t metering) override;
  eCamResult GetAeMetering(std::int32_t* out) const override;
  eCamResult SetWhiteBalanceMode(std::uint32_t mode, const tRoi* region) override;
  eCamResult GetWhiteBalanceMode(std::int32_t* out, std::uint32_t reserved) const override;
  eCamResult Slot64(tSlotArg a) override;
  eCamResult Slot65(tSlotArg a) override;
  eCamResult SetBlackBalance(std::uint32_t mode, const tRoi* region, std::uint32_t reserved) override;
  eCamResult GetBlackBalance(std::int32_t* mode, tRoi* region) const override;
  eCamResult SetShadingMode(std::uint32_t mode) override;
  std::uint32_t GetShadingMode() const override;
  eCamResult SetShadingKey(std::uint64_t key) override;
  eCamResult Slot71(tSlotArg a) override;
  eCamResult Slot72(tSlotArg a) override;
  eCamResult Slot73(tSlotArg a) override;
  eCamResult Slot74(tSlotArg a) override;
  eCamResult Slot75(tSlotArg a) override;
  eCamResult Slot76(tSlotArg a) override;
  eCamResult Slot77(tSlotArg a) override;
  eCamResult Slot78(tSlotArg a) override;
  eCamResult Slot79(tSlotArg a) override;
  eCamResult Slot80(tSlotArg a) override;
  eCamResult Slot81(tSlotArg a) override;
  eCamResult Slot82(tSlotArg a) override;
  eCamResult Slot83(tSlotArg a) override;
  eCamResult Slot84(tSlotArg a) override;
  eCamResult Slot85(tSlotArg a) override;
  eCamResult GetExtraValueOther1(const std::int32_t& id, std::uint64_t* out, std::uint32_t r) const override;
  eCamResult GetExtraValueDouble(const std::int32_t& id, double* out, std::uint32_t r) const override;
  eCamResult GetExtraValueBool(const std::int32_t& id, bool* out, std::uint32_t r) const override;
  eCamResult GetExtraValueInt(const std::int32_t& id, std::int32_t* out, std::uint32_t r) const override;
  eCamResult GetExtraValueOther2(const std::int32_t& id, std::uint64_t* out, std::uint32_t r) const override;
  eCamResult SetExtraValueOther1(const std::int32_t& id, std::uint64_t value, std::uint32_t r) override;
  eCamResult SetExtraValueDouble(const std::int32_t& id, double value, std::uint32_t r) override;
  eCamResult SetExtraValueBool(const std::int32_t& id, bool value, std::uint32_t r) override;
  eCamResult SetExtraValueInt(const std::int32_t& id, std::int32_t value, std::uint32_t r) override;
  eCamResult SetExtraValueOther2(const std::int32_t& id, std::uint64_t value, std::uint32_t r) override;
  eCamResult GetHistogramUpperBound(std::int32_t* out) const override;

 protected:
  // Puts a value of the object's own under the identifier, replacing any held one.
  void InsertExtraValue(std::int32_t id, std::unique_ptr<CExtraValue> value);
  CExtraValue* FindExtraValue(std::int32_t id) const;
  // Clones of every value the other object holds.
  void CopyExtraValuesFrom(const CAdapterBaseSettings& other);

 private:
  std::shared_ptr<ICameraSettings> source_;
  std::map<std::int32_t, std::unique_ptr<CExtraValue>> extraValues_;
};

}  // namespace kvi::cam
