#pragma once
// The camera layer's cameras: each wraps a driver camera of the driver kit and
// offers every driver mode as processed modes of 8 and full-depth samples in
// colour spaces 1, 2 and 5; raw frames are developed here.

#include <cstdint>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdk/interfaces.h"
#include "kvi/cam/camera.h"
#include "platform/module.h"

namespace oprel {

using namespace kvi::cam;
namespace cdk = kvi::cdk;

struct Driver {
  // Lent to the plug-in, which keeps the pointer: it lives as long as the
  // plug-in stays loaded for a camera, mode or repository, past the layer's exit.
  std::wstring configDirectory;
  std::unique_ptr<platform::Module> module;
  cdk::ICameraFactory* factory = nullptr;
  std::string baseName;
};

// What a processed mode is made of.
struct ModeInfo {
  std::uint32_t index = 0;
  std::int32_t driverMode = 0;
  std::uint16_t reference = 0;  // first processed mode of the same driver mode
  bool colour = true;
  std::uint16_t bytes = 1;
  std::uint16_t bits = 8;
  std::uint16_t driverBits = 8;
  std::int32_t colorSpace = 1;
  tImageSize size;
};

class COprelMode : public ICameraMode {
 public:
  COprelMode(std::shared_ptr<Driver> plugin, std::shared_ptr<cdk::ICameraMode> driver, const ModeInfo& info)
      : plugin_(std::move(plugin)), driver_(std::move(driver)), info_(info) {}
  const ModeInfo& Info() const { return info_; }
  const cdk::ICameraMode& DriverMode() const { return *driver_; }

