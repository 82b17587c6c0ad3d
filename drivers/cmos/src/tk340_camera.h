#pragma once
// The TK340's camera: the RB/TK camera's shape over the high-resolution
// device part, modes and settings; 8-bit readouts widened to 12 bits, and a
// one-shot white balance that works on the correction values only.

#include <cstdint>
#include <memory>

#include "streaming_camera.h"
#include "tk340_device.h"

namespace kvi::cdk {

class CVRNCameraHR : public CVRNStreamingCamera {
 public:
  using VRNHidden = CVRNHiddenHR;

  explicit CVRNCameraHR(std::uint16_t cameraIndex);
  ~CVRNCameraHR() override;

  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool IsConnectedImpl() override { return !DeviceGone(); }
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode StopCamera() override;
  ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode OnInitialized() override;
  // Sixteen characters at most, so a shorter buffer is refused.
  bool GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) override {
    return size >= 16 && CopyCompleteSerial(shortSerial, out, 16);
  }

  VRNHidden& Device() { return *device_; }
  const std::shared_ptr<CFrameProcessorHR>& Processor() const { return processor_; }

 protected:
  cmos::VRNConvenience& DeviceBase() override { return *device_; }
  bool RemovalSignalled() override { return device_->RemovalEvent().isSet(); }
  CFrameProcessor* FrameProcessor() override { return processor_.get(); }
  void StartBalanceWait() override { SetPhase(2); }
  bool WaitOnce(std::uint32_t timeoutMs) override;
  void BalanceStep(CCamRawFrame& frame) override;

 private:
  void SetExposure(const ICameraSettings& settings, const class CVRNModeHR& mode);

  std::unique_ptr<VRNHidden> device_;
  std::shared_ptr<CFrameProcessorHR> processor_;
  bool continuous_ = true;
  bool fast_ = false;
  int transferFailures_ = 0;
};

class CTK340Camera final : public CVRNCameraHR {
 public:
  using CVRNCameraHR::CVRNCameraHR;
};

}  // namespace kvi::cdk
