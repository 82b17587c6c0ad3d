#pragma once
// A fixed set of JPEG encoder workers behind one bounded queue. Live frames never
// make the camera wait: when the queue is full the oldest queued live frame gives
// way. A snapshot takes the place of a queued live frame, or waits up to 100 ms
// for room and is otherwise refused. Every frame the pool accepted and then lost
// (displaced, failed to encode, still queued at stop) is reported through the
// dropped callback, so none goes uncounted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "qzbridge/encoder_pool_interface.h"
#include "qzbridge/jpeg_encoder.h"

namespace qzbridge {

class EncoderPool final : public IEncoderPool {
 public:
  using Options = EncoderPoolOptions;

  EncoderPool(Options options, JpegEncoderFactory factory);
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;
  ~EncoderPool() override;

  void start() override;
  void stop() override;
  bool submit(Frame&& frame) override;
  void setOnEncoded(EncodedCallback callback) override;
  void setLiveJpegQuality(std::int32_t quality) override { liveJpegQuality_ = quality; }
  void setLiveMaxDim(std::int32_t maxDim) override { liveMaxDim_ = maxDim; }
  void setOnDropped(DroppedCallback callback) override;

  const Options& options() const { return options_; }
  std::size_t capacity() const { return capacity_; }
  std::int32_t liveJpegQuality() const { return liveJpegQuality_.load(); }
  std::int32_t liveMaxDim() const { return liveMaxDim_.load(); }
  bool running() const { return running_.load(); }
  // Frames accepted by submit and then lost; refused submits are the caller's to count.
  std::uint64_t droppedCount() const { return dropped_.load(); }

  // Test seam: how long a snapshot waits for room in a full queue (100 ms).
  void setSnapshotWait(std::chrono::milliseconds wait) { snapshotWaitMs_ = wait.count(); }

 private:
  void workerLoop();
  void reportDropped(std::uint64_t correlationId, bool snapshot, std::string_view reason);
  bool displaceOldestLiveLocked();

  Options options_;
  JpegEncoderFactory factory_;
  std::size_t capacity_;
  std::atomic<std::int32_t> liveJpegQuality_;
  std::atomic<std::int32_t> liveMaxDim_;
  std::atomic<std::int64_t> snapshotWaitMs_{100};
  std::atomic<std::uint64_t> dropped_{0};

  std::mutex queueMutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<Frame> queue_;
  bool stopping_ = false;

  std::atomic<bool> running_{false};
  std::atomic<bool> started_{false};
  std::vector<std::thread> workers_;

  std::mutex callbackMutex_;
  EncodedCallback onEncoded_;
  DroppedCallback onDropped_;
};

// max(2, hardwareThreads / 2) for 0 (hardwareThreads 0: unknown), else the request unchanged.
std::uint64_t resolveEncoderWorkers(std::uint64_t requested, unsigned hardwareThreads);

}  // namespace qzbridge
