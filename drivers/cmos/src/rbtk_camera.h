#pragma once
// The camera of the RB/TK models (RB210, RB220, RB240, TK310, TK320, TK330):
// frames developed by the model's frame processor, and the one-shot white
// balance that measures with neutral hardware gains and then the remainder.

#include <array>
#include <cstdint>
#include <memory>

#include "rbtk_device.h"
#include "streaming_camera.h"

namespace kvi::cdk {

class CVRNMode;
class CVRNSettings;

class CVRNCamera : public CVRNStreamingCamera {
 public:
  CVRNCamera(std::uint16_t cameraIndex, int kind, const wchar_t* modelName);
  ~CVRNCamera() override;

  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool IsConnectedImpl() override;
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode StopCamera() override;
  ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode OnInitialized() override;
  bool GetCompleteSerialNumber(const char* shortSerial, char* out, unsigned size) override {
    return CopyCompleteSerial(shortSerial, out, size);
  }

  cmos::Ccmosdrv::Hidden& Device() { return *device_; }
  const std::shared_ptr<CFrameProcessor>& Processor() const { return processor_; }

 protected:
  cmos::VRNConvenience& DeviceBase() override { return *device_; }
  bool RemovalSignalled() override { return device_->RemovalEvent().isSet(); }
  CFrameProcessor* FrameProcessor() override { return processor_.get(); }
  void StartBalanceWait() override;
  bool WaitOnce(std::uint32_t timeoutMs) override;
  void BalanceStep(CCamRawFrame& frame) override;

 private:
  // The colour gains the device applies for the settings' correction values.
  std::array<double, 3> HardwareGainsFor(const CVRNSettings& settings, const CVRNMode& mode) const;
  // The settings' ROI grown to whole quads inside the current mode's image.
  CamRect AlignedRoi(const ICameraSettings& settings) const;

  std::unique_ptr<cmos::Ccmosdrv::Hidden> device_;
  std::shared_ptr<CFrameProcessor> processor_;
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
