#include "qz430m.h"

#include <chrono>
#include <thread>

#include "catalogue.h"
#include "quvi_api.h"

namespace kvi::cdk {

namespace uc = cmos::uc;

namespace {

const QZTimingConstants kQZ430MTiming{200'000'000, 295'000'000, 95'000'000, 0, 0, 15'000'000};

SharedModeTable& qz430mTable() {
  static SharedModeTable table({
    {L"Full resolution", 3088, 2076, 0, 0, 10, 1, 1, 45.0f, 1, 1, 3088, 2076},
    {L"Square 1:1", 2072, 2072, 508, 2, 10, 1, 1, -1.0f, 4, 2, 2072, 2072},
    {L"2x2 Binning", 1544, 1038, 0, 0, 10, 2, 1, -1.0f, 3, 1, 1544, 1038},
    {L"Full-HD", 2880, 1620, 104, 228, 10, 1, 1, 60.0f, 6, 3, 1920, 1080},
  });
  return table;
}

}  // namespace

// ---------------------------------------------------------------- settings

CQZ430MSettings::CQZ430MSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                                 std::shared_ptr<SharedParams> constraints, double gain)
    : CHotPixelModelSettings(camera, exposure, roi, std::move(constraints), gain, kQZ430MTiming) {}

// ---------------------------------------------------------------- lamp

ResultCode CQZ430MCamera::CStatusLampCtrl::SetLampState(std::uint8_t state) {
  const auto link = link_.lock();
  if (!link || state > 1) return NotSupported;
  std::lock_guard lock(link->lock);
  if (link->camera == nullptr) return NotSupported;
  link->camera->lampOn_ = state == 1;
  return Send(*link->camera);
}

void CQZ430MCamera::CStatusLampCtrl::ResendLampState() {
  const auto link = link_.lock();
  if (!link) return;
  std::lock_guard lock(link->lock);
  if (link->camera != nullptr) Send(*link->camera);
}

ResultCode CQZ430MCamera::CStatusLampCtrl::Send(CQZ430MCamera& camera) {
  const auto handle = camera.KeepHandle();  // beside a close: the closed answer, never its handle
  if (camera.Handle() == 0) return NotSupported;
  std::uint32_t led = camera.lampOn_ ? 2 : 3;
  return uc::is_LedControl(camera.Handle(), quvi::IS_LED_SET_STATE, &led, 4u) == quvi::IS_SUCCESS ? Ok
                                                                                                 : NotSupported;
}

ResultCode CQZ430MCamera::CStatusLampCtrl::GetLampState(std::uint8_t* state) {
  if (state == nullptr) return InvalidArgument;
  const auto link = link_.lock();
  if (!link) return NotSupported;
  std::lock_guard lock(link->lock);
  if (link->camera == nullptr) return NotSupported;
  const auto handle = link->camera->KeepHandle();
  if (link->camera->Handle() == 0) return NotSupported;
  std::uint32_t led = 0;
  if (uc::is_LedControl(link->camera->Handle(), quvi::IS_LED_GET_STATE, &led, 4u) != quvi::IS_SUCCESS)
    return NotSupported;
  *state = led == 2 ? 1 : 0;
  return Ok;
}

// ---------------------------------------------------------------- camera

CQZ430MCamera::CQZ430MCamera(std::uint16_t cameraIndex, kvi::cdk::CRunTimeLog::Timing timing)
    : CHotPixelModelCamera(cameraIndex, Model{cmos::kQZ430M, L"QZ430M", 118, 25000.0}, std::move(timing)),
      lampLink_(std::make_shared<CStatusLampCtrl::Link>()) {
  lampLink_->camera = this;
}

CQZ430MCamera::~CQZ430MCamera() {
  std::lock_guard lock(lampLink_->lock);
  lampLink_->camera = nullptr;
}

