#pragma once
// A camera mode and a settings object, declared in their slot order.

#include <cstdint>
#include <memory>

#include "kvi/cam/extra_value.h"
#include "kvi/cam/types.h"

namespace kvi::cam {

class ICameraMode;

class KVICAM_INTERFACE ICameraMode {
 public:
  virtual std::uint32_t GetModeIndex() const = 0;                                    // 0
  virtual eCamResult Slot1(tSlotArg) const = 0;                                      // 1
  virtual eCamResult Slot2(tSlotArg) const = 0;                                      // 2
  virtual std::uint32_t GetUsageFlags() const = 0;                                   // 3
  virtual std::uint16_t GetBitDepth() const = 0;                                     // 4
  virtual tSlotRecord Slot5() const = 0;                                             // 5
  virtual tBinning GetBinning() const = 0;                                           // 6
  virtual tImageSize GetImageSize() const = 0;                                       // 7
  virtual tExposureLimits GetExposureLimits() const = 0;                             // 8
  virtual eCamResult RoundExposureUp(std::uint64_t time, std::uint64_t* out) const = 0;    // 9
  virtual eCamResult RoundExposureDown(std::uint64_t time, std::uint64_t* out) const = 0;  // 10
  virtual std::uint32_t GetSupportedExposureModes() const = 0;                       // 11
  virtual tSlotRecord Slot12() const = 0;                                            // 12
  virtual tParameterRange GetParameterRange(std::uint32_t type) const = 0;           // 13
  virtual eCamResult GetParameterListValue(std::uint32_t type, double index, double* out) const = 0;  // 14
  virtual eCamResult Slot15(tSlotArg, tSlotArg) const = 0;                           // 15
  virtual eCamResult Slot16(tSlotArg, tSlotArg) const = 0;                           // 16
  virtual tPixelFormat GetPixelFormat() const = 0;                                   // 17
  virtual eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const = 0;  // 18
  virtual eCamResult Slot19(tSlotArg, tSlotArg) const = 0;                           // 19
  virtual tCapabilities GetFeatureFlags() const = 0;                                 // 20
  virtual eCamResult Slot21(tSlotArg, tSlotArg) const = 0;                           // 21
  virtual eCamResult GetAeTargetAbove(double value, double* out, std::int16_t* kind) const = 0;  // 22
  virtual eCamResult GetAeTargetBelow(double value, double* out, std::int16_t* kind) const = 0;  // 23
  virtual bool SupportsAutoExposure() const = 0;                                     // 24
  virtual bool AllowsAutoWhiteBalance() const = 0;                                   // 25
  virtual eCamResult GetAeAdjustmentEntry(std::uint16_t index, std::int32_t* value, ICamString* label) const = 0;  // 26
  virtual eCamResult GetAeModeEntry(std::uint16_t index, std::int32_t* id, ICamString* name) const = 0;  // 27
  virtual eCamResult GetWhiteBalanceModes(std::int32_t* mask) const = 0;             // 28
  virtual eCamResult Slot29(std::uint16_t index, tSlotArg, tSlotArg, ICamString* text) const = 0;  // 29
  virtual eCamResult Slot30(tSlotArg, tSlotArg) const = 0;                           // 30
  virtual eCamResult Slot31(tSlotArg, tSlotArg) const = 0;                           // 31
  virtual std::uint16_t GetReferenceModeIndex() const = 0;                           // 32
  virtual tSensorRecord Slot33() const = 0;                                          // 33
  virtual eCamResult Slot34(tSlotArg, tSlotArg) const = 0;                           // 34
  virtual eCamResult Slot35(tSlotArg, tSlotArg) const = 0;                           // 35
  virtual eCamResult Slot36(tSlotArg, tSlotArg) const = 0;                           // 36
  virtual eCamResult GetColorSpace(std::int32_t* out) const = 0;                     // 37
  virtual eCamResult Slot38(tSlotArg, tSlotArg) const = 0;                           // 38
  virtual eCamResult Slot39(tSlotArg, tSlotArg) const = 0;                           // 39
  virtual eCamResult Slot40(tSlotArg, tSlotArg) const = 0;                           // 40
  virtual eCamResult Slot41(tSlotArg, tSlotArg) const = 0;                           // 41
  virtual eCamResult GetExtraValueId(std::int32_t index, std::int32_t* id) const = 0;  // 42
  // 43 to 56: queries about the described extra value with that identifier.
  virtual eCamResult ExtraQuery43(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery44(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery45(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery46(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery47(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery48(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery49(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery50(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery51(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery52(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery53(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery54(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery55(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual eCamResult ExtraQuery56(const std::int32_t& id, tSlotArg, tSlotArg, tSlotArg) const = 0;
  virtual bool MapExtraValueId(const std::int32_t& id, std::int32_t* out) const = 0;  // 57
  virtual eCamResult Slot58(tSlotArg, tSlotArg) const = 0;                           // 58
  virtual ~ICameraMode() = default;                                                  // 59
};

// Usage flags of a mode.
inline constexpr std::uint32_t UsageLive = 1;
inline constexpr std::uint32_t UsageStill = 2;

// Parameter types.
inline constexpr std::uint32_t ParameterGain = 1;
// Image parameters.
inline constexpr std::uint32_t ImageParameterGamma = 4;

class KVICAM_INTERFACE ICameraSettings {
 public:
  virtual std::shared_ptr<ICameraSettings> Clone() const = 0;                        // 0
  virtual eCamResult Slot1(tSlotArg) = 0;                                            // 1
  virtual eCamResult SetExposureMode(std::uint32_t mode, std::uint32_t reserved) = 0;  // 2
  virtual std::uint32_t GetExposureMode(std::uint32_t reserved) const = 0;           // 3
  virtual eCamResult SetExposureTime(std::uint64_t time, std::uint32_t reserved) = 0;  // 4
  virtual std::uint64_t GetExposureTime(std::uint32_t reserved) const = 0;           // 5
  virtual eCamResult SetBlackLevel(std::int32_t level) = 0;                          // 6
  virtual eCamResult GetBlackLevel(std::uint64_t* out) const = 0;                    // 7
  virtual eCamResult SetParameter(std::uint32_t type, double value, std::uint32_t reserved) = 0;  // 8
  virtual eCamResult GetParameter(std::uint32_t type, double* out, std::uint32_t reserved) const = 0;  // 9
  virtual eCamResult SetModeIndex(std::uint32_t index) = 0;                          // 10
  virtual std::uint32_t GetModeIndex() const = 0;                                    // 11
  virtual std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const = 0;       // 12, ~0u: current
  virtual eCamResult TransferTo(const ICameraSettings& target) const = 0;            // 13
  virtual tRoi GetRoi() const = 0;                                                   // 14
  virtual eCamResult SetRoi(tRoi roi) = 0;                                           // 15
  virtual std::int64_t Slot16() const = 0;                                           // 16
  virtual eCamResult Slot17(tSlotArg) = 0;                                           // 17
  virtual eCamResult Slot18(tSlotArg) = 0;                                           // 18
  virtual std::uint64_t GetSettlingTime(const ICameraSettings& next) const = 0;      // 19
  virtual eCamResult Slot20(const ICameraSettings& other) = 0;                       // 20
  virtual std::uint32_t GetUsage() const = 0;                                        // 21
  virtual eCamResult SetUsage(std::uint32_t usage) = 0;                              // 22
  virtual eCamResult Slot23(tSlotArg) = 0;                                           // 23
  virtual eCamResult Slot24(tSlotArg) = 0;                                           // 24
  virtual eCamResult GetMeasurementEnabled() const = 0;                              // 25
  virtual eCamResult SetMeasurementEnabled(bool on) = 0;                             // 26
  virtual eCamResult SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t width,
                                          std::int32_t height) = 0;                  // 27
  virtual eCamResult GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                          std::int32_t* height) const = 0;           // 28
  virtual eCamResult Slot29(tSlotArg) = 0;                                           // 29
  virtual eCamResult DescribeFrame(CCamFrame& frame) const = 0;                      // 30
  virtual eCamResult DescribeRawFrame(CCamRawFrame& frame) const = 0;                // 31
  virtual eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) = 0;       // 32
  virtual eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const = 0;  // 33
  virtual eCamResult SetChannelValue(std::uint32_t channel, double value) = 0;       // 34
  virtual eCamResult GetChannelValue(std::uint32_t channel, double* out) const = 0;  // 35
  virtual eCamResult SetImageParameter(std::uint32_t parameter, double value) = 0;   // 36
  virtual eCamResult GetImageParameter(std::uint32_t parameter, double* out) const = 0;  // 37
  virtual eCamResult Slot38(tSlotArg) = 0;                                           // 38
  virtual eCamResult Slot39(tSlotArg) = 0;                                           // 39
  virtual eCamResult Slot40(tSlotArg) = 0;                                           // 40
  virtual eCamResult Slot41(tSlotArg) = 0;                                           // 41
  virtual eCamResult SetChannelBlackLevel(std::uint32_t channel, std::int32_t level) = 0;      // 42
  virtual eCamResult GetChannelBlackLevel(std::uint32_t channel, std::int32_t* out) const = 0;  // 43
  virtual eCamResult SetSaturation(double value) = 0;                                // 44
  virtual eCamResult GetSaturation(double* out) const = 0;                           // 45
  virtual eCamResult SetContrast(double value) = 0;                                  // 46
  virtual eCamResult GetContrast(double* out) const = 0;                             // 47
  virtual eCamResult SetBrightness(std::int32_t value) = 0;                          // 48
  virtual eCamResult GetBrightness(std::int32_t* out) const = 0;                     // 49
  virtual eCamResult SetSharpness(double value) = 0;                                 // 50
  virtual eCamResult GetSharpness(double* out) const = 0;                            // 51
  virtual eCamResult Slot52(tSlotArg) = 0;                                           // 52
  virtual eCamResult Slot53(tSlotArg) = 0;                                           // 53
  virtual eCamResult Slot54(tSlotArg) = 0;                                           // 54
  virtual eCamResult Slot55(tSlotArg) = 0;                                           // 55
  virtual eCamResult SetAeRegion(double area, std::int32_t x, std::int32_t y) = 0;   // 56
  virtual eCamResult GetAeRegion(double* area, std::int32_t* kind, std::int32_t* x, std::int32_t* y) const = 0;  // 57
  virtual eCamResult SetAeAdjustment(std::int32_t step) = 0;                         // 58
  virtual eCamResult GetAeAdjustment(std::int32_t* out) const = 0;                   // 59
  virtual eCamResult SetAeMetering(std::int32_t metering) = 0;                       // 60
  virtual eCamResult GetAeMetering(std::int32_t* out) const = 0;                     // 61
  virtual eCamResult SetWhiteBalanceMode(std::uint32_t mode, const tRoi* region) = 0;  // 62
  virtual eCamResult GetWhiteBalanceMode(std::int32_t* out, std::uint32_t reserved) const = 0;  // 63
  virtual eCamResult Slot64(tSlotArg) = 0;                                           // 64
  virtual eCamResult Slot65(tSlotArg) = 0;                                           // 65
  virtual eCamResult SetBlackBalance(std::uint32_t mode, const tRoi* region, std::uint32_t reserved) = 0;  // 66
  virtual eCamResult GetBlackBalance(std::int32_t* mode, tRoi* region) const = 0;    // 67
  virtual eCamResult SetShadingMode(std::uint32_t mode) = 0;                         // 68
  virtual std::uint32_t GetShadingMode() const = 0;                                  // 69
  virtual eCamResult SetShadingKey(std::uint64_t key) = 0;                           // 70
  virtual eCamResult Slot71(tSlotArg) = 0;                                           // 71
  virtual eCamResult Slot72(tSlotArg) = 0;                                           // 72
  virtual eCamResult Slot73(tSlotArg) = 0;                                           // 73
  virtual eCamResult Slot74(tSlotArg) = 0;                                           // 74
  virtual eCamResult Slot75(tSlotArg) = 0;                                           // 75
  virtual eCamResult Slot76(tSlotArg) = 0;                                           // 76
  virtual eCamResult Slot77(tSlotArg) = 0;                                           // 77
  virtual eCamResult Slot78(tSlotArg) = 0;                                           // 78
  virtual eCamResult Slot79(tSlotArg) = 0;                                           // 79
  virtual eCamResult Slot80(tSlotArg) = 0;                                           // 80
  virtual eCamResult Slot81(tSlotArg) = 0;                                           // 81
  virtual eCamResult Slot82(tSlotArg) = 0;                                           // 82
  virtual eCamResult Slot83(tSlotArg) = 0;                                           // 83
  virtual eCamResult Slot84(tSlotArg) = 0;                                           // 84
  virtual eCamResult Slot85(tSlotArg) = 0;                                           // 85
  // 86 to 95: the held extra value's slot (n - 84).
  virtual eCamResult GetExtraValueOther1(const std::int32_t& id, std::uint64_t* out, std::uint32_t reserved) const = 0;
  virtual eCamResult GetExtraValueDouble(const std::int32_t& id, double* out, std::uint32_t reserved) const = 0;
  virtual eCamResult GetExtraValueBool(const std::int32_t& id, bool* out, std::uint32_t reserved) const = 0;
  virtual eCamResult GetExtraValueInt(const std::int32_t& id, std::int32_t* out, std::uint32_t reserved) const = 0;
  virtual eCamResult GetExtraValueOther2(const std::int32_t& id, std::uint64_t* out, std::uint32_t reserved) const = 0;
  virtual eCamResult SetExtraValueOther1(const std::int32_t& id, std::uint64_t value, std::uint32_t reserved) = 0;
  virtual eCamResult SetExtraValueDouble(const std::int32_t& id, double value, std::uint32_t reserved) = 0;
  virtual eCamResult SetExtraValueBool(const std::int32_t& id, bool value, std::uint32_t reserved) = 0;
  virtual eCamResult SetExtraValueInt(const std::int32_t& id, std::int32_t value, std::uint32_t reserved) = 0;
  virtual eCamResult SetExtraValueOther2(const std::int32_t& id, std::uint64_t value, std::uint32_t reserved) = 0;
  virtual eCamResult GetHistogramUpperBound(std::int32_t* out) const = 0;            // 96
  virtual ~ICameraSettings() = default;                                              // 97
};

inline constexpr std::uint32_t CurrentMode = ~0u;

}  // namespace kvi::cam
