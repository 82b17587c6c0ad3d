#include "qzbridge/camera.h"

#include <algorithm>

namespace qzbridge {

Frame::~Frame() {
  if (recycleTo && pixels.capacity() != 0) recycleTo->give(std::move(pixels));
}

Frame& Frame::operator=(Frame&& other) noexcept {
  if (this == &other) return *this;
  if (recycleTo && pixels.capacity() != 0) recycleTo->give(std::move(pixels));
  pixels = std::move(other.pixels);
  width = other.width;
  height = other.height;
  packed24 = other.packed24;
  timestampMs = other.timestampMs;
  sequence = other.sequence;
  correlationId = other.correlationId;
  recycleTo = std::move(other.recycleTo);
  return *this;
}

FrameBufferPool::FrameBufferPool(std::size_t keep) : keep_(keep) { buffers_.reserve(keep); }

std::vector<std::uint8_t> FrameBufferPool::take(std::size_t bytes) {
  std::vector<std::uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One large enough: nothing to allocate.
    auto it = std::find_if(buffers_.begin(), buffers_.end(),
                           [&](const std::vector<std::uint8_t>& b) { return b.capacity() >= bytes; });
    if (it == buffers_.end() && !buffers_.empty()) it = buffers_.end() - 1;
    if (it != buffers_.end()) {
      buffer = std::move(*it);
      buffers_.erase(it);
    }
  }
  // Too small (the frame size changed): growing it would copy what it held first.
  if (buffer.capacity() < bytes) buffer = std::vector<std::uint8_t>();
  buffer.resize(bytes);
  return buffer;
}

void FrameBufferPool::give(std::vector<std::uint8_t>&& pixels) noexcept {
  std::vector<std::uint8_t> unkept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.size() < keep_ && buffers_.size() < buffers_.capacity()) {
      buffers_.push_back(std::move(pixels));
      return;
    }
    unkept = std::move(pixels);
  }
}

void FrameBufferPool::setKeep(std::size_t keep) {
  std::vector<std::vector<std::uint8_t>> unkept;
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
  if (buffers_.capacity() < keep) buffers_.reserve(keep);
  while (buffers_.size() > keep) {
    unkept.push_back(std::move(buffers_.back()));
    buffers_.pop_back();
  }
}

std::size_t FrameBufferPool::kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffers_.size();
}

std::optional<BinningMode> parseBinningMode(std::string_view text) {
  if (text == "1x1") return BinningMode::Bin1x1;
  if (text == "2x2") return BinningMode::Bin2x2;
  if (text == "4x4") return BinningMode::Bin4x4;
  if (text == "8x8") return BinningMode::Bin8x8;
  return std::nullopt;
}

}  // namespace qzbridge
