// Applying a settings object: only what differs from the current settings
// (everything when forced) is programmed, in a fixed order.
#include <cmath>

#include "crest_mode.h"

namespace kvi::cdk {

namespace {

struct ModeGeometry {
  std::uint16_t binningX = 1, binningY = 1;
  std::int32_t subsampling = 1;
};

ModeGeometry GeometryOf(const CVRN_CrestMode& mode) {
  ModeGeometry g;
  mode.GetBinning(&g.binningX, &g.binningY);
  g.subsampling = mode.subsampling;
  return g;
}

// The settings' aligned acquisition region, placed on the sensor by its mode's area offset.
CamRect SensorRegion(const ICameraSettings& settings, const CVRN_CrestMode& mode) {
  CamRect region;
  if (const auto* crest = dynamic_cast<const CVRN_CrestSettings*>(&settings))
    crest->GetAcquisitionRoi(&region.x, &region.y, &region.width, &region.height);
  else
    settings.GetRoi(&region.x, &region.y, &region.width, &region.height);
  region.x += mode.sensorAreaX;
  region.y += mode.sensorAreaY;
  return region;
}

}  // namespace

ResultCode CVRN_CrestCamera::SetSettings(const std::shared_ptr<ICameraSettings>& settings) {
  const CDriverHidden::Call call(*hidden_);
  return CCameraBase::SetSettings(settings);
}

ResultCode CVRN_CrestCamera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  std::lock_guard lock(lock_);
  const CDriverHidden::Call call(*hidden_);
  if (closedByHost_) return WrongState;
  if (!settings) return InvalidArgument;
  if (!settings->IsValid()) return SettingsInconsistent;
  const auto gone = [this] { return IsConnectedImpl() ? Failed : ResultCode{1}; };
  ResultCode r = Ok;
  if (reopening_) {
    r = ProgramSettings(settings, true);
  } else if (!FinishStop()) {
    // A camera that did not take the last stop still acquires, its parameters locked.
    r = Failed;
  } else if (hidden_->LostSinceOpened() && !Reopen()) {
    // A camera that left is opened again before it takes settings, once it is back (the re-open
    // applies the current ones, and streams again if it streamed; these follow).
    r = gone();
  } else {
    r = ProgramSettings(settings, force || outOfStep_);
    // Settings refused by a camera that left and came back between two looks of the update thread.
    if (r != Ok && hidden_->FoundGone()) r = Reopen() ? ProgramSettings(settings, force) : gone();
    FinishStop();
  }
  outOfStep_ = r != Ok;
  return r;
}

ResultCode CVRN_CrestCamera::ProgramSettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  // The first settings after bring-up are compared with themselves: force writes them all.
  const std::shared_ptr<ICameraSettings> current = CurrentSettings() ? CurrentSettings() : settings;
  const auto failure = [this] { return IsConnectedImpl() ? Failed : ResultCode{1}; };

  const std::int32_t trigger = settings->GetTriggerMode();
  bool triggerWritten = false;
  if (trigger != current->GetTriggerMode() || force) {
    if (!SetTriggerMode(trigger == 2)) return Failed;
    triggerWritten = true;
  }
  const std::uint64_t exposure = settings->GetExposureTime();
  if (exposure != current->GetExposureTime() || force)
    if (!hidden_->SetExposureTime(static_cast<double>(exposure) / 1000.0)) return failure();

  const auto oldMode = std::dynamic_pointer_cast<CVRN_CrestMode>(current->GetMode(-1));
  const auto newMode = std::dynamic_pointer_cast<CVRN_CrestMode>(settings->GetMode(-1));
  if (!oldMode || !newMode) return Failed;
  if ((oldMode->GetModeIndex() != newMode->GetModeIndex() || force || triggerWritten) && trigger == 1 &&
      hidden_->longExposureMode == 0)
    if (!hidden_->SetMaxFramerate(newMode->frameRateLimit)) return failure();

  const ModeGeometry was = GeometryOf(*oldMode), now = GeometryOf(*newMode);
  bool aoiReset = false;
  if (was.binningX != now.binningX || was.binningY != now.binningY || was.subsampling != now.subsampling) {
    std::uint16_t width = 0, height = 0;
    oldMode->GetImageSize(&width, &height);
    SetAOI(0, 0, width, height);  // lets the new binning accept any region
    aoiReset = true;
  }
  if (was.binningX != now.binningX || was.binningY != now.binningY || force)
    if (!SetBinning(now.binningX)) return failure();
  if (was.subsampling != now.subsampling || force)
    if (!SetSubsampling(now.subsampling)) return failure();
  if (oldMode->GetBitDepth() != newMode->GetBitDepth() || force)
    if (!SetBitDepth(newMode->GetBitDepth())) return failure();

  const CamRect oldRegion = SensorRegion(*current, *oldMode), newRegion = SensorRegion(*settings, *newMode);
  if (!(oldRegion == newRegion) || force || aoiReset)
    if (!SetAOI(newRegion.x, newRegion.y, newRegion.width, newRegion.height)) return failure();

  double oldGain = 1.0, newGain = 1.0;
  current->GetParameter(1, &oldGain);
  settings->GetParameter(1, &newGain);
  if (!(oldGain == newGain) || force) {
    ParameterRange range;
    if (oldMode->GetParameterRange(1, &range.minimum, &range.maximum, &range.step, &range.kind) != Ok) return Ok;
    double gain = newGain;
    if (range.kind == 3 && oldMode->GetGainRawValue(1, std::trunc(newGain), &gain) != Ok) return failure();
    if (!SetGain(gain)) return failure();
  }
  return Ok;
}

}  // namespace kvi::cdk
