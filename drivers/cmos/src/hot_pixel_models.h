#pragma once
// What the models with camera-stored hot pixels (QZ430M, QZ460) share: settings
// with a hot-pixel sub-settings object whose changes need a restart, and the
// camera steps that store, select and publish the lists.

#include <cstdint>
#include <memory>

#include "cdk/sub_settings.h"
#include "qz430.h"
#include "stored_hot_pixels.h"

namespace kvi::cdk {

class CHotPixelModelSettings : public CQZ430Settings {
 public:
  class CHotPixelTimingSettings : public CQZ430Settings::CQZ430TimingSettings {
   public:
    using CQZ430TimingSettings::CQZ430TimingSettings;
    // Also when the correction mode or the list differs.
    bool RequiresRestart(ICameraSettings* to) const override;
  };

  CHotPixelModelSettings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                         std::shared_ptr<SharedParams> constraints, double gain, const QZTimingConstants& constants);
  CHotPixelModelSettings(const CHotPixelModelSettings& other);

  std::shared_ptr<IHotPixelsCorrectionSettings> GetHotPixelsCorrectionSettings() const override { return hotPixels_; }

 private:
  std::shared_ptr<CHotPixelsCorrectionSettingsBase> hotPixels_;
};

// A camera whose hot-pixel lists are stored in it: the repository the camera
// layer fills, the store of each open, and the publication of a stored list.
class CHotPixelModelCamera : public CQZ430Camera {
 public:
  ResultCode GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) override;
  ResultCode OnInitialized() override;
  int GetStoredHotPixelCount() override;
  const std::shared_ptr<ICameraHotPixelsRepository>& HotPixelRepository() const { return hotPixelRepository_; }

 protected:
  CHotPixelModelCamera(std::uint16_t cameraIndex, const Model& model, kvi::cdk::CRunTimeLog::Timing timing);
  // After a successful open: reads the camera's list and the stored record.
  void OpenStore(std::uint32_t maximumCount, const cmos::HotPixelRegion& full);
  // The key and mode steps of ApplySettings.
  ResultCode ApplySelection(const ICameraSettings* current, const ICameraSettings& settings, bool force);

 private:
  std::shared_ptr<ICameraHotPixelsRepository> hotPixelRepository_;
};

// The 32-byte record of a mode's hot-pixel capability: {f32 0, u64 3 s, i32 low level, i32 high level, i32 8,
// i32 the most entries a stored list takes}.
std::shared_ptr<IHotPixelsCorrectionCapabilities> HotPixelCapability(std::int32_t lowLevel, std::int32_t highLevel,
                                                                     std::int32_t maximumEntries);


}  // namespace kvi::cdk
