#include "pvc7710m.h"

#include "catalogue.h"

namespace kvi::cdk {

namespace {

const QZTimingConstants kPVC7710MTiming{210'000'000, 305'000'000, 95'000'000, 0, 340'000'000, 15'000'000};

// The binning row comes before the subsampling row.
SharedModeTable& pvcTable() {
  static SharedModeTable table({
    {L"Full resolution", 3088, 2076, 0, 0, 12, 1, 1, 30.0f, 1, 1, 3088, 2076},
    {L"Square 1:1", 2072, 2072, 508, 2, 12, 1, 1, 45.0f, 4, 2, 2072, 2072},
    {L"2x2 Binning", 1544, 1038, 0, 0, 12, 2, 1, -1.0f, 3, 1, 1544, 1038},
    {L"2x2 subsampling", 1544, 1038, 0, 0, 12, 1, 2, -1.0f, 2, 1, 1544, 1038},
    {L"Full-HD", 2880, 1620, 104, 228, 12, 1, 1, 42.0f, 6, 3, 1920, 1080},
  });
  return table;
}

}  // namespace

void ResetPVC7710MTableForTests() { pvcTable().Reset(); }

CPVC7710MSettings::CPVC7710MSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                                     std::shared_ptr<SharedParams> constraints)
    : CQZ430Settings(camera, 0, exposure, roi, std::move(constraints), 0.0, kPVC7710MTiming) {}

CPVC7710MCamera::CPVC7710MCamera(std::uint16_t cameraIndex, kvi::cdk::CRunTimeLog::Timing timing)
    : CQZ430Camera(cameraIndex, Model{cmos::kZRM800, L"ZRM800-CAM-M", 197, 15000.0}, std::move(timing)) {}

std::vector<ModeRow> CPVC7710MCamera::TableRows() const { return pvcTable().Rows(); }

SharedModeTable* CPVC7710MCamera::SharedTable() const { return &pvcTable(); }

void CPVC7710MCamera::FillTemplate(CCameraModeBase& kit) {
  kit.SetColorType(1);
  kit.SetPixelFormat(1, 0, 1, 1);
  ParameterBlockWriter block(kit.ParameterBlock().data());
  block.Flags(0x261);
  block.Entry(24, 1.0, 0.2, 5.0, 0.001, 3);
  block.Factors(1.33, 1.0, 2.67);
  block.Entry(120, 1.0, 0.5, 2.0, 0.01, 2);
  block.Entry(200, 0.0, -100.0, 100.0, 1.0, 0);
}

void CPVC7710MCamera::AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) {
  mode.SetShadingCorrectionCapabilities(ShadingCapability(index, row.bits));
}

std::shared_ptr<ICameraSettings> CPVC7710MCamera::MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                                    std::shared_ptr<SharedParams> constraints) {
  return std::make_shared<CPVC7710MSettings>(*this, exposure, roi, std::move(constraints));
}

}  // namespace kvi::cdk
