#include "qz430.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "camera_lookup.h"
#include "catalogue.h"
#include "quvi_api.h"
#include "settings_files.h"

namespace kvi::cdk {

namespace uc = cmos::uc;

namespace {

constexpr ModeRow kModes[] = {
    {L"Full resolution", 3088, 2076, 0, 0, 10, 1, 1, 44.0f, 1, 1, 3088, 2076},
    {L"Square 1:1", 2072, 2072, 508, 2, 10, 1, 1, -1.0f, 4, 2, 2072, 2072},
    {L"2x2 subsampling", 1544, 1038, 0, 0, 10, 1, 2, -1.0f, 2, 1, 1544, 1038},
    {L"2x2 Binning", 1544, 1038, 0, 0, 10, 2, 1, -1.0f, 3, 1, 1544, 1038},
    {L"Full-HD", 2880, 1620, 104, 228, 10, 1, 1, 62.0f, 6, 3, 1920, 1080},
};

}  // namespace

const QZTimingConstants kQZ430Timing{190'000'000, 285'000'000, 95'000'000, 0, 320'000'000, 15'000'000};

// ---------------------------------------------------------------- mode

ResultCode CQZ430Mode::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  const ResultCode r = CVRNBaseMode::GetBinnedPixelSize(width, height);
  if (r != Ok) return r;
  std::uint16_t w = 0, h = 0;
  GetImageSize(&w, &h);
  if (w != 0 && readoutWidth_ != w) {
    const double ratio = static_cast<double>(readoutWidth_) / w;
    *width = static_cast<std::int32_t>(*width * ratio);
    *height = static_cast<std::int32_t>(*height * ratio);
  }
  return r;
}

// ---------------------------------------------------------------- settings

CQZ430Settings::CQZ430Settings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure,
                               const CamRect& roi, std::shared_ptr<SharedParams> constraints, double gain,
                               const QZTimingConstants& constants)
    : CVRNBaseSettings(camera, modeIndex, exposure, roi, std::move(constraints), gain),
      constants_(constants),
      timing_(std::make_shared<CQZ430TimingSettings>(this, constants_)) {}

CQZ430Settings::CQZ430Settings(const CQZ430Settings& other)
    : CVRNBaseSettings(other),
      constants_(other.constants_),
      timing_(std::make_shared<CQZ430TimingSettings>(this, constants_)) {}

const CQZ430Mode* CQZ430Settings::ReadoutMode() const { return dynamic_cast<const CQZ430Mode*>(CurrentMode().get()); }

ResultCode CQZ430Settings::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  if (const ResultCode r = CVRNBaseSettings::TransferTo(target); r != Ok) return r;
  const auto from = CurrentMode();
  const auto to = target->GetMode(-1);
  if (!from || !to) return NoMode;
  return target->SetExposureTime(SnapExposureToGrid(*to, CarriedExposure(*from, *to, GetExposureTime(), 385)));
}

ResultCode CQZ430Settings::RoiToSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  if (!CurrentModeSupportsHardwareRoi()) return NotSupported;
  const CQZ430Mode* mode = ReadoutMode();
  if (!mode || !in || !out) return InvalidArgument;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  if (std::int64_t{in->x} + in->width > w || std::int64_t{in->y} + in->height > h) return InvalidArgument;
  if (mode->ReadoutWidth() == w && mode->ReadoutHeight() == h) *out = *in;
  else ScaleRect(out, in, {w, h}, {mode->ReadoutWidth(), mode->ReadoutHeight()});
  return Ok;
}

ResultCode CQZ430Settings::RoiFromSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  if (!CurrentModeSupportsHardwareRoi()) return NotSupported;
  const CQZ430Mode* mode = ReadoutMode();
  if (!mode || !in || !out) return InvalidArgument;
  if (std::int64_t{in->x} + in->width > mode->ReadoutWidth() || std::int64_t{in->y} + in->height > mode->ReadoutHeight())
    return InvalidArgument;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  if (mode->ReadoutWidth() == w && mode->ReadoutHeight() == h) *out = *in;
  else ScaleRect(out, in, {mode->ReadoutWidth(), mode->ReadoutHeight()}, {w, h});
  return Ok;
}