ResultCode CQZ430MCamera::InitCamera() {
  const ResultCode r = CVRNBaseCamera::InitCamera();
  if (r == Ok) {
    StartRunTimeSteps();
    // The stored list is corrected in the "2x2 Binning" geometry.
    cmos::HotPixelRegion binned;
    for (const ModeRow& row : TableRows())
      if (row.property16 == 3) binned = {0, 0, row.outputWidth, row.outputHeight};
    OpenStore(16000, binned);
    lampCtrl_ = std::make_shared<CStatusLampCtrl>(lampLink_);
    lampCtrl_->ResendLampState();  // the host may set it meanwhile
  } else if (r == 30 && m_hCam != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    CloseAfterSlowLink(4);
  }
  return r;
}

ResultCode CQZ430MCamera::ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) {
  const auto current = CurrentSettings();
  const auto geometry = [this](int* binning, cmos::HotPixelRegion* area) {
    *binning = uc::is_SetBinningMode(m_hCam, quvi::IS_GET_STATUS);
    int aoi[4] = {};
    uc::is_AOI(m_hCam, quvi::IS_AOI_IMAGE_GET_AOI, aoi, 16u);
    *area = {aoi[0], aoi[1], aoi[2], aoi[3]};
  };
  int binningBefore = 0, binningAfter = 0;
  cmos::HotPixelRegion areaBefore, areaAfter;
  geometry(&binningBefore, &areaBefore);
  if (const ResultCode r = CVRNBaseCamera::ApplySettings(settings, force); r != Ok) return r;
  geometry(&binningAfter, &areaAfter);

  if (const ResultCode r = ApplySelection(current.get(), *settings, force); r != Ok) return r;
  auto* store = StoredHotPixels();
  const auto hot = std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(settings->GetSubSettings(8));
  if ((binningBefore != binningAfter || !(areaBefore == areaAfter)) && hot && hot->GetHotPixelsMode() == 1 &&
      store->HasEntries())
    if (const ResultCode r = store->SelectForGeometry(binningAfter != 0 ? 2 : 1, areaAfter); r != Ok) return r;
  return UpdateRestartPending(current, settings, force);
}

std::vector<ModeRow> CQZ430MCamera::TableRows() const { return qz430mTable().Rows(); }

SharedModeTable* CQZ430MCamera::SharedTable() const { return &qz430mTable(); }

void ResetQZ430MTableForTests() { qz430mTable().Reset(); }

void CQZ430MCamera::FillTemplate(CCameraModeBase& kit) {
  kit.SetColorType(1);
  kit.SetPixelFormat(1, 0, 1, 1);
  ParameterBlockWriter block(kit.ParameterBlock().data());
  block.Flags(0x271);
  block.Entry(24, 1.0, 0.2, 5.0, 0.001, 3);
  block.Factors(1.0, 1.0, 1.0);
  block.Entry(120, 1.0, 0.5, 2.0, 0.01, 2);
  block.Entry(200, 0.0, -100.0, 100.0, 1.0, 0);
  block.Entry(240, 8.0, 0.0, 40.0, 1.0, 1);
}

void CQZ430MCamera::AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) {
  mode.SetShadingCorrectionCapabilities(ShadingCapability(index, row.bits));
  // Sensitivity levels from the bits of the first row: 1 % and 5 % of full scale.
  const int bits = qz430mTable().initial.front().bits;
  const double full = static_cast<double>(1u << bits);
  mode.SetHotPixelsCorrectionCapabilities(HotPixelCapability(
      static_cast<std::int32_t>(full * 0.01), static_cast<std::int32_t>(full * 0.05 + GetSensorValue() / 2), 16000));
}

std::shared_ptr<ICameraSettings> CQZ430MCamera::MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                                  std::shared_ptr<SharedParams> constraints) {
  double gain = 0;
  const auto& factors = properties_->gainFactors;
  for (std::size_t i = 0; i < factors.size(); ++i)
    if (factors[i] >= 2.0f) {
      gain = static_cast<double>(i);
      break;
    }
  return std::make_shared<CQZ430MSettings>(*this, exposure, roi, std::move(constraints), gain);
}

}  // namespace kvi::cdk
