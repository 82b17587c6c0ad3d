#include "imx253_304.h"

#include <algorithm>
#include <array>

#include "catalogue.h"
#include "convenience.h"
#include "quvi_api.h"

namespace kvi::cdk {

namespace uc = cmos::uc;

void SelectSquareBinning(quvi::HCAM camera, int x) {
  const int code = cmos::SquareBinningCode(x);
  if (uc::is_SetBinningMode(camera, quvi::IS_GET_STATUS) != code) uc::is_SetBinningMode(camera, code);
}

void ReadAoiPair(quvi::HCAM camera, std::uint32_t command, int* pair) { uc::is_AOI(camera, command, pair, 8u); }

// ---------------------------------------------------------------- settings

CIMX253_304Settings::CIMX253_304Settings(const CCameraBase& camera, int kind, std::uint32_t modeIndex,
                                         std::uint64_t exposure, const CamRect& region,
                                         std::shared_ptr<SharedParams> constraints)
    : CVRNBaseSettings(camera, modeIndex, exposure, region, std::move(constraints), 0.0),
      kind_(kind),
      timing_(std::make_shared<CIMX253_304TimingSettings>(this)) {}

CIMX253_304Settings::CIMX253_304Settings(const CIMX253_304Settings& other)
    : CVRNBaseSettings(other), kind_(other.kind_), timing_(std::make_shared<CIMX253_304TimingSettings>(this)) {}

ResultCode CIMX253_304Settings::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  if (const ResultCode r = CVRNBaseSettings::TransferTo(target); r != Ok) return r;
  const auto from = CurrentMode();
  const auto to = target->GetMode(-1);
  if (!from || !to) return NoMode;
  return target->SetExposureTime(
      SnapExposureToGrid(*to, CarriedExposure(*from, *to, GetExposureTime(), BoostFactor())));
}

std::uint64_t CIMX253_304Settings::RowPairTime() const {
  std::uint16_t bx = 1, by = 1;
  if (const auto mode = CurrentMode()) mode->GetBinning(&bx, &by);
  if (by == 1) return 44'000;
  return kind_ == cmos::kKS536M ? 24'000 : 30'000;
}

std::uint64_t CIMX253_304Settings::CIMX253_304TimingSettings::GetFrameTime() const {
  const auto* owner = static_cast<const CIMX253_304Settings*>(owner_);
  std::uint32_t x = 0, y = 0, w = 0, h = 0, line = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  if (owner->GetHardwareRoiGeometry(&x, &y, &w, &h, &line, &format, &bits, &total) != Ok) w = h = 0;
  const std::uint64_t readout = owner->RowPairTime() * (h / 2);
  const std::uint64_t exposure = owner->GetExposureTime();
  if (owner->GetTriggerMode() == 2) return exposure + readout + std::uint64_t{w} * h;
  return std::max(readout, exposure);
}

std::uint64_t CIMX253_304Settings::CIMX253_304TimingSettings::GetSettingsSwitchTime(ICameraSettings* to) const {
  if (to == nullptr) return 0;
  CamRect a, b;
  owner_->GetRoi(&a.x, &a.y, &a.width, &a.height);
  to->GetRoi(&b.x, &b.y, &b.width, &b.height);
  bool differs = owner_->GetModeIndex() != to->GetModeIndex() || owner_->GetTriggerMode() != to->GetTriggerMode() ||
                 a.x != b.x || a.width != b.width;
  if (owner_->GetTriggerMode() > 1) {
    double g1 = 0, g2 = 0;
    owner_->GetParameter(1, &g1);
    to->GetParameter(1, &g2);
    differs = differs || owner_->GetExposureTime() != to->GetExposureTime() || g1 != g2;
  }
  return differs ? 30'000'000 : 0;
}

// ---------------------------------------------------------------- camera

