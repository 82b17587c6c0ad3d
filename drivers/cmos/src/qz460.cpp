#include "qz460.h"

#include <iterator>

#include "catalogue.h"
#include "quvi_api.h"

namespace kvi::cdk {

namespace uc = cmos::uc;

namespace {

const QZTimingConstants kQZ460Timing{120'000'000, 305'000'000, 185'000'000, 85'000'000, 120'000'000, 40'000'000};

// Sizes and positions in the coordinates of the row's binning and subsampling.
constexpr ModeRow kQZ460Modes[] = {
    {L"Full resolution", 4104, 2174, 0, 0, 10, 1, 1, 32.0f, 1, 1, 4104, 2174},
    {L"4K", 3840, 2160, 132, 6, 10, 1, 1, -1.0f, 5, 2, 3840, 2160},
    {L"Square 1:1", 2168, 2168, 968, 2, 10, 1, 1, -1.0f, 4, 3, 2168, 2168},
    {L"2x2 subsampling", 2052, 1086, 0, 0, 10, 1, 2, -1.0f, 2, 1, 2052, 1086},
    {L"2x2 Binning", 2052, 1086, 0, 0, 10, 2, 1, -1.0f, 3, 1, 2052, 1086},
    {L"Full-HD (Center Crop)", 1920, 1080, 64, 2, 10, 1, 2, -1.0f, 6, 2, 1920, 1080},
};

}  // namespace

CQZ460Settings::CQZ460Settings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                               std::shared_ptr<SharedParams> constraints)
    : CHotPixelModelSettings(camera, exposure, roi, std::move(constraints), 0.0, kQZ460Timing) {}

CQZ460Camera::CQZ460Camera(std::uint16_t cameraIndex, kvi::cdk::CRunTimeLog::Timing timing)
    : CHotPixelModelCamera(cameraIndex, Model{cmos::kQZ460, L"QZ460", 197, 15000.0}, std::move(timing)) {}

ResultCode CQZ460Camera::InitCamera() {
  const ResultCode r = CVRNBaseCamera::InitCamera();
  if (r == Ok) {
    StartRunTimeSteps();
    OpenStore(4048, {});
  } else if (r == 30 && m_hCam != 0) {
    CloseAfterSlowLink(3);
  }
  return r;
}

ResultCode CQZ460Camera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  const auto current = CurrentSettings();
  if (const ResultCode r = CVRNBaseCamera::ApplySettings(settings, force); r != Ok) return r;
  return ApplySelection(current.get(), *settings, force);
}

std::vector<ModeRow> CQZ460Camera::TableRows() const { return {std::begin(kQZ460Modes), std::end(kQZ460Modes)}; }

void CQZ460Camera::FillTemplate(CCameraModeBase& kit) {
  FillColourTemplate(kit, 2.0, 1.0, 1.75);
  kit.SetModeProperty(e_ShutterType, 1);
}

void CQZ460Camera::AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) {
  CQZ430Camera::AddCapabilities(mode, index, row);
  mode.SetHotPixelsCorrectionCapabilities(
      HotPixelCapability(20, static_cast<std::int32_t>(GetSensorValue() / 2 + 51.2), 4048));
}

std::shared_ptr<ICameraSettings> CQZ460Camera::MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                                 std::shared_ptr<SharedParams> constraints) {
  return std::make_shared<CQZ460Settings>(*this, exposure, roi, std::move(constraints));
}

}  // namespace kvi::cdk
