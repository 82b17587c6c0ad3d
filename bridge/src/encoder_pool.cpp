#include "qzbridge/encoder_pool.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "qzbridge/logging.h"
#include "qzbridge/thread_name.h"

namespace qzbridge {

std::uint64_t resolveEncoderWorkers(std::uint64_t requested, unsigned hardwareThreads) {
  if (requested != 0) return requested;
  const std::uint64_t half = hardwareThreads != 0 ? hardwareThreads / 2 : 2;
  return std::max<std::uint64_t>(half, 2);
}

EncoderPool::EncoderPool(Options options, JpegEncoderFactory factory)
    : options_(options),
      factory_(std::move(factory)),
      capacity_(options.queueCapacity != 0 ? options.queueCapacity : 1),
      liveJpegQuality_(options.liveJpegQuality),
      liveMaxDim_(options.liveMaxDim) {
  options_.workers = resolveEncoderWorkers(options.workers, std::thread::hardware_concurrency());
}

EncoderPool::~EncoderPool() { stop(); }

void EncoderPool::start() {
  if (started_.exchange(true)) return;
  running_ = true;
  workers_.reserve(options_.workers);
  for (std::uint64_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { workerLoop(); });
  getLogger("jpeg")->info("encoder pool started ({} workers, queue={})", options_.workers, options_.queueCapacity);
}

void EncoderPool::stop() {
  if (!running_.exchange(false)) return;
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  // What no worker took is lost; say so rather than destroy it unreported.
  std::deque<Frame> left;
  {
    std::lock_guard lock(queueMutex_);
    left.swap(queue_);
  }
  for (const Frame& f : left) reportDropped(f.correlationId, f.correlationId != 0, "encoder pool stopped");
}

bool EncoderPool::displaceOldestLiveLocked() {
  auto it = std::find_if(queue_.begin(), queue_.end(), [](const Frame& f) { return f.correlationId == 0; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

bool EncoderPool::submit(Frame&& frame) {
  if (!running_.load()) return false;
  const bool snapshot = frame.correlationId != 0;
  bool displaced = false;
  {
    std::unique_lock lock(queueMutex_);
    if (stopping_) return false;
    if (queue_.size() >= capacity_) {
      displaced = displaceOldestLiveLocked();
      if (!displaced && !snapshot) return false;  // only snapshots queued: they keep their places
      if (!displaced) {
        const auto hasLive = [this] {
          return std::any_of(queue_.begin(), queue_.end(), [](const Frame& f) { return f.correlationId == 0; });
        };
        notFull_.wait_for(lock, std::chrono::milliseconds(snapshotWaitMs_.load()),
                          [&] { return stopping_ || queue_.size() < capacity_ || hasLive(); });
        if (!stopping_ && queue_.size() >= capacity_) displaced = displaceOldestLiveLocked();
        if (stopping_ || queue_.size() >= capacity_) {
          lock.unlock();
          getLogger("jpeg")->warn("snapshot rejected: encoder queue full");
          return false;
        }
      }
    }
    queue_.push_back(std::move(frame));
  }
  notEmpty_.notify_one();
  if (!snapshot) notFull_.notify_all();  // a waiting snapshot may take this live frame's place
  if (displaced) reportDropped(0, false, "displaced by a newer frame");
  return true;
}

void EncoderPool::setOnEncoded(EncodedCallback callback) {
  std::lock_guard lock(callbackMutex_);
  onEncoded_ = std::move(callback);
}

void EncoderPool::setOnDropped(DroppedCallback callback) {
  std::lock_guard lock(callbackMutex_);
  onDropped_ = std::move(callback);
}

void EncoderPool::reportDropped(std::uint64_t correlationId, bool snapshot, std::string_view reason) {
  ++dropped_;
  DroppedCallback callback;
  {
    std::lock_guard lock(callbackMutex_);
    callback = onDropped_;
  }
  if (callback) callback(correlationId, snapshot, reason);
}

void EncoderPool::workerLoop() {
  nameThisThread("qz-encode");
  auto log = getLogger("jpeg");
  std::unique_ptr<IJpegEncoder> encoder = factory_ ? factory_() : nullptr;
  if (!encoder) {
    log->error("encoder factory returned null; worker exiting");
    return;
  }
  while (running_.load()) {
    Frame frame;
    {
      std::unique_lock lock(queueMutex_);
      notEmpty_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      frame = std::move(queue_.front());
      queue_.pop_front();
    }
    notFull_.notify_one();

    const bool snapshot = frame.correlationId != 0;
    const std::int32_t quality = snapshot ? options_.snapshotJpegQuality : liveJpegQuality_.load();
    const std::int32_t maxDim = snapshot ? options_.snapshotMaxDim : liveMaxDim_.load();
    std::vector<std::uint8_t> jpeg;
    if (!encoder->encode(frame, quality, maxDim, &jpeg)) {
      log->warn("encode failed (snap={}, corr={})", snapshot, frame.correlationId);
      reportDropped(frame.correlationId, snapshot, "encode failed");
      continue;
    }
    const std::uint64_t correlationId = frame.correlationId;
    frame = Frame{};  // the pixels are no longer needed while the JPEG is sent
    EncodedCallback callback;
    {
      std::lock_guard lock(callbackMutex_);
      callback = onEncoded_;
    }
    if (callback) callback(std::move(jpeg), correlationId, snapshot);
  }
}

}  // namespace qzbridge