std::uint64_t CQZ430Settings::CQZ430TimingSettings::GetFrameTime() const {
  const auto* mode = dynamic_cast<const CQZ430Mode*>(owner_->CurrentVrnMode());
  if (!mode) return 0;
  const auto& k = static_cast<const CQZ430Settings*>(owner_)->Constants();
  const std::uint64_t e = owner_->GetExposureTime();
  std::uint64_t lineTime = 0;
  if (const auto& props = mode->Properties(); props && !props->clocks.empty()) {
    lineTime = props->clocks.begin()->second.increment;
    for (const auto& [clock, l] : props->clocks)
      if (l.minimum <= e && e <= l.maximum) {
        lineTime = l.increment;
        break;
      }
  }
  const std::uint64_t readout = std::uint64_t{mode->ReadoutHeight()} * lineTime;
  const std::uint64_t bits = std::max<std::uint16_t>(mode->GetBitDepth(), 1);
  const std::uint64_t transfer =
      std::uint64_t{mode->ReadoutWidth()} * mode->ReadoutHeight() * 1000 / std::max<std::uint64_t>(3360 / bits, 1);
  if (owner_->GetTriggerMode() == 2) {
    const ModeBinning b = EffectiveBinning(owner_->GetMode(-1));
    return readout + transfer + e + ((b.Binned() || b.subsampling > 1) ? k.triggeredPenalty : 0);
  }
  std::uint64_t frame = std::max({readout, e, transfer});
  if (mode->ExposureLimitValue() > 0)
    frame = std::max(frame, static_cast<std::uint64_t>(1e9 / mode->ExposureLimitValue()));
  return frame;
}

std::uint64_t CQZ430Settings::CQZ430TimingSettings::GetSettingsSwitchTime(ICameraSettings* to) const {
  if (!to) return 0;
  const ModeBinning a = EffectiveBinning(owner_->GetMode(-1)), b = EffectiveBinning(to->GetMode(-1));
  const auto& k = static_cast<const CQZ430Settings*>(owner_)->Constants();
  const bool areasDiffer = !(HardwareAreaOf(owner_) == HardwareAreaOf(to));
  const bool sameBinning = a.x == b.x && a.y == b.y;
  std::uint64_t base = sameBinning ? (areasDiffer ? k.sameBinningAreasDiffer : 0)
                                   : (areasDiffer ? k.otherBinningAreasDiffer : k.otherBinningSameAreas);
  if (a.subsampling != b.subsampling) base += k.subsamplingDiffers;
  if ((a.Binned() && b.subsampling > 1) || (b.Binned() && a.subsampling > 1)) base += k.binnedAgainstSubsampled;
  std::uint64_t c = (owner_->GetTriggerMode() != to->GetTriggerMode()) + (owner_->GetModeIndex() != to->GetModeIndex());
  if (owner_->GetTriggerMode() > 1) {
    double g1 = 1.0, g2 = 1.0;
    if (owner_->GetParameter(1, &g1) != Ok) g1 = 1.0;
    if (to->GetParameter(1, &g2) != Ok) g2 = 1.0;
    c += (owner_->GetExposureTime() != to->GetExposureTime()) + (g1 != g2);
  }
  return base + c * 5'000'000 + (c > 0 ? 30'000'000 : 0);
}

// ---------------------------------------------------------------- camera

CQZ430Camera::CQZ430Camera(std::uint16_t cameraIndex, kvi::cdk::CRunTimeLog::Timing timing)
    : CQZ430Camera(cameraIndex, Model{cmos::kQZ430, L"QZ430", 118, 15000.0}, std::move(timing)) {}

CQZ430Camera::CQZ430Camera(std::uint16_t cameraIndex, const Model& model, kvi::cdk::CRunTimeLog::Timing timing)
    : CVRNBaseCamera(cameraIndex, model.kind),
      model_(model),
      runTimeLog_(kvi::cdk::CRunTimeLog::Rules::SampledPeriods, std::move(timing)),
      slowClock_(model.slowClock) {}