bool CIMX253_304Camera::IsUsablePixelClock(std::uint32_t clock) {
  const auto clocks = DiscreteClocks();
  return (!clocks.empty() && clock == clocks[0]) || (clocks.size() > 1 && clock == clocks[1]);
}

ResultCode CIMX253_304Camera::OnInitialized() {
  CCameraModeBase kit({{e_ShutterType, 0}});
  kit.SetColorType(1);
  kit.SetModeKind(2);
  kit.SetBitDepth(12);
  kit.SetSupportedFlagValues(1);
  kit.SetSupportedTriggerModes(3);
  kit.SetTimingValue(2 * GetSensorValue());
  kit.SetPixelFormat(1, 2, 1, 1);
  std::uint16_t sensorWidth = 0, sensorHeight = 0;
  GetSensorSizeImpl(&sensorWidth, &sensorHeight);
  kit.SetSensorArea(sensorWidth, sensorHeight);
  const CIMX253_304Mode prototype(kit, properties_, 0, 0, 0, -1.0f, 0);

  const auto imageSize = [this](int x, std::uint16_t* w, std::uint16_t* h) {
    int size[2] = {0, 0};
    ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_MAX, size);
    *w = static_cast<std::uint16_t>(x == 2 ? 2048 : size[0]);
    *h = static_cast<std::uint16_t>(size[1]);
  };
  const std::array<std::uint8_t, 16> noBlock{};
  for (const auto& [x, y] : GetBinningPairs()) {
    SelectSquareBinning(m_hCam, x);
    std::uint16_t w = 0, h = 0;
    imageSize(x, &w, &h);
    auto mode = std::make_shared<CIMX253_304Mode>(prototype);
    mode->SetBinning(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    mode->SetImageSize(w, h);
    // Unbinned modes take the second-lowest clock's limits, binned ones the lowest clock's.
    const auto& clocks = properties_->clocks;
    if (!clocks.empty()) {
      auto entry = clocks.begin();
      if (x == 1 && clocks.size() > 1) ++entry;
      mode->SetExposureLimits(entry->second.minimum, entry->second.maximum, entry->second.increment);
      mode->SetExtendedModeCapabilities(
          std::make_shared<CExtendedModeCapabilitiesBase>(static_cast<double>(entry->first), 0, 0, noBlock.data(), 0));
    }
    AddMode(mode);
    mode->SetShadingCorrectionCapabilities(ShadingCapability(mode->GetModeIndex(), mode->GetBitDepth()));
  }

  auto constraints = MeasureAreasAddTwins(
      [&](std::uint16_t bx, std::uint16_t by) {
        SetBinning(bx, by);
        int sizeStep[2] = {1, 1}, minimum[2] = {1, 1}, position[2] = {1, 1};
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_INC, sizeStep);
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_MIN, minimum);
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_POS_INC, position);
        SelectSquareBinning(m_hCam, bx);
        std::uint16_t w = 0, h = 0;
        imageSize(bx, &w, &h);
        return AreaConstraints{sizeStep[0], sizeStep[1], minimum[0], minimum[1], w, h, position[0], position[1]};
      },
      [&](const ICameraMode& listed) -> std::shared_ptr<CCameraModeBase> {
        const auto* mode = dynamic_cast<const CIMX253_304Mode*>(&listed);
        if (!mode) return {};
        auto twin = GainBoostTwin(*mode);
        // Monochrome: an extended capability without a value.
        twin->SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(
            CExtendedModeCapabilitiesBase::DescriptionMap{}, 0, noBlock.data(), 0.0, 0, 0));
        return twin;
      });

  const auto all = ModeListObject();
  const std::uint64_t exposure = all->empty() ? 1'000'000 : NearestAllowedExposure(*(*all)[0], 1'000'000);
  SetCurrentSettings(std::make_shared<CIMX253_304Settings>(*this, Kind(), 0, exposure,
                                                           CamRect{0, 0, sensorWidth, sensorHeight},
                                                           std::move(constraints)));
  return Ok;
}

}  // namespace kvi::cdk
