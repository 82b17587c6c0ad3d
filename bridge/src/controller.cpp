#include "qzbridge/controller.h"

#include <spdlog/spdlog.h>

#include "platform/text.h"
#include "qzbridge/json_text.h"
#include "qzbridge/logging.h"
#include "qzbridge/thread_name.h"

namespace qzbridge {

using nlohmann::json;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

BridgeController::BridgeController(Deps deps)
    : config_(std::move(deps.config)),
      camera_(std::move(deps.camera)),
      pool_(deps.pool),
      ws_(deps.ws),
      heartbeatInterval_(deps.heartbeatInterval),
      maxPendingTasks_(std::max<std::size_t>(deps.maxPendingTasks, 1)) {}

BridgeController::~BridgeController() {
  stop();
  if (abandoned_) {
    // Kept by its owner in the program; here the command it let go must end first.
    std::unique_lock lock(mutex_);
    workerEndedCv_.wait(lock, [this] { return workerEnded_; });
  }
  tasks_.clear();
  methods_.clear();
  camera_.reset();
}

void BridgeController::start() {
  if (running_.exchange(true)) return;
  startTime_ = std::chrono::steady_clock::now();
  if (camera_) {
    camera_->setFrameCallback([this](Frame&& frame) { onFrame(std::move(frame)); });
    camera_->setEventCallback([this](const CameraEvent& event) { onCameraEvent(event); });
  }
  if (pool_) {
    pool_->setOnEncoded([this](std::vector<std::uint8_t> jpeg, std::uint64_t correlationId, bool snapshot) {
      sendFrame(std::move(jpeg), correlationId, snapshot);
    });
    pool_->setOnDropped([this](std::uint64_t correlationId, bool snapshot, std::string_view reason) {
      onFrameDropped(correlationId, snapshot, reason);
    });
  }
  registerMethods();
  {
    std::lock_guard lock(mutex_);
    workerEnded_ = false;
  }
  // The task worker keeps the process's name: camera commands run on it, and the
  // camera SDK's own threads, which it starts from them, inherit that name.
  taskThread_ = std::thread([this] {
    taskLoop();
    std::unique_lock lock(mutex_);
    if (abandoned_) {
      // The stop let this command go and left the camera to it: what it
      // opened or started in a session that has ended is undone here, or the
      // camera would stay taken from every later session.
      lock.unlock();
      undoAbandonedCommand();
      lock.lock();
    }
    workerEnded_ = true;
    workerEndedCv_.notify_all();
  });
  heartbeatThread_ = std::thread([this] {
    nameThisThread("qz-heartbeat");
    heartbeatLoop();
  });
  getLogger("controller")->info("bridge controller started");
}

void BridgeController::stop() {
  bool wasRunning;
  {
    std::lock_guard lock(mutex_);
    wasRunning = running_.exchange(false);
  }
  if (!wasRunning) return;
  taskCv_.notify_all();
  heartbeatCv_.notify_all();
  bool workerEnded = false;
  {
    // A camera command that never ends must not hold the stop (and the program's end) for ever.
    std::unique_lock lock(mutex_);
    workerEnded = workerEndedCv_.wait_for(lock, kWorkerStopBound, [this] { return workerEnded_; });
    // Decided under the lock the worker looks at as it ends: either it has
    // ended and the stop closes the camera, or it closes the camera itself.
    if (!workerEnded && taskThread_.joinable()) abandoned_ = true;
  }
  if (taskThread_.joinable()) {
    if (workerEnded) {
      taskThread_.join();
    } else {
      getLogger("controller")->error("a camera command has not ended after {} ms; the camera is left to it",
                                     kWorkerStopBound.count());
      taskThread_.detach();
    }
  }
  if (heartbeatThread_.joinable()) heartbeatThread_.join();
  // The camera is still in the command's hands when its worker was let go.
  if (camera_ && !abandoned_) {
    camera_->stopLive();
    camera_->close();
  }
  flushLostSnapshots(false);  // not running any more: logs what never reached the cloud
  getLogger("controller")->info("bridge controller stopped");
}

void BridgeController::undoAbandonedCommand() {
  if (!camera_) return;
  const bool wasOpen = camera_->isOpen();
  camera_->stopLive();
  camera_->close();
  if (wasOpen) getLogger("controller")->warn("the camera command let go by the stop has ended; its camera is closed");
}

void BridgeController::send(std::string text) {
  if (ws_) ws_->sendText(std::move(text));
}

void BridgeController::onWsConnected() {
  ++sessions_;
  if (running_ && ws_) send(makeRpcNotification("event", json{{"type", "bridge_connected"}}));
  // What earlier sessions could not deliver goes first: frames follow only once
  // the session counts as connected.
  flushLostSnapshots(true);
  wsConnected_ = true;
  flushLostSnapshots(true);  // reported meanwhile
}

void BridgeController::onWsClosed(const std::string& reason) {
  wsConnected_ = false;
  getLogger("controller")->warn("ws closed: {}", platform::sanitizeUtf8(reason));
}

namespace {

// The reply to a message refused because the command queue is full: a -32000
// for each request in it, with the request's id, so that the cloud can tell
// which requests of a batch to send again. None when it held only notifications.
std::optional<std::string> busyReply(std::string_view text) {
  const json value =
      refuseJsonText(text) ? json(json::value_t::discarded) : json::parse(text.begin(), text.end(), nullptr, false, false);
  auto refusal = [](const json& message) -> json {
    if (!message.is_object()) return makeRpcError(nullptr, -32000, "too many pending requests");
    const auto id = message.find("id");
    if (id == message.end()) return nullptr;  // a notification expects nothing
    const bool usableId = id->is_string() || id->is_number_integer();
    return makeRpcError(usableId ? *id : json(nullptr), -32000, "too many pending requests");
  };
  if (value.is_array() && !value.empty()) {
    json replies = json::array();
    for (const auto& message : value) {
      if (json reply = refusal(message); !reply.is_null()) replies.push_back(std::move(reply));
    }
    if (replies.empty()) return std::nullopt;
    return toWireJson(replies);
  }
  const json reply = refusal(value);
  if (reply.is_null()) return std::nullopt;
  return toWireJson(reply);
}

}  // namespace

void BridgeController::onWsText(std::string_view text) {
  if (postTask([this, copy = std::string(text)] {
        if (auto reply = handleRpcText(methods_, copy)) send(std::move(*reply));
      })) {
    return;
  }
  if (!running_) return;  // dropped without a reply while stopped
  getLogger("controller")->warn("command queue full ({} pending); refusing a message", maxPendingTasks_);
  if (auto reply = busyReply(text)) send(std::move(*reply));
}

bool BridgeController::postTask(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || tasks_.size() >= maxPendingTasks_) return false;
    tasks_.push_back(std::move(task));
  }
  taskCv_.notify_one();
  return true;
}