void CQZ430Camera::StartRunTimeSteps() {
  std::uint32_t feature = 0;
  uc::is_DeviceFeature(m_hCam, quvi::IS_DEVICE_FEATURE_CMD_GET_EXTENDED_PIXELCLOCK_RANGE_ENABLE, &feature, 4u);
  if (feature != 0) SelectFeatureMode2();
  runTimeLog_.Start(GetTemperatureCtrl());
}

void CQZ430Camera::CloseAfterSlowLink(std::uint32_t lampState) {
  uc::is_LedControl(m_hCam, quvi::IS_LED_SET_STATE, &lampState, 4u);
  // Left open, the camera would count as in use and could not be closed again.
  std::lock_guard lock(DeviceLock());
  CloseDevice();
}

ResultCode CQZ430Camera::InitCamera() {
  const ResultCode r = CVRNBaseCamera::InitCamera();
  if (r == Ok) {
    StartRunTimeSteps();
    std::uint32_t lampOff = 3;
    if (cmos::IsLedDisabled()) uc::is_LedControl(m_hCam, quvi::IS_LED_SET_STATE, &lampOff, 4u);
  } else if (r == 30 && m_hCam != 0) {
    CloseAfterSlowLink(3);
  }
  restartPending_ = false;
  return r;
}

ResultCode CQZ430Camera::ExitCamera() {
  double limit = 1000.0;
  uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_LIMIT, &limit, 8u);
  const std::string serial = SerialNumber();
  runTimeLog_.Finish(model_.logWord, std::wstring(serial.begin(), serial.end()));
  return CVRNBaseCamera::ExitCamera();
}

ResultCode CQZ430Camera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  const auto current = CurrentSettings();
  if (const ResultCode r = CVRNBaseCamera::ApplySettings(settings, force); r != Ok) return r;
  return UpdateRestartPending(current, settings, force);
}

ResultCode CQZ430Camera::UpdateRestartPending(const std::shared_ptr<ICameraSettings>& current,
                                              const std::shared_ptr<ICameraSettings>& settings, bool force) {
  if (settings->GetTriggerMode() != 2) {
    restartPending_ = false;
    return Ok;
  }
  if (!current || current->GetTriggerMode() != 2 || force) {
    std::uint32_t clock = 0;
    double factor = 1.0;
    GetCurrentPixelClock(&clock, &factor);
    if (SetPixelClockAtDefaultExposure(clock) != 0) return Failed;
    restartPending_ = true;
    return Ok;
  }
  if (restartPending_) return Ok;
  restartPending_ = current->GetModeIndex() != settings->GetModeIndex() ||
                    properties_->PixelClockForExposure(current->GetExposureTime()) !=
                        properties_->PixelClockForExposure(settings->GetExposureTime()) ||
                    !(HardwareAreaOf(current.get()) == HardwareAreaOf(settings.get()));
  return Ok;
}

ResultCode CQZ430Camera::StartCamera() {
  const auto settings = CurrentSettings();
  if (settings && settings->GetTriggerMode() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ResultCode r = CVRNBaseCamera::StartCamera();
  if (r != Ok || !restartPending_) return r;
  std::lock_guard lock(DeviceLock());
  double saved = 0, neutral = 0;
  if (uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_EXPOSURE, &saved, 8u) != quvi::IS_SUCCESS ||
      uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_GET_DEFAULT, &neutral, 8u) != quvi::IS_SUCCESS ||
      uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &neutral, 8u) != quvi::IS_SUCCESS)
    return Failed;
  uc::is_CaptureFrame(m_hCam, 1);
  FrameEvent().reset();  // the dummy frame is not delivered
  if (uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &saved, 8u) != quvi::IS_SUCCESS) return Failed;
  restartPending_ = false;
  return Ok;
}

int CQZ430Camera::GetExposureRange(std::uint32_t clock, double* range) {
  if (int r = CVRNBaseCamera::GetExposureRange(clock, range); r != 0) return r;
  if (range[2] <= 0) return 0;
  const double n = (7000.0 - range[0]) / range[2];
  if (clock == 395) {
    range[1] = std::floor(n) * range[2] + range[0];
  } else {
    range[0] = std::ceil(n) * range[2] + range[0];
    range[1] = model_.longRangeEndMs;
  }
  return 0;
}

