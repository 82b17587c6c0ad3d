#pragma once
// The backend for the maker's cameras: one camera driven through the camera
// SDK (Sencor64). Initialisation completes through the SDK callback; live view
// alternates two preallocated buffers, and each frame is copied out of them
// already shrunk to the live view's largest side; stills go into a third
// buffer sized from what the SDK says the capture will be.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "qzbridge/camera.h"

class CCameraCore;  // the SDK's camera object; its pointer is the SDK handle

namespace qzbridge {

class RealCamera final : public ICamera {
 public:
  static constexpr std::chrono::milliseconds kInitTimeout{15000};
  // Larger stills are refused rather than allocated.
  static constexpr std::uint64_t kMaxStillBytes = std::uint64_t{1} << 30;
  // A refused delete is tried again this often, this long, while the camera
  // settles from what was ended (a still's stop completes on the SDK's threads).
  static constexpr std::chrono::milliseconds kDeleteRetryEvery{20};
  static constexpr std::chrono::milliseconds kDeleteRetryFor{2000};

  // initTimeout: how long open waits for the SDK's initialisation callback.
  explicit RealCamera(std::chrono::milliseconds initTimeout = kInitTimeout);
  RealCamera(const RealCamera&) = delete;
  RealCamera& operator=(const RealCamera&) = delete;
  ~RealCamera() override;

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

  // Entry of the SDK callback (on the SDK's threads): id is a tagCAM_CALLBACK_ID,
  // error a tagCAM_ERROR.
  void onSdkCallback(std::int32_t id, std::uint64_t wParam, std::int32_t error);

  // What the SDK may still write or call once a call has returned: the
  // callback's user data and the live and still buffers handed to it. It
  // lives until the SDK has let the camera go (a delete that went through):
  // a camera whose delete the SDK refuses takes it along to the process's
  // kept cameras, whose next open or list deletes it first.
  struct SdkHeld;

 private:
  using Buffer = std::vector<std::uint8_t>;

  void handleLiveFrame(std::uint64_t wParam, std::int32_t error);
  void handleStillCompletion(std::int32_t error);
  void endLiveOnError(std::int32_t error);
  // Sends the camera's condition as an error event unless this connection's
  // cloud has heard of it: one loss reaches the bridge by several of the SDK's
  // paths (a refused call, live view's end, the loss event: sdkEvent), in either order.
  void reportCondition(std::int32_t error, bool sdkEvent);
  // Ends what keeps the SDK from deleting the camera (a still in flight, HDR)
  // and deletes it. A camera the SDK refuses to delete goes, with what the SDK
  // holds of it, to the kept cameras, and this object hears nothing more of it.
  // True when the SDK deleted it.
  bool deleteCamera();
  std::int32_t lastSdkError();
  bool resumeLive(Buffer* buffer);
  // Starts live view again after a still; live view that cannot start ends.
  void resumeLiveAfterStill(std::int32_t stillError);
  // With stillMutex_ held: returns once no still's end is under way (waiting at most
  // kStillEndWait); false when one still is.
  bool awaitStillsEnd(std::unique_lock<std::mutex>& lock);
  void emit(const CameraEvent& event);
  void emitLiveStopped(std::string reason = {});
  void deliver(Frame&& frame);

  const std::chrono::milliseconds initTimeout_;
  std::atomic<CCameraCore*> handle_{nullptr};
  std::atomic<bool> open_{false};
  std::atomic<bool> live_{false};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint64_t> pendingCorrelationId_{0};
  std::atomic<bool> resumeLiveAfterStill_{false};
  std::atomic<bool> hdrOn_{false};  // set_hdr turned HDR on: it must go off before a delete
  std::mutex conditionMutex_;
  // The camera's condition the cloud heard of since the open, 0 for none: live
  // view that ends with it is not reported again.
  std::int32_t conditionReported_ = 0;
  // It was heard from a failed call or live view's end: the SDK's event of it is still to come.
  bool conditionEventDue_ = false;
  std::atomic<std::int32_t> captureWidth_{0};
  std::atomic<std::int32_t> captureHeight_{0};
  // Live frames leave the SDK buffer shrunk to this largest side (<= 0: as they are).
  std::atomic<std::int32_t> liveMaxDim_{0};
  // The current live run's frames handed on and lost here, for LiveStopped.
  std::atomic<std::uint64_t> liveFramesSent_{0};
  std::atomic<std::uint64_t> liveFramesDropped_{0};

  // Set by open before the SDK can deliver frames, read by the callback threads.
  std::int32_t liveWidth_ = 0;
  std::int32_t liveHeight_ = 0;
  std::int32_t modelStillWidth_ = 0;
  std::int32_t modelStillHeight_ = 0;
  // The callback's user data and the buffers of the camera being opened or open (liveA, liveB
  // and the still, grown, never shrunk, by snapshot while no capture is in flight).
  std::unique_ptr<SdkHeld> held_;
  std::mutex stillMutex_;  // the still buffer and the pending id change together
  // A still's end is under way on the SDK's thread (its picture handed on, live view started
  // again): a new still and a stop of live view wait for it, so that they never cross that start.
  bool stillEnding_ = false;  // under stillMutex_
  std::thread::id stillEndingThread_;
  std::condition_variable stillEnded_;
  std::atomic<Buffer*> currentLiveBuffer_{nullptr};
  // The pixels of live frames the bridge is done with, for the next frames.
  std::shared_ptr<FrameBufferPool> liveFrameBuffers_ = std::make_shared<FrameBufferPool>(0);

  std::mutex infoMutex_;
  std::optional<CameraInfo> opened_;  // id and model label of the open camera

  std::mutex callbackMutex_;
  FrameCallback frameCallback_;
  CameraEventCallback eventCallback_;

  std::mutex initMutex_;
  std::condition_variable initCv_;
  bool initDone_ = false;
  std::int32_t initError_ = 0;
};

// Live statistics are logged for the first five frames and every thirtieth.
bool wantsLiveDiag(std::uint64_t sequence);
// "LVDIAG seq=... head=[...]": every 257th byte sampled, the first 12 in hex.
std::string liveDiagText(std::uint64_t sequence, std::int32_t width, std::int32_t height, const std::uint8_t* data,
                         std::size_t bytes);

}  // namespace qzbridge
