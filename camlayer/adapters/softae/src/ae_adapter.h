#pragma once
// The soft auto-exposure adapter: automatic exposure for cameras of the camera
// layer whose modes have none. It measures each delivered frame, lets its
// controller adjust exposure and gains, and multiplies the frame by a digital
// gain where the exposure alone cannot reach the target.

#include <cstdint>
#include <memory>
#include <mutex>

#include "ae_controller.h"
#include "ae_histogram.h"
#include "ae_settings.h"
#include "ae_types.h"
#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

class CAEAdapter : public CAdapterBase {
 public:
  CAEAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
             std::shared_ptr<ICameraReferenceFrameRepository> repository,
             std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension);
  ~CAEAdapter() override;

  eCamResult Uninitialize() override;
  std::shared_ptr<ICameraSettings> GetSettings() override;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StartAcquisition() override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  std::uint32_t GetModeCount() override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) override;
  eCamResult OnSourceInitialized(const tCameraOptions* options, eCamResult sourceResult) override;
  eCamResult ProcessorSlot1(std::uint32_t modeA, tSlotArg a, std::uint32_t modeB, tSlotArg b) override;

  // The controller's side: the current settings unfolded, and settings
  // already in the adapter's form applied.
  std::shared_ptr<CAEAdapterSettings> GetAdapterSettings();
  eCamResult ApplySettings(const CAEAdapterSettings& settings);

  // What tests look at.
  std::uint32_t Status() const;
  tCameraExtensionPtr Table() const;
  bool HasController() const;
  const CAEHistogram* Histogram() const { return histogram_.get(); }

 private:
  tAEParameters CurrentParameters() const;

  std::unique_ptr<CAEController> controller_;
  tAEState state_;
  tCameraExtensionPtr table_;
  std::uint32_t status_ = 0;
  std::unique_ptr<CAEHistogram> histogram_;
  std::uint32_t modeIndex_ = 0;
  tRoi region_;
  bool peakMetering_ = false;
  double peakTarget_ = 0.55;
  std::int64_t lastEvaluationNs_ = 0;
  std::mutex stopLock_;
};

}  // namespace kvi::cam