// ---------------------------------------------------------------- modes

std::vector<ModeRow> CQZ430Camera::TableRows() const { return {std::begin(kModes), std::end(kModes)}; }

void CQZ430Camera::FillTemplate(CCameraModeBase& kit) { FillColourTemplate(kit, 2.34, 1.0, 1.56); }

void CQZ430Camera::FillColourTemplate(CCameraModeBase& kit, double red, double green, double blue) {
  kit.SetColorType(2);
  kit.SetPixelFormat(3, 0, 4, 1);
  ParameterBlockWriter block(kit.ParameterBlock().data());
  block.Flags(0x1EF1);
  block.Entry(24, 1.0, 0.2, 5.0, 0.001, 3);
  block.Factors(red, green, blue);
  block.Entry(120, 1.0, 0.5, 2.0, 0.01, 2);
  block.Entry(160, 1.0, 0.0, 3.0, 0.01, 2);
  block.Entry(200, 0.0, -100.0, 100.0, 1.0, 0);
  block.Entry(240, 5.0, 0.0, 20.0, 1.0, 0);
}

void CQZ430Camera::AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) {
  const auto profile = cmos::GetColorProfileId(Kind());
  mode.SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(
      0.0, 0, 5, reinterpret_cast<const std::uint8_t*>(profile.data()), 0));
  mode.SetShadingCorrectionCapabilities(ShadingCapability(index, row.bits));
  mode.SetWhiteBalanceCapabilities(std::make_shared<CWhiteBalanceCapabilitiesBase>(4, std::vector<WhiteBalanceOption>{}));
}

std::shared_ptr<ICameraSettings> CQZ430Camera::MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                                 std::shared_ptr<SharedParams> constraints) {
  return std::make_shared<CQZ430Settings>(*this, 0, exposure, roi, std::move(constraints));
}

bool CQZ430Camera::MeasureFrameRate(const ModeRow& row, bool setClock, float* rate) {
  std::uint32_t clock = 395;
  double exposure = 1.0;
  double minimum = 0, maximum = 0, interval = 0;
  if (setClock && uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u) != quvi::IS_SUCCESS) return false;
  if (uc::is_ExposureTime(m_hCam, quvi::IS_EXPOSURE_CMD_SET_EXPOSURE, &exposure, 8u) != quvi::IS_SUCCESS ||
      !SetBinningIndex(row.binning) || !SetSubsampling(row.subsampling))
    return false;
  SetAlignedArea(row.readoutX, row.readoutY, row.readoutWidth, row.readoutHeight);
  if (uc::is_GetFrameTimeRange(m_hCam, &minimum, &maximum, &interval) != quvi::IS_SUCCESS || !(minimum > 0))
    return false;
  *rate = static_cast<float>(1.0 / minimum);
  return true;
}

void CQZ430Camera::MeasureSharedTable(SharedModeTable& table) {
  const bool unmeasured =
      std::any_of(table.rows.begin(), table.rows.end(), [](const ModeRow& r) { return !(r.maxFrameRate > 0); });
  if (!unmeasured) return;
  std::uint32_t clock = 395;
  if (uc::is_PixelClock(m_hCam, quvi::IS_PIXELCLOCK_CMD_SET, &clock, 4u) != quvi::IS_SUCCESS) return;
  for (ModeRow& row : table.rows) {
    if (row.maxFrameRate > 0) continue;
    if (!MeasureFrameRate(row, false, &row.maxFrameRate)) return;
  }
}