  std::uint32_t GetModeIndex() const override { return info_.index; }
  eCamResult Slot1(tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot2(tSlotArg) const override { return CamNotSupported; }
  std::uint32_t GetUsageFlags() const override { return UsageLive | UsageStill; }
  std::uint16_t GetBitDepth() const override { return info_.bits; }
  tSlotRecord Slot5() const override { return {}; }
  tBinning GetBinning() const override;
  tImageSize GetImageSize() const override { return info_.size; }
  tExposureLimits GetExposureLimits() const override;
  eCamResult RoundExposureUp(std::uint64_t time, std::uint64_t* out) const override;
  eCamResult RoundExposureDown(std::uint64_t time, std::uint64_t* out) const override;
  std::uint32_t GetSupportedExposureModes() const override { return 1; }  // manual only
  tSlotRecord Slot12() const override { return {}; }
  tParameterRange GetParameterRange(std::uint32_t type) const override;
  eCamResult GetParameterListValue(std::uint32_t type, double index, double* out) const override;
  eCamResult Slot15(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot16(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  tPixelFormat GetPixelFormat() const override;
  eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const override;
  eCamResult Slot19(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  tCapabilities GetFeatureFlags() const override;
  eCamResult Slot21(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult GetAeTargetAbove(double, double*, std::int16_t*) const override { return CamNotSupported; }
  eCamResult GetAeTargetBelow(double, double*, std::int16_t*) const override { return CamNotSupported; }
  bool SupportsAutoExposure() const override { return false; }
  bool AllowsAutoWhiteBalance() const override;
  eCamResult GetAeAdjustmentEntry(std::uint16_t, std::int32_t*, ICamString*) const override { return CamPastEnd; }
  eCamResult GetAeModeEntry(std::uint16_t, std::int32_t*, ICamString*) const override { return CamPastEnd; }
  eCamResult GetWhiteBalanceModes(std::int32_t* mask) const override;
  eCamResult Slot29(std::uint16_t, tSlotArg, tSlotArg, ICamString*) const override { return CamPastEnd; }
  eCamResult Slot30(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot31(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  std::uint16_t GetReferenceModeIndex() const override { return info_.reference; }
  tSensorRecord Slot33() const override;
  eCamResult Slot34(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot35(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot36(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult GetColorSpace(std::int32_t* out) const override;
  eCamResult Slot38(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot39(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot40(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult Slot41(tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult GetExtraValueId(std::int32_t, std::int32_t*) const override { return CamPastEnd; }
  eCamResult ExtraQuery43(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery44(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery45(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery46(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery47(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery48(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery49(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery50(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery51(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery52(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery53(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery54(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery55(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  eCamResult ExtraQuery56(const std::int32_t&, tSlotArg, tSlotArg, tSlotArg) const override { return CamNotSupported; }
  bool MapExtraValueId(const std::int32_t&, std::int32_t*) const override { return false; }
  eCamResult Slot58(tSlotArg, tSlotArg) const override { return CamNotSupported; }

 private:
  // Modes and the settings that hold them may outlive their camera: the
  // driver's code stays loaded until the last of them goes.
  std::shared_ptr<Driver> plugin_;
  std::shared_ptr<cdk::ICameraMode> driver_;
  ModeInfo info_;
};

using ModeTable = std::vector<std::shared_ptr<COprelMode>>;

// The raw frame of a driver mode as the driver delivers it.
struct RawGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytesPerLine = 0;
  std::uint16_t bits = 0;
  std::uint64_t totalBytes = 0;
};

class COprelSettings : public ICameraSettings {
 public:
  COprelSettings(std::shared_ptr<const ModeTable> modes, std::shared_ptr<cdk::ICameraSettings> driver,
                 std::uint32_t modeIndex);
  COprelSettings(const COprelSettings& other);
  COprelSettings& operator=(const COprelSettings&) = delete;

  const ModeTable* Modes() const { return modes_.get(); }
  const std::shared_ptr<cdk::ICameraSettings>& Driver() const { return driver_; }
  const ModeInfo* CurrentInfo() const;
  bool RawGeometryOf(RawGeometry& g) const;
  double ChannelGain(std::uint32_t channel) const { return gains_[channel]; }
  double Gamma() const { return gamma_; }
  double Saturation() const { return saturation_; }

  std::shared_ptr<ICameraSettings> Clone() const override { return std::make_shared<COprelSettings>(*this); }
  eCamResult Slot1(tSlotArg) override { return CamNotSupported; }
  eCamResult SetExposureMode(std::uint32_t mode, std::uint32_t) override;
  std::uint32_t GetExposureMode(std::uint32_t) const override { return 1; }
  eCamResult SetExposureTime(std::uint64_t time, std::uint32_t) override;
  std::uint64_t GetExposureTime(std::uint32_t) const override { return exposure_; }
  eCamResult SetBlackLevel(std::int32_t level) override;
  eCamResult GetBlackLevel(std::uint64_t* out) const override;
  eCamResult SetParameter(std::uint32_t type, double value, std::uint32_t) override;
  eCamResult GetParameter(std::uint32_t type, double* out, std::uint32_t) const override;
  eCamResult SetModeIndex(std::uint32_t index) override;
  std::uint32_t GetModeIndex() const override { return modeIndex_; }
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override;
  eCamResult TransferTo(const ICameraSettings& target) const override;
  tRoi GetRoi() const override { return roi_; }
  eCamResult SetRoi(tRoi roi) override;
  std::int64_t Slot16() const override { return 0; }
  eCamResult Slot17(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot18(tSlotArg) override { return CamNotSupported; }
  std::uint64_t GetSettlingTime(const ICameraSettings& next) const override;
  eCamResult Slot20(const ICameraSettings&) override { return CamNotSupported; }
  std::uint32_t GetUsage() const override { return usage_; }
  eCamResult SetUsage(std::uint32_t usage) override;
  eCamResult Slot23(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot24(tSlotArg) override { return CamNotSupported; }
  eCamResult GetMeasurementEnabled() const override { return measurementEnabled_ ? 1 : 0; }
  eCamResult SetMeasurementEnabled(bool on) override;
  eCamResult SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  eCamResult GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) const override;
  eCamResult Slot29(tSlotArg) override { return CamNotSupported; }
  eCamResult DescribeFrame(CCamFrame& frame) const override;
  eCamResult DescribeRawFrame(CCamRawFrame& frame) const override;
  eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) override;
  eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const override;
  eCamResult SetChannelValue(std::uint32_t channel, double value) override;
  eCamResult GetChannelValue(std::uint32_t channel, double* out) const override;
  eCamResult SetImageParameter(std::uint32_t parameter, double value) override;
  eCamResult GetImageParameter(std::uint32_t parameter, double* out) const override;
  eCamResult Slot38(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot39(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot40(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot41(tSlotArg) override { return CamNotSupported; }
  eCamResult SetChannelBlackLevel(std::uint32_t, std::int32_t) override { return CamNotSupported; }
  eCamResult GetChannelBlackLevel(std::uint32_t, std::int32_t*) const override { return CamNotSupported; }
  eCamResult SetSaturation(double value) override;
  eCamResult GetSaturation(double* out) const override { return Put(out, saturation_); }
  eCamResult SetContrast(double value) override;
  eCamResult GetContrast(double* out) const override { return Put(out, contrast_); }
  eCamResult SetBrightness(std::int32_t value) override;
  eCamResult GetBrightness(std::int32_t* out) const override { return Put(out, brightness_); }
  eCamResult SetSharpness(double value) override;
  eCamResult GetSharpness(double* out) const override { return Put(out, sharpness_); }
  eCamResult Slot52(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot53(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot54(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot55(tSlotArg) override { return CamNotSupported; }
  eCamResult SetAeRegion(double, std::int32_t, std::int32_t) override { return CamNotSupported; }
  eCamResult GetAeRegion(double*, std::int32_t*, std::int32_t*, std::int32_t*) const override { return CamNotSupported; }
  eCamResult SetAeAdjustment(std::int32_t) override { return CamNotSupported; }
  eCamResult GetAeAdjustment(std::int32_t*) const override { return CamNotSupported; }
  eCamResult SetAeMetering(std::int32_t) override { return CamNotSupported; }
  eCamResult GetAeMetering(std::int32_t*) const override { return CamNotSupported; }
  eCamResult SetWhiteBalanceMode(std::uint32_t mode, const tRoi* region) override;
  eCamResult GetWhiteBalanceMode(std::int32_t* out, std::uint32_t) const override { return Put(out, 0); }
  eCamResult Slot64(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot65(tSlotArg) override { return CamNotSupported; }
  eCamResult SetBlackBalance(std::uint32_t, const tRoi*, std::uint32_t) override { return CamNotSupported; }
  eCamResult GetBlackBalance(std::int32_t*, tRoi*) const override { return CamNotSupported; }
  eCamResult SetShadingMode(std::uint32_t mode) override;
  std::uint32_t GetShadingMode() const override { return shadingMode_; }
  eCamResult SetShadingKey(std::uint64_t key) override;
  eCamResult Slot71(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot72(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot73(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot74(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot75(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot76(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot77(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot78(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot79(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot80(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot81(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot82(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot83(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot84(tSlotArg) override { return CamNotSupported; }
  eCamResult Slot85(tSlotArg) override { return CamNotSupported; }
  // The layer keeps no typed extra values of its own.
  eCamResult GetExtraValueOther1(const std::int32_t&, std::uint64_t*, std::uint32_t) const override { return CamNotSupported; }
  eCamResult GetExtraValueDouble(const std::int32_t&, double*, std::uint32_t) const override { return CamNotSupported; }
  eCamResult GetExtraValueBool(const std::int32_t&, bool*, std::uint32_t) const override { return CamNotSupported; }
  eCamResult GetExtraValueInt(const std::int32_t&, std::int32_t*, std::uint32_t) const override { return CamNotSupported; }
  eCamResult GetExtraValueOther2(const std::int32_t&, std::uint64_t*, std::uint32_t) const override { return CamNotSupported; }
  eCamResult SetExtraValueOther1(const std::int32_t&, std::uint64_t, std::uint32_t) override { return CamNotSupported; }
  eCamResult SetExtraValueDouble(const std::int32_t&, double, std::uint32_t) override { return CamNotSupported; }
  eCamResult SetExtraValueBool(const std::int32_t&, bool, std::uint32_t) override { return CamNotSupported; }
  eCamResult SetExtraValueInt(const std::int32_t&, std::int32_t, std::uint32_t) override { return CamNotSupported; }
  eCamResult SetExtraValueOther2(const std::int32_t&, std::uint64_t, std::uint32_t) override { return CamNotSupported; }
  eCamResult GetHistogramUpperBound(std::int32_t* out) const override;

 private:
  template <typename T>
  static eCamResult Put(T* out, T value) {
    if (!out) return CamInvalidArgument;
    *out = value;
    return CamOk;
  }
  void TakeDefaultsOfMode();

  std::shared_ptr<const ModeTable> modes_;
  std::shared_ptr<cdk::ICameraSettings> driver_;
  std::uint32_t modeIndex_;
  std::uint64_t exposure_ = 0;
  double gain_ = 1.0;
  double gains_[9] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};  // channels 1-3, 4 and 8 used
  double gamma_ = 1.0;
  double contrast_ = 1.0;
  double saturation_ = 1.0;
  std::int32_t brightness_ = 0;
  double sharpness_ = 0.0;
  std::uint32_t shadingMode_ = 0;
  std::uint64_t shadingKey_ = 0;
  std::uint32_t usage_ = UsageLive;
  bool measurementEnabled_ = false;
  tRoi roi_;
  tRoi measurement_;
  std::map<std::uint32_t, std::uint64_t> extraValues_;
};

struct LevelTables;

// The level tables of the last development, kept by its camera or processor for the next.
struct DevelopCache {
  std::mutex lock;
  std::shared_ptr<const LevelTables> tables;
};

class HistogramCount;

// Develops a raw frame as the settings describe into the output frame; with `histogramCount`
// (prepared for the output frame), counts the developed frame into its histogram as well.
eCamResult DevelopFrame(const CCamFrame& raw, const COprelSettings& settings, CCamFrame& out,
                        DevelopCache* cache = nullptr, HistogramCount* histogramCount = nullptr);

class COprelProcessor : public ICameraFrameProcessor {
 public:
  eCamResult ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) override;
  eCamResult ProcessorSlot1(std::uint32_t, tSlotArg, std::uint32_t, tSlotArg) override { return CamNotSupported; }
  // Slot 2: the histogram (third argument) of a raw frame (first argument).
  eCamResult ProcessorSlot2(tSlotArg raw, const ICameraSettings& settings, tSlotArg histogram) override;
  // Slot 3: readies the processing of a raw frame; nothing to do here.
  eCamResult ProcessorSlot3(const ICameraSettings&, tSlotArg raw) override { return raw ? CamOk : CamInvalidArgument; }

 private:
  DevelopCache cache_;
};

// The driver's frame processor behind the layer's interface: frames and
// settings go to it as the driver's own over the same memory.
class COprelDriverProcessor : public ICameraFrameProcessor {
 public:
  COprelDriverProcessor(std::shared_ptr<Driver> plugin, std::shared_ptr<cdk::ICameraFrameProcessor> kit)
      : plugin_(std::move(plugin)), kit_(std::move(kit)) {}
  ~COprelDriverProcessor() override { kit_.reset(); }  // before the plug-in may go
  eCamResult ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) override;
  eCamResult ProcessorSlot1(std::uint32_t, tSlotArg, std::uint32_t, tSlotArg) override { return CamNotSupported; }
  // Slot 2: the driver measures a raw frame (first argument) into a histogram of kind 1 (third).
  eCamResult ProcessorSlot2(tSlotArg raw, const ICameraSettings& settings, tSlotArg histogram) override;
  // Slot 3: the driver corrects a raw frame (second argument) with the settings' references.
  eCamResult ProcessorSlot3(const ICameraSettings& settings, tSlotArg raw) override;

 private:
  std::shared_ptr<Driver> plugin_;
  std::shared_ptr<cdk::ICameraFrameProcessor> kit_;
  const std::uint8_t* corrected_ = nullptr;  // the raw frame slot 3 corrected last
};

class COprelRepository : public ICameraReferenceFrameRepository {
 public:
  COprelRepository(std::shared_ptr<Driver> driver, std::shared_ptr<cdk::ICameraReferenceFrameRepository> kit)
      : driver_(std::move(driver)), kit_(std::move(kit)) {}
  ~COprelRepository() override { kit_.reset(); }
  eCamResult StoreReferenceFrames(std::uint64_t key, std::uint32_t referenceIndex, const CCamRawFrame& first,
                                  const CCamRawFrame& second, tAllocate allocate, tFree free) override;
  eCamResult Reset() override { return kit_->Clear(); }
  bool RepositorySlot2(tSlotArg, tSlotArg, tSlotArg) override { return false; }
  bool RepositorySlot3(tSlotArg, tSlotArg, tSlotArg) override { return false; }
  const std::shared_ptr<cdk::ICameraReferenceFrameRepository>& Kit() const { return kit_; }

 private:
  std::shared_ptr<Driver> driver_;  // keeps the plug-in loaded while its repository lives
  std::shared_ptr<cdk::ICameraReferenceFrameRepository> kit_;
};

class COprelCamera : public ICamera {
 public:
  COprelCamera(std::shared_ptr<Driver> driver, std::shared_ptr<cdk::ICamera> camera, std::wstring model);
  void SetDriverDevelops(bool on) { driverDevelops_ = on; }
  ~COprelCamera() override;

  eCamResult MultithreadOp0(tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult MultithreadOp1(tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t reserved) override;
  tPixelSize GetPixelSize() override;
  tSlotRecord Slot5() override { return {}; }
  eCamResult Slot6(tSlotArg) override { return CamNotSupported; }
  eCamResult Initialize(const tCameraOptions* options) override;
  eCamResult Uninitialize() override;
  std::shared_ptr<ICameraSettings> GetSettings() override;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StartAcquisition() override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  eCamResult AcquireRawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) override;
  eCamResult Slot15(void*, bool, tSlotArg) override { return CamNotSupported; }
  std::uint32_t GetModeCount() override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) override;
  eCamResult Slot19(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult GetHistogramOffset(std::int32_t* out) override;
  eCamResult Slot21(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot22(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot23(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot24(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot25(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot26(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot27(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot28(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot29(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot30(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot31(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot32(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot33(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot34(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot35(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot36(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot37(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot38(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot39(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }
  eCamResult Slot40(tSlotArg, tSlotArg, tSlotArg, tSlotArg) override { return CamNotSupported; }

 private:
  std::shared_ptr<COprelSettings> Current() const;
  eCamResult RawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs);

  std::shared_ptr<Driver> driver_;
  std::shared_ptr<cdk::ICamera> camera_;
  std::wstring model_;
  mutable std::mutex lock_;
  bool initialized_ = false;
  // The driver's own processor develops this model's frames (its factory makes one).
  bool driverDevelops_ = false;
  std::shared_ptr<const ModeTable> modes_;
  std::shared_ptr<COprelSettings> current_;
  std::mutex frameLock_;
  // Between a started acquisition and its stop: a silent frame call waits only meanwhile.
  std::atomic<bool> acquiring_{false};
  std::vector<std::uint8_t> rawBuffer_;
  DevelopCache developCache_;
};

// Logs a served call for the control surface.
void LogCall(std::string line);
std::string Narrow(const std::wstring& text);

}  // namespace oprel
