#pragma once
// The white balance adapter: continuous and once-per-request automatic white
// balance from raw frames, a one-push run over a region with a gain
// predictor, and the gains applied in software where the mode has none.

#include <cstdint>
#include <deque>
#include <memory>
#include <new>

#include "kvi/cam/adapter_base.h"
#include "wb_compute.h"
#include "wb_settings.h"

namespace kvi::cam {

// Status bits of the white balance.
namespace wbstatus {
inline constexpr std::int32_t Initial = 0x2;
inline constexpr std::int32_t Started = 0x4;
inline constexpr std::int32_t Done = 0x8;
inline constexpr std::int32_t TooDark = 0x20;
inline constexpr std::int32_t TooBright = 0x40;
inline constexpr std::int32_t Failed = 0x100;
inline constexpr std::int32_t Mask = 0x1FE;
}  // namespace wbstatus

inline constexpr eCamResult CamHistogramFault = 0xF0000;

// Multiplies the three samples of each pixel by the gains (factors of 1/10000),
// saturated; layout 3 holds blue first.
void ApplySoftwareGains(CCamFrame& frame, const Gains& gains);

// The one-push measurement: the means of the region in the frame, whether
// they are too dark or too bright for the maximum level.
struct RegionMeans {
  Gains means{1.0, 1.0, 1.0};
  bool tooDark = false;
  bool tooBright = false;
};
bool RegionInside(const tRoi& region, const CCamFrame& frame);
RegionMeans MeasureRegion(const CCamFrame& frame, const tRoi& region, std::int32_t maximumLevel);

class CWBalanceAdapter : public CAdapterBase {
 public:
  CWBalanceAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                   std::shared_ptr<ICameraReferenceFrameRepository> repository,
                   std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension);

  eCamResult OnSourceInitialized(const tCameraOptions* options, eCamResult sourceResult) override;
  std::shared_ptr<ICameraSettings> GetSettings() override;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StartAcquisition() override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) override;

  // What tests look at.
  std::int32_t State() const;
  Gains WorkingGains() const;
  const CWBGainHistory& History() const { return history_; }
  bool HasRawBuffer() const;

 private:
  struct AlignedDelete {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{16}); }
  };

  eCamResult AllocateRawFrame();
  void ReleaseRawFrame();
  eCamResult ContinuousFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram);
  eCamResult RunContinuousAwb(const CCamFrame& frame);
  eCamResult RunStep(CCamFrame& frame);
  // Hands the gains to the current settings' source; those it refuses stay in the settings.
  void HandGains(const Gains& gains);
  void SetAutomaticExposure();
  void LogState(bool run) const;

  CWBGainHistory history_;
  std::int32_t state_ = 0;
  std::int32_t previousState_ = 0;
  tRoi region_;
  std::int32_t status_ = wbstatus::Initial;
  std::shared_ptr<CWBalanceAdapterSettings> current_;
  std::shared_ptr<ICameraMode> currentMode_;
  CCamRawFrame raw_;
  std::unique_ptr<std::uint8_t[], AlignedDelete> rawBuffer_;
  std::int32_t whiteBalanceMode_ = WbOnePush;
  Gains gains_{1.0, 1.0, 1.0};
  Gains resultGains_{1.0, 1.0, 1.0};
  Gains startGains_{1.0, 1.0, 1.0};
  Gains defaultGains_{1.0, 1.0, 1.0};
  std::deque<Gains> average_;
  double maximumGain_ = 10.0;
  std::int32_t maximumLevel_ = 255;
  std::int32_t iterations_ = 0;
  std::int32_t failures_ = 0;
  std::int32_t exposureHint_ = 0;
  std::int32_t framePhase_ = 0;
  bool exposureManual_ = false;
  bool hasFeature_ = false;
  bool gainsAreDefaults_ = false;
  bool sourceHandlesMode_ = false;
  bool acquiring_ = false;
  bool autoAllowed_ = false;
  bool evaluateOnce_ = false;
};

}  // namespace kvi::cam
