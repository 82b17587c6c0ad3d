#pragma once
// The camera of the RB/TK models (RB210, RB220, RB240, TK310, TK320, TK330):
// one frame buffer the device part fills, frames developed by the model's
// frame processor, and the one-shot white balance that measures with neutral
// hardware gains and then the remainder.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/frame.h"
#include "frame_processor.h"
#include "rbtk_device.h"

namespace kvi::cdk {

class CVRNMode;
class CVRNSettings;

// White-balance states.
inline constexpr std::int32_t kBalanceIdle = 2;
inline constexpr std::int32_t kBalanceRunning = 4;
inline constexpr std::int32_t kBalanceDone = 8;
inline constexpr std::int32_t kBalanceAtCeiling = 16;
inline constexpr std::int32_t kBalanceTooBright = 32;
inline constexpr std::int32_t kBalanceTooDark = 64;

// What one measurement of the red, green and blue histograms found.
struct BalanceMeasurement {
  std::array<double, 3> factors{10.0, 10.0, 10.0};
  bool tooDark = false;
  bool tooBright = false;
};
// Means of values 2 .. 2^bits - 3 per colour; a mean within 4 % of either end stops the
// measurement, else the factors that bring each colour to the brightest, normalised to the
// smallest one.
BalanceMeasurement MeasureBalance(const std::uint32_t* const histograms[3], int bits);

// The white-balance region of the settings in frame coordinates: grown to whole quads and clipped
// to the frame. Empty when nothing of it lies inside.
CamRect BalanceRegion(CamRect region, int frameWidth, int frameHeight);

class CVRNCamera : public CCameraBase, public ISerialNumber, public IHotPixelFuncs, public IModelKindSource {
 public:
  CVRNCamera(std::uint16_t cameraIndex, int kind, const wchar_t* modelName);
  ~CVRNCamera() override;

  ResultCode GetAcquisitionState(std::int32_t* state) override;
  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  std::wstring GetInfoStringImpl(std::int32_t type, void* argument) override;
  bool IsConnectedImpl() override;
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode StopCamera() override;
  bool UsesFrameQueue() override { return true; }
  ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode OnInitialized() override;

  bool GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) override;
  int GetStoredHotPixelCount() override { return 0; }
  int ModelKind() const override { return kind_; }

  cmos::Ccmosdrv::Hidden& Device() { return *device_; }
  const std::shared_ptr<CFrameProcessor>& Processor() const { return processor_; }
  std::int32_t BalancePhase() const { return phase_.load(); }

 private:
  std::string ShortSerial() const;
  bool DeviceGone();
  // The colour gains the device applies for the settings' correction values.
  std::array<double, 3> HardwareGainsFor(const CVRNSettings& settings, const CVRNMode& mode) const;
  ResultCode WaitForFrame(std::uint64_t timeoutNs);
  void BalanceStep(CCamRawFrame& frame, CVRNSettings& settings, const CVRNMode& mode);
  void EndBalance(std::int32_t state);

  std::unique_ptr<cmos::Ccmosdrv::Hidden> device_;
  CCamRawFrame frame_;
  std::mutex frameLock_;
  std::vector<std::uint8_t> buffer_;
  std::atomic<std::int32_t> balanceState_{kBalanceIdle};
  int kind_;
  std::atomic<std::int32_t> phase_{0};
  std::shared_ptr<CFrameProcessor> processor_;
  std::vector<std::uint32_t> histograms_;
};

class CRB210Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};
class CRB220Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};
class CRB240Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};
class CTK310Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};
class CTK320Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};
class CTK330Camera final : public CVRNCamera {
 public:
  using CVRNCamera::CVRNCamera;
};

}  // namespace kvi::cdk
