#pragma once
// The bridge's cloud-side hub: runs the cloud's commands on one task worker,
// sends replies, events and the heartbeat, and passes camera frames on to the
// encoder pool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "qzbridge/camera.h"
#include "qzbridge/config.h"
#include "qzbridge/encoder_pool_interface.h"
#include "qzbridge/rpc.h"

namespace qzbridge {

// The cloud connection as the controller uses it; WsClient is the real one.
// Both are called from any thread.
class ICloudChannel {
 public:
  virtual ~ICloudChannel() = default;
  virtual void sendText(std::string text) = 0;
  // Not a live frame: always sent unless the session ends first.
  virtual bool sendBinary(const std::vector<std::uint8_t>& message) = 0;
  // One binary message of head and body; a channel that can send the parts as
  // they are takes the body over instead of copying it. A live frame that waits
  // too long for its turn is dropped rather than sent late: live view wants the
  // newest picture.
  virtual bool sendBinary(std::span<const std::uint8_t> head, std::vector<std::uint8_t>&& body, bool liveFrame) {
    (void)liveFrame;
    std::vector<std::uint8_t> message(head.begin(), head.end());
    message.insert(message.end(), body.begin(), body.end());
    return sendBinary(message);
  }
};

class BridgeController {
 public:
  struct Deps {
    BridgeConfig config;
    std::unique_ptr<ICamera> camera;  // may be empty
    IEncoderPool* pool = nullptr;     // not owned; outlives the controller
    ICloudChannel* ws = nullptr;      // not owned; outlives the controller
    // Shortened only by tests.
    std::chrono::milliseconds heartbeatInterval{30000};
    // Commands waiting for the task worker; a peer that floods gets errors beyond this.
    std::size_t maxPendingTasks = 256;
  };

  explicit BridgeController(Deps deps);
  BridgeController(const BridgeController&) = delete;
  BridgeController& operator=(const BridgeController&) = delete;
  ~BridgeController();

  void start();
  void stop();

  // WsClient callbacks (its library thread).
  void onWsConnected();
  void onWsClosed(const std::string& reason);
  void onWsText(std::string_view text);

  // The camera's frame and event callbacks (camera threads).
  void onFrame(Frame&& frame);
  void onCameraEvent(const CameraEvent& event);

  // The encoder pool's callbacks (encoder workers; drops also on the submitting thread).
  void sendFrame(std::vector<std::uint8_t> jpeg, std::uint64_t correlationId, bool snapshot);
  void onFrameDropped(std::uint64_t correlationId, bool snapshot, std::string_view reason);
  // A frame message that the cloud channel accepted and then lost with its session.
  void onFrameMessageDiscarded(std::string_view message);
  // A text the cloud channel did not send; a snapshot's loss report among them
  // is kept for the next session.
  void onTextMessageDiscarded(std::string_view message);

  bool running() const { return running_.load(); }
  // The stop found a camera command that did not end within kWorkerStopBound:
  // its worker was let go, the camera was left to it, and everything the
  // command may still touch (this controller, the camera, the pool, the cloud
  // channel) must be kept by the owner; a destructor that runs anyway waits for it.
  // Once that command ends, its worker closes the camera it left open.
  bool abandonedWorker() const { return abandoned_.load(); }
  static constexpr std::chrono::milliseconds kWorkerStopBound{2500};
  bool wsConnected() const { return wsConnected_.load(); }
  std::uint64_t framesSent() const { return framesSent_.load(); }
  std::uint64_t framesDropped() const { return framesDropped_.load(); }

  // The "event" notification params of a camera event.
  static nlohmann::json eventParams(const CameraEvent& event);

 private:
  void registerMethods();
  bool postTask(std::function<void()> task);
  void taskLoop();
  // On the worker a stop let go, once its command has ended: closes the camera.
  void undoAbandonedCommand();
  void heartbeatLoop();
  void send(std::string text);
  // A snapshot acknowledged to capture_image that will not arrive: the cloud gets an
  // error event with its correlationId now, or once the connection is back.
  void reportSnapshotLost(std::uint64_t correlationId, std::string_view reason);
  void keepLostSnapshot(std::uint64_t correlationId, std::string_view reason);
  // Sends what is kept when connected, else keeps it (or logs it once stopped).
  void flushLostSnapshots(bool connected);

  // Command handlers.
  nlohmann::json listCameras(const nlohmann::json& params);
  nlohmann::json connectCamera(const nlohmann::json& params);
  nlohmann::json disconnectCamera(const nlohmann::json& params);
  nlohmann::json captureImage(const nlohmann::json& params);
  nlohmann::json startLive(const nlohmann::json& params);
  nlohmann::json stopLive(const nlohmann::json& params);
  nlohmann::json setExposure(const nlohmann::json& params);
  nlohmann::json setWhiteBalance(const nlohmann::json& params);
  nlohmann::json setIso(const nlohmann::json& params);
  nlohmann::json setRoi(const nlohmann::json& params);
  nlohmann::json setBinning(const nlohmann::json& params);
  nlohmann::json setHdr(const nlohmann::json& params);
  nlohmann::json getStatus(const nlohmann::json& params);
  void requireOpenCamera() const;
  ICamera& requireBackend() const;

  BridgeConfig config_;
  std::unique_ptr<ICamera> camera_;
  IEncoderPool* pool_;
  ICloudChannel* ws_;
  std::chrono::milliseconds heartbeatInterval_;
  std::size_t maxPendingTasks_;

  RpcMethodTable methods_;
  std::atomic<bool> running_{false};
  std::atomic<bool> wsConnected_{false};
  std::atomic<std::uint64_t> framesSent_{0};
  std::atomic<std::uint64_t> framesDropped_{0};
  std::atomic<std::uint64_t> nextCorrelationId_{1};
  std::atomic<std::uint64_t> sessions_{0};  // sessions opened so far
  std::chrono::steady_clock::time_point startTime_{};

  std::mutex mutex_;
  std::condition_variable taskCv_;
  std::condition_variable heartbeatCv_;
  std::deque<std::function<void()>> tasks_;
  std::thread taskThread_;
  std::thread heartbeatThread_;
  std::condition_variable workerEndedCv_;
  bool workerEnded_ = false;  // under mutex_
  std::atomic<bool> abandoned_{false};

  std::mutex lostMutex_;
  std::vector<std::pair<std::uint64_t, std::string>> lostSnapshots_;  // waiting for a connection
};

// Milliseconds since 1970-01-01 UTC from the system clock.
std::int64_t nowMs();

}  // namespace qzbridge
