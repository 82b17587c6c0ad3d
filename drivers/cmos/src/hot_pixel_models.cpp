#include "hot_pixel_models.h"

#include <array>
#include <cstring>

#include "catalogue.h"
#include "cdk/mode_base.h"
#include "cdk/repositories.h"
#include "quvi_api.h"

namespace kvi::cdk {

namespace uc = cmos::uc;

namespace {

std::shared_ptr<IHotPixelsCorrectionSettings> hotPixelsOf(const ICameraSettings* settings) {
  return settings ? std::dynamic_pointer_cast<IHotPixelsCorrectionSettings>(settings->GetSubSettings(8)) : nullptr;
}

bool readKey(const ICameraSettings* settings, std::uint64_t* key) {
  const auto hot = hotPixelsOf(settings);
  return hot && hot->GetRepositoryKey(key) == Ok;
}

std::int32_t modeOf(const ICameraSettings* settings) {
  const auto hot = hotPixelsOf(settings);
  return hot ? hot->GetHotPixelsMode() : 0;
}

}  // namespace

CHotPixelModelSettings::CHotPixelModelSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                                               std::shared_ptr<SharedParams> constraints, double gain,
                                               const QZTimingConstants& constants)
    : CQZ430Settings(camera, 0, exposure, roi, std::move(constraints), gain, constants),
      hotPixels_(std::make_shared<CHotPixelsCorrectionSettingsBase>(this)) {
  SetTiming(std::make_shared<CHotPixelTimingSettings>(this, Constants()));
}

CHotPixelModelSettings::CHotPixelModelSettings(const CHotPixelModelSettings& other)
    : CQZ430Settings(other), hotPixels_(std::make_shared<CHotPixelsCorrectionSettingsBase>(this, *other.hotPixels_)) {
  SetTiming(std::make_shared<CHotPixelTimingSettings>(this, Constants()));
}

bool CHotPixelModelSettings::CHotPixelTimingSettings::RequiresRestart(ICameraSettings* to) const {
  if (CQZ430TimingSettings::RequiresRestart(to)) return true;
  if (to == nullptr) return false;
  if (modeOf(owner_) != modeOf(to)) return true;
  std::uint64_t a = 0, b = 0;
  return readKey(owner_, &a) && readKey(to, &b) && a != b;
}

std::shared_ptr<IHotPixelsCorrectionCapabilities> HotPixelCapability(std::int32_t lowLevel, std::int32_t highLevel,
                                                                     std::int32_t maximumEntries) {
  std::array<std::uint8_t, 32> record{};
  const std::uint64_t span = 3'000'000'000ull;
  const std::int32_t eight = 8;
  std::memcpy(&record[8], &span, 8);
  std::memcpy(&record[16], &lowLevel, 4);
  std::memcpy(&record[20], &highLevel, 4);
  std::memcpy(&record[24], &eight, 4);
  std::memcpy(&record[28], &maximumEntries, 4);
  return std::make_shared<CHotPixelsCorrectionCapabilitiesBase>(1, record.data());
}

CHotPixelModelCamera::CHotPixelModelCamera(std::uint16_t cameraIndex, const Model& model,
                                           kvi::cdk::CRunTimeLog::Timing timing)
    : CQZ430Camera(cameraIndex, model, std::move(timing)),
      hotPixelRepository_(CCameraHotPixelsRepository::Create(cmos::ModelName(model.kind), cameraIndex)) {}

ResultCode CHotPixelModelCamera::GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) {
  out = hotPixelRepository_;
  return Ok;
}

int CHotPixelModelCamera::GetStoredHotPixelCount() {
  const auto* store = StoredHotPixels();
  return store && store->Valid() ? static_cast<int>(store->Header().count) : -1;
}

void CHotPixelModelCamera::OpenStore(std::uint32_t maximumCount, const cmos::HotPixelRegion& full) {
  auto store = std::make_unique<cmos::CCameraStoredHotPixels>(m_hCam, maximumCount, full);
  store->ReadCameraList();
  store->ReadStoredRecord();
  SetStoredHotPixels(std::move(store));
}

ResultCode CHotPixelModelCamera::ApplySelection(const ICameraSettings* current, const ICameraSettings& settings,
                                                bool force) {
  auto* store = StoredHotPixels();
  if (store == nullptr) return Failed;
  const auto& repository = *hotPixelRepository_;
  std::uint64_t oldKey = 0, newKey = 0;
  const bool oldRead = current == nullptr || readKey(current, &oldKey);
  if (oldRead && readKey(&settings, &newKey) && newKey != 0 && (newKey != oldKey || force))
    if (const ResultCode r = store->StoreFromRepository(repository, newKey); r != Ok) return r;
  const std::int32_t newMode = modeOf(&settings);
  if (current == nullptr || modeOf(current) != newMode || force) {
    const std::uint32_t command = newMode == 1 && store->HasEntries() ? quvi::IS_HOTPIXEL_ENABLE_SOFTWARE_USER_CORRECTION
                                                                      : quvi::IS_HOTPIXEL_ENABLE_CAMERA_CORRECTION;
    if (uc::is_HotPixel(store->Camera(), command, nullptr, 0u) != quvi::IS_SUCCESS) return Failed;
  }
  return Ok;
}

ResultCode CHotPixelModelCamera::OnInitialized() {
  if (const ResultCode r = CQZ430Camera::OnInitialized(); r != Ok) return r;
  auto* store = StoredHotPixels();
  const auto settings = CurrentSettings();
  if (store == nullptr || !store->Valid() || !settings) return Ok;
  const ResultCode r = store->PublishToRepository(*hotPixelRepository_);
  if (r != Ok) return r;
  if (const auto hot = hotPixelsOf(settings.get())) {
    hot->SetRepositoryKey(store->Header().repositoryKey);
    hot->SetHotPixelsMode(1);
  }
  return Ok;
}

}  // namespace kvi::cdk
