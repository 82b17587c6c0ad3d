#include "ae_histogram.h"

#include <algorithm>
#include <cmath>

#include "kvi/cam/oprel.h"

namespace kvi::cam {

namespace {

// The segments hold at most 2^16 u32 bins (size class 18).
constexpr std::uint32_t kMaxLevels = 1u << 16;

std::uint16_t ChannelsOf(const CCamFrame& frame) {
  return frame.channels > 1 && frame.layout == LayoutPlanar ? 1 : frame.channels;
}

std::uint32_t LevelsOf(const CCamFrame& frame) {
  const std::uint32_t width = 8u * frame.bytesPerSample;
  const std::uint32_t bits = frame.significantBits < 8 || frame.significantBits > width ? width : frame.significantBits;
  return bits >= 16 ? kMaxLevels : 1u << bits;
}

}  // namespace

CAEHistogram::CAEHistogram(const tHistogramDescription& d)
    : bins_(tensa::CRegister::OptimalSegmentSize(std::size_t{std::min(d.binCount, kMaxLevels)} * 4), d.channels + 1u),
      channels_(d.channels),
      levels_(std::min(d.binCount, kMaxLevels)),
      kind_(d.kind),
      descriptionLevels_(d.binCount),
      descriptionChannels_(d.channels) {
  SetIdentifiers();
}

CAEHistogram::CAEHistogram(const CCamFrame& frame, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height)
    : bins_(18, ChannelsOf(frame) + 1u), channels_(ChannelsOf(frame)), levels_(LevelsOf(frame)) {
  SetIdentifiers();
  ComputeRegion(frame, x, y, width, height);
}

bool CAEHistogram::Fits(const CCamFrame& frame) const {
  return channels_ == ChannelsOf(frame) && levels_ == LevelsOf(frame);
}

void CAEHistogram::SetIdentifiers() {
  ids_.clear();
  for (std::uint16_t c = 0; c < channels_; ++c) ids_.push_back(channels_ == 1 ? 4 : c + 1);
}

bool CAEHistogram::GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* binCount,
                              std::int32_t* channelId) {
  if (index >= channels_) return false;
  if (bins) *bins = static_cast<std::uint32_t*>(bins_.Segment(index));
  if (binCount) *binCount = static_cast<std::int32_t>(levels_);
  if (channelId) *channelId = ids_[index];
  return true;
}

void CAEHistogram::ComputeRegion(const CCamFrame& frame, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height) {
  // Only the part of the rectangle inside the frame is read.
  const std::int32_t x0 = std::clamp(x, 0, std::int32_t{frame.width});
  const std::int32_t y0 = std::clamp(y, 0, std::int32_t{frame.height});
  const std::int32_t x1 = std::clamp(x + std::max(width, 0), x0, std::int32_t{frame.width});
  const std::int32_t y1 = std::clamp(y + std::max(height, 0), y0, std::int32_t{frame.height});
  for (std::uint16_t c = 0; c < channels_; ++c)
    std::fill_n(static_cast<std::uint32_t*>(bins_.Segment(c)), levels_, 0u);
  if (x1 > x0 && y1 > y0 && frame.data) {
    const std::uint32_t stride = FrameStride(frame);
    CCamFrame view;
    view.bytesPerSample = frame.bytesPerSample;
    view.channels = frame.layout == LayoutPlanar ? 1 : frame.channels;  // the first plane of a planar frame
    view.layout = frame.layout;
    view.significantBits = frame.significantBits;
    view.width = static_cast<std::uint16_t>(x1 - x0);
    view.height = static_cast<std::uint16_t>(y1 - y0);
    view.lineStride = stride;
    view.data = frame.data + std::size_t(x0) * view.channels * frame.bytesPerSample + std::size_t(y0) * stride;
    view.bufferSize = static_cast<std::uint32_t>(view.height) * stride;
    CalcHistogram(view, *this);
  }
  if (channels_ != 1 && channels_ != 3) return;
  const std::uint64_t pixels = std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
  for (std::uint16_t c = 0; c < channels_; ++c) {
    auto* bins = static_cast<std::uint32_t*>(bins_.Segment(c));
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < levels_; ++i) sum += bins[i];
    if (levels_ > 0 && sum < pixels) bins[levels_ - 1] += static_cast<std::uint32_t>(pixels - sum);
  }
}

namespace {

template <typename T>
bool GainLines(CCamFrame& frame, T k, std::uint32_t s, std::size_t length) {
  const std::uint32_t width = 8u * sizeof(T);
  const bool clamp = frame.significantBits > 0 && frame.significantBits < width;
  const T top = clamp ? static_cast<T>((std::uint64_t{1} << frame.significantBits) - 1) : T{0};
  const std::uint32_t stride = FrameStride(frame);
  bool ok = true;
  for (std::uint32_t y = 0; y < frame.height && ok; ++y) {
    T* line = reinterpret_cast<T*>(frame.data + std::size_t{y} * stride);
    ok = tensa::mul_sr(k, line, s, length);
    if (ok && clamp) ok = tensa::min(top, line, length);
  }
  return ok;
}

}  // namespace

bool ApplyDigitalGain(double x, CCamFrame& frame) {
  if (x <= 1.0) return x == 1.0;
  if (x > 255.0) return false;
  const std::uint32_t b = frame.bytesPerSample;
  if (b != 1 && b != 2 && b != 4) return false;
  if (!frame.data) return false;
  const std::uint32_t stride = FrameStride(frame);
  if (frame.bufferSize != 0 && frame.bufferSize < std::uint64_t{stride} * frame.height) return false;
  const std::uint32_t bits = 8 * b;
  const auto r = static_cast<std::uint64_t>(std::floor(x + 0.5));
  std::uint32_t n = 0;
  for (std::int32_t i = static_cast<std::int32_t>(bits) - 1; i >= 0; --i)
    if (r & (std::uint64_t{1} << i)) {
      n = static_cast<std::uint32_t>(i);
      break;
    }
  const std::uint32_t s = bits - 1 - n;
  const auto k = static_cast<std::uint64_t>(std::floor(std::ldexp(x, static_cast<int>(s)) + 0.5));
  const std::size_t length = stride / b;
  switch (b) {
    case 1: return GainLines<std::uint8_t>(frame, static_cast<std::uint8_t>(k), s, length);
    case 2: return GainLines<std::uint16_t>(frame, static_cast<std::uint16_t>(k), s, length);
    default: return GainLines<std::uint32_t>(frame, static_cast<std::uint32_t>(k), s, length);
  }
}

}  // namespace kvi::cam
