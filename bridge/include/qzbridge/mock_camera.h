#pragma once
// The camera backend that needs no hardware: one simulated camera with synthetic
// (or preset) 1920x1200 live frames and 3072x2048 snapshots.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "qzbridge/camera.h"

namespace qzbridge {

class MockCamera final : public ICamera {
 public:
  static constexpr std::int32_t kLiveWidth = 1920;
  static constexpr std::int32_t kLiveHeight = 1200;
  static constexpr std::int32_t kSnapshotWidth = 3072;
  static constexpr std::int32_t kSnapshotHeight = 2048;

  MockCamera() = default;
  MockCamera(const MockCamera&) = delete;
  MockCamera& operator=(const MockCamera&) = delete;
  ~MockCamera() override;

  std::vector<CameraInfo> listCameras() override;
  bool open(const std::string& cameraId, std::string* err) override;
  void close() override;
  bool isOpen() const override { return open_.load(); }
  bool startLive(const LiveOptions& options, std::string* err) override;
  void stopLive() override;
  bool isLive() const override { return live_.load(); }
  bool snapshot(const std::string& format, std::uint64_t correlationId, std::string* err) override;
  bool setExposure(const ExposureRequest& request, std::string* err) override;
  bool setWhiteBalance(const WhiteBalanceRequest& request, std::string* err) override;
  bool setIso(std::int32_t iso, std::string* err) override;
  bool setRoi(const RoiRequest& request, std::string* err) override;
  bool setBinning(BinningMode mode, std::string* err) override;
  bool setHdr(const HdrRequest& request, std::string* err) override;
  void setFrameCallback(FrameCallback callback) override;
  void setEventCallback(CameraEventCallback callback) override;

  std::int32_t brightnessOffset() const { return brightnessOffset_.load(); }
  std::int32_t patternOffset() const { return patternOffset_.load(); }
  std::size_t presetCount() const { return presets_.size(); }

  // Test seam: how long one live pattern lasts before the next one (5 s).
  void setPatternPeriod(std::chrono::milliseconds period) { patternPeriodMs_ = period.count(); }

 private:
  void loadPresets();
  void liveLoop(std::int32_t fpsCap);
  void deliverFrame(Frame&& frame);
  void emit(const CameraEvent& event);

  std::vector<std::vector<std::uint8_t>> presets_;  // 1920x1200 BGRA each, written only by open
  std::atomic<bool> open_{false};
  std::atomic<bool> live_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::uint64_t> framesSent_{0};
  std::atomic<std::uint64_t> snapshotCount_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::int32_t> brightnessOffset_{0};
  std::atomic<std::int32_t> patternOffset_{0};
  std::atomic<std::int64_t> patternPeriodMs_{5000};
  std::thread liveThread_;
  std::mutex stopMutex_;  // lets stopLive wake the live thread from its wait
  std::condition_variable stopCv_;
  std::mutex callbackMutex_;
  FrameCallback frameCallback_;
  CameraEventCallback eventCallback_;
};

// The live interval in microseconds for a cap (0 or less: one frame per second).
std::int64_t mockLiveIntervalUs(std::int32_t fpsCap);
// clamp((iso - 200) / 4, -64, 64), truncating toward zero.
std::int32_t mockBrightnessForIso(std::int32_t iso);
// Draws test pattern number `pattern` (mod 4) into a BGRA frame of width x height.
void drawMockPattern(std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t pattern,
                     std::int32_t brightness, std::uint64_t counter);

}  // namespace qzbridge
