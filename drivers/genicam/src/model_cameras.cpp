#include "model_cameras.h"

#include "cdk/repositories.h"
#include "crest_mode.h"

namespace kvi::cdk {

namespace {

std::shared_ptr<IHotPixelsCorrectionSettings> HotPixelSettingsOf(const ICameraSettings* settings) {
  return settings ? std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(settings->GetSubSettings(8)) : nullptr;
}

struct Geometry {
  std::uint32_t binning = 1;
  std::int32_t subsampling = 1;
  CamRect region;
  bool operator==(const Geometry&) const = default;
};

Geometry GeometryOf(const ICameraSettings* settings) {
  Geometry g;
  const auto* crest = dynamic_cast<const CVRN_CrestSettings*>(settings);
  if (crest == nullptr) return g;
  if (const auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(crest->GetMode(-1))) {
    std::uint16_t x = 1, y = 1;
    mode->GetBinning(&x, &y);
    g.binning = x;
    g.subsampling = mode->subsampling;
  }
  g.region = crest->GetHardwareRoi();
  return g;
}

}  // namespace

bool IsStatusLedDisabled() { return !GetModuleSettingsPath() || ModuleSetting("DisableLED", 0) == 1; }

const wchar_t* CCrestModelCamera::LogModelText(std::int32_t modelType) {
  switch (modelType) {
    case kModelZRM800: return L"ZRM800-CAM-M";
    case kModelQZ430: return L"QZ430";
    case kModelQZ430M: return L"QZ430M";
    case kModelQZ460: return L"QZ460";
    case kModelRB250: return L"RB250";
    default: return nullptr;
  }
}

std::uint32_t CCrestModelCamera::MaximumStoredCount(std::int32_t modelType) {
  switch (modelType) {
    case kModelRB250: return 0;
    case kModelQZ460: return 4048;
    default: return kLargestStoredHotPixelCount;
  }
}

CCrestModelCamera::CCrestModelCamera(std::int32_t cameraIndex, std::int32_t modelType, CRunTimeLog::Timing timing)
    : CVRN_CrestCamera(cameraIndex, modelType, GetModelDescription(modelType)) {
  if (LogModelText(modelType) != nullptr)
    runTimeLog_ = std::make_unique<CRunTimeLog>(CRunTimeLog::Rules::TimedPeriods, std::move(timing));
  if (modelType != kModelRB250)
    hotPixelRepository_ = CCameraHotPixelsRepository::Create(GetModelTypeName(modelType), cameraIndex);
  if (modelType == kModelQZ430M) {
    lampLink_ = std::make_shared<CStatusLampCtrl::Link>();
    lampLink_->camera = this;
  }
}

// The sampler ends before the camera part it reads the temperature through.
CCrestModelCamera::~CCrestModelCamera() {
  hotPixelRepository_.reset();
  runTimeLog_.reset();
  if (lampLink_) {
    std::lock_guard lock(lampLink_->lock);
    lampLink_->camera = nullptr;
  }
  statusLampCtrl_.reset();
}

// No camera lock: the camera layer may set the lamp while a frame call waits.
ResultCode CCrestModelCamera::CStatusLampCtrl::SetLampState(std::uint8_t state) {
  const auto link = link_.lock();
  if (!link) return NotSupported;
  std::lock_guard lock(link->lock);
  if (link->camera == nullptr) return NotSupported;
  const bool set = link->camera->SetStatusLED(state);
  link->camera->lampState_ = state;  // applied again at the next bring-up, set now or not
  return set ? Ok : NotSupported;
}

ResultCode CCrestModelCamera::CStatusLampCtrl::GetLampState(std::uint8_t* state) {
  if (state == nullptr) return InvalidArgument;
  const auto link = link_.lock();
  if (!link) return NotSupported;
  std::lock_guard lock(link->lock);
  int led = 0;
  if (link->camera == nullptr || !link->camera->GetStatusLED(&led)) return NotSupported;
  *state = led != 0 ? 1 : 0;
  return Ok;
}

std::shared_ptr<ICameraStatusLampCtrl> CCrestModelCamera::GetStatusLampCtrl() {
  if (ModelTypeOf() != kModelQZ430M || !HasStatusLED()) return {};
  return statusLampCtrl_;
}

ResultCode CCrestModelCamera::GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) {
  if (!hotPixelRepository_) return CVRN_CrestCamera::GetHotPixelsRepository(out);  // the RB250 keeps none
  out = hotPixelRepository_;
  return Ok;
}

