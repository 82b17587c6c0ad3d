#include "imx264.h"

#include <array>

#include "catalogue.h"
#include "quvi_api.h"

namespace kvi::cdk {

namespace {
constexpr std::uint32_t kProfileWords[4] = {0x491d6619, 0x5433a897, 0xbed218ed, 0xe7e831bb};
}  // namespace

bool CIMX264Camera::IsUsablePixelClock(std::uint32_t clock) {
  const auto clocks = DiscreteClocks();
  return !clocks.empty() && clock == clocks[0];
}

void CIMX264Camera::AddCapabilities(CIMX264Mode& mode) const {
  if (mode.GetColorType() == 2) {
    mode.SetWhiteBalanceCapabilities(
        std::make_shared<CWhiteBalanceCapabilitiesBase>(4, std::vector<WhiteBalanceOption>{}));
    mode.SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(
        0.0, 0, 5, reinterpret_cast<const std::uint8_t*>(kProfileWords), 0));
  } else {
    const std::array<std::uint8_t, 16> zero{};
    mode.SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(0.0, 0, 0, zero.data(), 0));
  }
}

ResultCode CIMX264Camera::OnInitialized() {
  const bool colour = Kind() != cmos::kKS512M;
  CCameraModeBase kit({{e_ShutterType, 0}});
  kit.SetColorType(colour ? 2 : 1);
  kit.SetModeKind(2);
  kit.SetBitDepth(12);
  kit.SetSupportedFlagValues(1);
  kit.SetSupportedTriggerModes(3);
  kit.SetTimingValue(2 * GetSensorValue());
  kit.SetPixelFormat(colour ? 3 : 1, 2, colour ? 4 : 1, 1);
  std::uint16_t sensorWidth = 0, sensorHeight = 0;
  GetSensorSizeImpl(&sensorWidth, &sensorHeight);
  kit.SetSensorArea(sensorWidth, sensorHeight);
  const ExposureLimits limits = properties_->ExposureLimitsOverAll();
  kit.SetExposureLimits(limits.minimum, limits.maximum, limits.increment);
  if (colour) {
    ParameterBlockWriter block(kit.ParameterBlock().data());
    for (const std::size_t at : {24, 120, 160, 200}) block.Double(at, 1.0);
    block.Double(64, 1.33);
    block.Double(72, 1.0);
    block.Double(80, 2.67);
    block.Entry(240, 5.0, 0.0, 20.0, 1.0, 0);
  }
  const CIMX264Mode prototype(kit, properties_, 0, 0, 0, -1.0f, 0);

  for (const auto& [x, y] : GetBinningPairs()) {
    auto mode = std::make_shared<CIMX264Mode>(prototype);
    mode->SetBinning(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    mode->SetImageSize(static_cast<std::uint16_t>(sensorWidth / x & ~1), static_cast<std::uint16_t>(sensorHeight / y & ~1));
    AddCapabilities(*mode);
    AddMode(mode);
    mode->SetShadingCorrectionCapabilities(ShadingCapability(mode->GetModeIndex(), mode->GetBitDepth()));
  }

  auto constraints = MeasureAreasAddTwins(
      [&](std::uint16_t bx, std::uint16_t by) {
        SetBinning(bx, by);
        int sizeStep[2] = {1, 1}, minimum[2] = {1, 1}, image[2] = {0, 0}, position[2] = {1, 1};
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_INC, sizeStep);
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_MIN, minimum);
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_SIZE_MAX, image);
        ReadAoiPair(m_hCam, quvi::IS_AOI_IMAGE_GET_POS_INC, position);
        return AreaConstraints{sizeStep[0], sizeStep[1], minimum[0], minimum[1],
                               image[0],    image[1],    position[0], position[1]};
      },
      [&](const ICameraMode& listed) -> std::shared_ptr<CCameraModeBase> {
        const auto* mode = dynamic_cast<const CIMX264Mode*>(&listed);
        if (!mode) return {};
        auto twin = GainBoostTwin(*mode);
        AddCapabilities(*twin);
        return twin;
      });

  const std::uint64_t exposure = NearestAllowedExposure(prototype, 1'000'000);
  SetCurrentSettings(std::make_shared<CIMX264Settings>(*this, Kind(), 0, exposure,
                                                       CamRect{0, 0, sensorWidth, sensorHeight},
                                                       std::move(constraints)));
  return Ok;
}

}  // namespace kvi::cdk
