#pragma once
// What the controller and the service composition need of the JPEG encoder
// pool. The pool itself lives in its own sources; this keeps the controller
// independent of how frames are encoded.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "qzbridge/camera.h"

namespace qzbridge {

struct EncoderPoolOptions {
  std::uint64_t workers = 0;  // 0: chosen from the processor count
  std::uint64_t queueCapacity = 4;
  std::int32_t liveJpegQuality = 75;
  std::int32_t snapshotJpegQuality = 90;
  std::int32_t liveMaxDim = 1920;  // <= 0: no downscaling
  std::int32_t snapshotMaxDim = 0;
};

// JPEG bytes, the frame's correlationId, true for a snapshot.
using EncodedCallback = std::function<void(std::vector<std::uint8_t>, std::uint64_t, bool)>;
// A frame the pool accepted and then lost: its correlationId, snapshot flag and why.
using DroppedCallback = std::function<void(std::uint64_t, bool, std::string_view)>;

class IEncoderPool {
 public:
  virtual ~IEncoderPool() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  // False when the pool is not running or a snapshot found no room; the frame is then dropped.
  virtual bool submit(Frame&& frame) = 0;
  virtual void setOnEncoded(EncodedCallback callback) = 0;
  virtual void setOnDropped(DroppedCallback /*callback*/) {}
  // The live settings that start_live changes before live view starts.
  virtual void setLiveJpegQuality(std::int32_t quality) = 0;
  virtual void setLiveMaxDim(std::int32_t maxDim) = 0;
};

}  // namespace qzbridge
