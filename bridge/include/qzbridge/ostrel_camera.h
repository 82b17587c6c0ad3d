#pragma once
// The camera backend over the second vendor's SDK ("pexo"). Images are pulled:
// the SDK announces one through its event callback, the backend peeks its size
// and copies it into a buffer of exactly that size. SDK acquisition runs only
// while live view, a snapshot or a one-touch white balance needs it; the
// backend's event thread stops it when nothing does and closes lost cameras.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pexo/pexo.h"
#include "qzbridge/camera.h"

namespace qzbridge {

class PexoApi;

class OstrelCamera final : public ICamera {
 public:
  // The api is borrowed for the camera's whole life (the process-wide binding by default).
  OstrelCamera();
  explicit OstrelCamera(PexoApi& api);
  OstrelCamera(const OstrelCamera&) = delete;
  OstrelCamera& operator=(const OstrelCamera&) = delete;
  ~OstrelCamera() override;

  std::vector<CameraInfo> listCameras() override;
  bool open(const std::string& cameraId, std::string* err) override;
  void close() override;
  bool isOpen() const override { return opened_.load(); }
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

 private:
  struct Device {
    std::string id;
    std::string displayName;
    std::string modelName;  // empty without a model record or name
    bool hasModelRecord = false;
    bool hasModelName = false;
    std::uint64_t flags = 0;
    std::uint32_t stills = 0;
  };
  std::vector<Device> enumerate();

  static void sdkCallback(unsigned event, void* context);
  void onSdkEvent(unsigned code);
  void pullImage(bool still);
  void failFatal(std::int32_t code, const std::string& message, const std::string& reason);
  void failCallback(const std::string& text);
  void reportEnded(std::int32_t code, const std::string& why, std::uint64_t lostSnapshot, bool liveEnded);
  void wakeEventThread();
  void eventThreadLoop();
  void emitEvent(const CameraEvent& event);
  void emitFrame(Frame&& frame);

  // Called with stateMutex_ held.
  bool startAcquisition(std::string* err);
  void stopAcquisition();
  void closeHandle();  // stop, close and forget the handle (a lost camera's or the host's)
  bool setOptionOrKeepDefault(PexoHandle h, const char* label, std::uint32_t option, int value, std::string* err);
  bool applyGain(std::int32_t iso, std::string* err);
  void readFinalSize();
  bool requireOpen(std::string* err) const;

  PexoApi& api_;

  std::atomic<PexoHandle> handle_{nullptr};
  std::atomic<bool> opened_{false};
  std::atomic<bool> live_{false};
  std::atomic<bool> acquiring_{false};
  std::atomic<bool> closing_{false};
  std::atomic<std::uint64_t> frameSeq_{0};
  std::atomic<std::uint64_t> pendingSnapshotId_{0};
  std::atomic<bool> oneTouchBusy_{false};
  std::atomic<std::uint64_t> modelFlags_{0};

  // Guarded by stateMutex_.
  std::string cameraId_;
  std::string model_;
  std::string firmware_;
  std::int32_t stillIndex_ = -1;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t savedGainMode_ = 0;
  bool savedGainModeValid_ = false;

  std::mutex stateMutex_;  // every SDK call but the image pulls on the SDK's thread

  std::mutex callbackMutex_;
  FrameCallback frameCallback_;
  CameraEventCallback eventCallback_;

  std::mutex eventMutex_;
  std::condition_variable eventCv_;
  bool workPending_ = false;
  bool stopRequested_ = false;
  std::thread eventThread_;
};

}  // namespace qzbridge
