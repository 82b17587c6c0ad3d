// The controller's frame path: camera frames into the encoder pool, encoded
// JPEGs out to the cloud as binary frame messages, and the accounting of every
// frame that does not get there.
#include <spdlog/spdlog.h>

#include "qzbridge/controller.h"
#include "qzbridge/frame_header.h"
#include "qzbridge/logging.h"

namespace qzbridge {

using nlohmann::json;

namespace {
// Lost snapshots remembered while the connection is down; beyond this they are only logged.
constexpr std::size_t kMaxLostSnapshots = 1024;
constexpr std::int32_t kSnapshotLostCode = -32001;
constexpr const char* kSnapshotLostText = "snapshot not delivered: ";
}  // namespace

void BridgeController::onFrame(Frame&& frame) {
  const std::uint64_t correlationId = frame.correlationId;
  if (!running_) {
    if (correlationId != 0) reportSnapshotLost(correlationId, "bridge stopped");
    return;
  }
  if (!pool_) {
    if (correlationId != 0) reportSnapshotLost(correlationId, "no encoder");
    return;
  }
  if (!pool_->submit(std::move(frame))) {
    ++framesDropped_;
    if (correlationId != 0) reportSnapshotLost(correlationId, "encoder queue full");
  }
}

void BridgeController::onFrameDropped(std::uint64_t correlationId, bool snapshot, std::string_view reason) {
  ++framesDropped_;
  if (snapshot) reportSnapshotLost(correlationId, reason);
}

void BridgeController::sendFrame(std::vector<std::uint8_t> jpeg, std::uint64_t correlationId, bool snapshot) {
  if (!running_ || !ws_ || !wsConnected_) {
    // Frames of a live view that goes on while the connection is back in the
    // making are lost as much as those a session took down with it.
    if (running_) ++framesDropped_;
    if (snapshot) reportSnapshotLost(correlationId, "not connected");
    return;
  }
  const auto head = frameMessageHead(correlationId, snapshot, static_cast<std::uint64_t>(nowMs()));
  if (snapshot) getLogger("controller")->info("snapshot {} handed to the connection ({} bytes)", correlationId, jpeg.size());
  // Counted before the send: a message discarded at once moves it to dropped.
  ++framesSent_;
  // The JPEG goes to the socket as it is, behind its header.
  if (ws_->sendBinary(head, std::move(jpeg), !snapshot)) return;
  --framesSent_;
  ++framesDropped_;
  if (snapshot) reportSnapshotLost(correlationId, "send refused");
}

void BridgeController::onFrameMessageDiscarded(std::string_view message) {
  const auto header = decodeFrameHeader(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
  if (!header) return;
  --framesSent_;
  ++framesDropped_;
  if (header->kind == FrameKind::Snapshot) reportSnapshotLost(header->correlationId, "connection lost");
}

void BridgeController::reportSnapshotLost(std::uint64_t correlationId, std::string_view reason) {
  getLogger("controller")->warn("snapshot {} not delivered: {}", correlationId, reason);
  keepLostSnapshot(correlationId, reason);
  flushLostSnapshots(wsConnected_);
}

void BridgeController::keepLostSnapshot(std::uint64_t correlationId, std::string_view reason) {
  std::lock_guard lock(lostMutex_);
  if (lostSnapshots_.size() < kMaxLostSnapshots) {
    lostSnapshots_.emplace_back(correlationId, std::string(reason));
  } else {
    getLogger("controller")->error("snapshot {} lost and not reported: too many waiting", correlationId);
  }
}

void BridgeController::flushLostSnapshots(bool connected) {
  const bool canSend = running_ && ws_ && connected;
  const std::uint64_t session = sessions_;
  std::vector<std::pair<std::uint64_t, std::string>> lost;
  {
    std::lock_guard lock(lostMutex_);
    if (!canSend && running_) return;  // kept until the connection is back
    lost.swap(lostSnapshots_);
  }
  if (lost.empty()) return;
  for (auto& [correlationId, reason] : lost) {
    if (!canSend) {
      getLogger("controller")->error("snapshot {} never reached the cloud: {}", correlationId, reason);
      continue;
    }
    try {
      send(makeRpcNotification("event", nlohmann::json{{"type", "error"},
                                                       {"code", kSnapshotLostCode},
                                                       {"message", std::string(kSnapshotLostText) + reason},
                                                       {"correlationId", correlationId}}));
    } catch (const std::exception& e) {
      getLogger("controller")->error("snapshot {} lost; error event not sent: {}", correlationId, e.what());
    }
  }
  // A report refused by a session that ended meanwhile came back to the list;
  // when the next session opened before it did, that one's flush missed it.
  if (sessions_ != session && wsConnected_) flushLostSnapshots(true);
}

void BridgeController::onTextMessageDiscarded(std::string_view message) {
  if (message.find(kSnapshotLostText) == std::string_view::npos) return;  // not worth parsing
  std::uint64_t correlationId = 0;
  std::string reason;
  try {
    const auto value = nlohmann::json::parse(message.begin(), message.end(), nullptr, false);
    if (!value.is_object() || value.value("method", json()) != "event") return;
    const json params = value.value("params", json());
    if (!params.is_object() || params.value("type", json()) != "error" ||
        params.value("code", json()) != kSnapshotLostCode || !params.value("correlationId", json()).is_number_unsigned())
      return;
    const json said = params.value("message", json());
    if (!said.is_string() || said.get_ref<const std::string&>().rfind(kSnapshotLostText, 0) != 0) return;
    correlationId = params["correlationId"].get<std::uint64_t>();
    reason = said.get<std::string>().substr(std::string_view(kSnapshotLostText).size());
  } catch (const std::exception& e) {
    getLogger("controller")->error("unsent text not understood: {}", e.what());
    return;
  }
  getLogger("controller")->warn("snapshot {} loss report not sent; kept for the next session", correlationId);
  // Not sent from here: the session that refused it is ending, and the next one sends it first.
  keepLostSnapshot(correlationId, reason);
  if (!running_) flushLostSnapshots(false);  // no next session: logged
}

}  // namespace qzbridge