void CCrestModelCamera::SwitchStatusLedAtBringUp() {
  // A camera that stopped answering on the way up is not asked to switch it.
  const bool answering = Hidden().Answering();
  switch (ModelTypeOf()) {
    case kModelZRM800:
    case kModelQZ430:
      if (answering && HasStatusLED()) SetStatusLED(IsStatusLedDisabled() ? 0 : 1);
      break;
    case kModelQZ460:
      if (answering && HasStatusLED()) SetStatusLED(1);
      break;
    case kModelQZ430M:
      // A new control each bring-up; the state last asked for survives a reconnection.
      statusLampCtrl_ = std::make_shared<CStatusLampCtrl>(lampLink_);
      if (answering) statusLampCtrl_->SetLampState(lampState_);
      break;
    default:
      break;
  }
}

ResultCode CCrestModelCamera::InitCamera() {
  const std::int32_t type = ModelTypeOf();
  const ResultCode r = CVRN_CrestCamera::InitCamera();
  if (r == Ok) {
    if (runTimeLog_) runTimeLog_->Start(GetTemperatureCtrl());
    if (const std::uint32_t maximum = MaximumStoredCount(type); maximum != 0)
      SetStoredHotPixelList(std::make_unique<CCameraStoredHotPixels>(this, maximum));
    SwitchStatusLedAtBringUp();
    return r;
  }
  if (!IsConnectedImpl()) return r;
  // A camera on a link too slow for it shows so on its LED before it is closed again; one that did
  // not answer the link speed read is asked nothing more.
  if (r == 30 && HasStatusLED() && Hidden().Answering()) {
    if (type == kModelZRM800 || type == kModelQZ430 || type == kModelQZ460) SetStatusLED(0);
    if (type == kModelQZ430M) SetStatusLED(3);
  }
  ExitCamera();
  return r;
}

ResultCode CCrestModelCamera::ExitCamera() {
  if (runTimeLog_) runTimeLog_->Finish(LogModelText(ModelTypeOf()), GetInfoStringImpl(2, nullptr));
  return CVRN_CrestCamera::ExitCamera();
}

ResultCode CCrestModelCamera::OnInitialized() {
  const ResultCode r = CVRN_CrestCamera::OnInitialized();
  if (r != Ok) return r;
  auto* stored = StoredHotPixels();
  if (stored == nullptr || !hotPixelRepository_ || !stored->IsValid(false)) return Ok;
  if (stored->PublishToRepository(*hotPixelRepository_) == Ok)
    if (const auto hot = HotPixelSettingsOf(CurrentSettings().get())) {
      hot->SetRepositoryKey(stored->Header().repositoryKey);
      hot->SetHotPixelsMode(1);
    }
  return Ok;
}

ResultCode CCrestModelCamera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  if (ModelTypeOf() == kModelRB250) return CVRN_CrestCamera::ApplySettings(settings, force);
  const std::shared_ptr<ICameraSettings> current = CurrentSettings();
  const Geometry was = GeometryOf(current.get());
  ResultCode r = CVRN_CrestCamera::ApplySettings(settings, force);
  if (r != Ok) return r;
  auto* stored = StoredHotPixels();
  if (stored == nullptr || !hotPixelRepository_) return r;
  const Geometry now = GeometryOf(settings.get());
  const auto oldHot = HotPixelSettingsOf(current.get()), newHot = HotPixelSettingsOf(settings.get());
  std::uint64_t oldKey = 0, newKey = 0;
  if (oldHot && newHot && oldHot->GetRepositoryKey(&oldKey) == Ok && newHot->GetRepositoryKey(&newKey) == Ok &&
      newKey != 0 && (newKey != oldKey || force))
    if (const ResultCode written = stored->StoreFromRepository(*hotPixelRepository_, newKey); written != Ok) {
      MarkOutOfStep();  // the geometry was programmed, but these settings do not become current
      return written;
    }
  const std::int32_t newMode = newHot ? newHot->GetHotPixelsMode() : 0;
  const std::int32_t oldMode = oldHot ? oldHot->GetHotPixelsMode() : 0;
  if (newMode != oldMode || force) EnableStoredHotPixels(newMode == 1 && stored->IsValid(true));
  if (!(was == now) && newMode == 1 && stored->IsValid(true))
    r = stored->ApplyRegion(static_cast<std::int32_t>(now.binning), now.subsampling,
                            {now.region.x, now.region.y, now.region.width, now.region.height});
  if (r != Ok) MarkOutOfStep();
  return r;
}

}  // namespace kvi::cdk