ResultCode CQZ430Camera::OnInitialized() {
  // The template every mode starts from.
  CCameraModeBase kit({{e_ShutterType, 0}});
  kit.SetModeKind(2);
  kit.SetSupportedFlagValues(1);
  kit.SetSupportedTriggerModes(3);
  std::uint16_t sensorWidth = 0, sensorHeight = 0;
  GetSensorSizeImpl(&sensorWidth, &sensorHeight);
  kit.SetSensorArea(sensorWidth, sensorHeight);
  FillTemplate(kit);

  const ExposureLimits all = properties_->ExposureLimitsOverAll();
  std::uint64_t step = NoExposureGrid;
  if (!properties_->clocks.empty()) {
    const ExposureLimits* lowest = nullptr;
    const ExposureLimits* highest = nullptr;
    for (const auto& [clock, l] : properties_->clocks) {
      if (!lowest || l.minimum < lowest->minimum) lowest = &l;
      if (!highest || l.maximum > highest->maximum) highest = &l;
    }
    if (lowest->increment == highest->increment) step = lowest->increment;
  }

  std::vector<ModeRow> rows;
  const bool shared = SharedTable() != nullptr;
  if (SharedModeTable* table = SharedTable()) {
    std::lock_guard lock(table->lock);
    MeasureSharedTable(*table);
    rows = table->rows;
  } else {
    rows = TableRows();
  }

  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const ModeRow& row = rows[i];
    CCameraModeBase mode(kit);
    const std::uint16_t bytes = static_cast<std::uint16_t>((row.bits + 7) / 8);
    std::uint16_t channels = 0, unusedBytes = 0;
    std::int32_t format3 = 0, format4 = 0;
    kit.GetPixelFormat(&channels, &unusedBytes, &format3, &format4);
    mode.SetName(row.name);
    mode.SetBitDepth(row.bits);
    mode.SetPixelFormat(channels, bytes, format3, format4);
    mode.SetBinning(row.binning, row.binning);
    mode.SetImageSize(row.outputWidth, row.outputHeight);
    if (row.outputWidth * 9 == row.outputHeight * 16) mode.SetModeProperty(7, 12);
    else if (row.outputWidth == row.outputHeight) mode.SetModeProperty(7, 15);
    mode.SetTimingValue(TimingValue(row));
    if (properties_->clocks.empty()) mode.SetExposureLimits(0, 0, 0);
    else mode.SetExposureLimits(all.minimum, all.maximum, step);

    float rate = row.maxFrameRate;
    if (!shared && !(rate > 0) && !MeasureFrameRate(row, true, &rate)) rate = -1.0f;
    auto qz = MakeMode(CVRNBaseMode(mode, properties_, row.subsampling, row.readoutX, row.readoutY, rate, i), row);
    if (row.subsampling > 1) qz->SetModeProperty(15, 1);
    qz->SetModeProperty(16, row.property16);
    qz->SetModeProperty(17, row.property17);
    AddCapabilities(*qz, i, row);
    AddMode(qz);
  }

  auto constraints = std::make_shared<SharedParams>();
  const auto modes = ModeListObject();
  for (std::size_t j = 0; j < modes->size(); ++j) {
    const auto& mode = (*modes)[j];
    std::int32_t fixed = 0;
    if (mode->GetModeProperty(13, &fixed)) continue;
    const auto* qz = dynamic_cast<const CQZ430Mode*>(mode.get());
    std::uint16_t bx = 1, by = 1;
    mode->GetBinning(&bx, &by);
    const AreaKey key{static_cast<std::int32_t>(j), bx, by};
    if (constraints->count(key)) continue;
    SetBinning(bx, by);
    SetSubsampling(std::max(qz ? qz->Subsampling() : 1, 1));
    int sizeStep[2] = {1, 1}, minimum[2] = {1, 1}, position[2] = {1, 1};
    uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_INC, sizeStep, 8u);
    uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_MIN, minimum, 8u);
    uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_POS_INC, position, 8u);
    if (RaisesVerticalSteps() && bx == 1 && qz && qz->Subsampling() <= 1) {
      sizeStep[1] = std::max(sizeStep[1], 4);
      position[1] = std::max(position[1], 4);
    }
    (*constraints)[key] = {sizeStep[0], sizeStep[1], minimum[0], minimum[1],
                           qz ? qz->ReadoutWidth() : 0,       qz ? qz->ReadoutHeight() : 0,
                           position[0], position[1]};
  }

  constexpr std::uint64_t kOneMs = 1'000'000;
  const std::uint64_t exposure = modes->empty() ? kOneMs : NearestAllowedExposure(*(*modes)[0], kOneMs);
  SetCurrentSettings(MakeFirstSettings(exposure, CamRect{0, 0, sensorWidth, sensorHeight}, std::move(constraints)));
  return Ok;
}

}  // namespace kvi::cdk