void BridgeController::taskLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      taskCv_.wait(lock, [this] { return !running_ || !tasks_.empty(); });
      if (!running_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      getLogger("controller")->error("task threw: {}", platform::sanitizeUtf8(e.what()));
    }
  }
}

void BridgeController::heartbeatLoop() {
  auto wake = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake += heartbeatInterval_;
      heartbeatCv_.wait_until(lock, wake, [this] { return !running_; });
      if (!running_) return;
    }
    if (!wsConnected_) continue;
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startTime_).count();
    const json params{{"type", "heartbeat"},
                      {"uptime", static_cast<std::int64_t>(uptime)},
                      {"framesSent", framesSent_.load()},
                      {"framesDropped", framesDropped_.load()}};
    if (running_ && ws_) send(makeRpcNotification("event", params));
  }
}


json BridgeController::eventParams(const CameraEvent& event) {
  struct Visitor {
    json operator()(const CameraConnected& e) const {
      return {{"type", "camera_connected"}, {"id", e.id}, {"model", e.model}, {"firmware", e.firmware}};
    }
    json operator()(const CameraDisconnected& e) const {
      return {{"type", "camera_disconnected"}, {"reason", e.reason}};
    }
    json operator()(const LiveStarted& e) const {
      return {{"type", "live_started"}, {"width", e.width}, {"height", e.height}, {"fpsCap", e.fpsCap}};
    }
    json operator()(const LiveStopped& e) const {
      json params{{"type", "live_stopped"}, {"framesSent", e.framesSent}, {"framesDropped", e.framesDropped}};
      if (!e.reason.empty()) params["reason"] = e.reason;
      return params;
    }
    json operator()(const CameraError& e) const {
      return {{"type", "error"}, {"code", e.code}, {"message", e.message}};
    }
  };
  return std::visit(Visitor{}, event);
}

void BridgeController::onCameraEvent(const CameraEvent& event) {
  // Camera threads must never see an exception from here; toWireJson already
  // replaces text that is not UTF-8, so this only guards allocation failures.
  try {
    // A snapshot the backend will not deliver is reported as every other lost
    // one, also once the controller has stopped (then it is logged).
    if (const auto* error = std::get_if<CameraError>(&event); error && error->correlationId != 0) {
      reportSnapshotLost(error->correlationId, error->message);
      return;
    }
    if (!running_) return;
    json params = eventParams(event);
    if (std::holds_alternative<LiveStopped>(event)) {
      // The counters that get_status reports: the backend's own count misses every
      // frame lost between the camera and the cloud.
      params["framesSent"] = framesSent_.load();
      params["framesDropped"] = framesDropped_.load();
    }
    std::string text = makeRpcNotification("event", params);
    if (running_ && ws_) send(std::move(text));
  } catch (const std::exception& e) {
    getLogger("controller")->error("camera event not sent: {}", e.what());
  }
}

}  // namespace qzbridge
