#include "cdk/frame.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvi::cdk {

CCamFrame::CCamFrame(const ICamFrame& frame)
    : data_(frame.GetData()),
      dataSize_(frame.GetDataSize()),
      bytesPerSample_(frame.GetBytesPerSample()),
      channels_(frame.GetChannelCount()),
      width_(frame.GetWidth()),
      height_(frame.GetHeight()),
      lineStride_(frame.GetLineStride()),
      colorType_(frame.GetColorType()),
      bitsPerSample_(frame.GetBitsPerSample()),
      status_(frame.GetStatus()) {}

std::uint16_t CCamFrame::GetLineStride() const {
  if (lineStride_ != 0) return lineStride_;
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(channels_) * bytesPerSample_ * width_);
}

void SwapFrames(CCamFrame& a, CCamFrame& b) {
  std::swap(a.data_, b.data_);
  std::swap(a.dataSize_, b.dataSize_);
  std::swap(a.bytesPerSample_, b.bytesPerSample_);
  std::swap(a.channels_, b.channels_);
  std::swap(a.width_, b.width_);
  std::swap(a.height_, b.height_);
  std::swap(a.lineStride_, b.lineStride_);
  std::swap(a.colorType_, b.colorType_);
  std::swap(a.bitsPerSample_, b.bitsPerSample_);
  std::swap(a.status_, b.status_);
}

void CopyFrame(const ICamFrame& source, ICamFrame& destination) {
  const std::uint8_t* from = source.GetData();
  std::uint8_t* to = destination.GetData();
  if (from == nullptr || to == nullptr) return;
  const std::size_t fromSize = source.GetDataSize();
  const std::size_t toSize = destination.GetDataSize();
  const std::size_t fromStride = source.GetLineStride();
  const std::size_t toStride = destination.GetLineStride();
  if (fromStride == toStride && toSize >= fromSize) {
    std::memcpy(to, from, fromSize);
    return;
  }
  const auto rowBytesOf = [](const ICamFrame& f) {
    return static_cast<std::size_t>(f.GetWidth()) * f.GetChannelCount() * f.GetBytesPerSample();
  };
  // The smaller frame decides, so neither side is read or written past its lines.
  const std::size_t rowBytes = std::min(rowBytesOf(source), rowBytesOf(destination));
  const std::size_t rows = std::min(source.GetHeight(), destination.GetHeight());
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t fromAt = row * fromStride;
    const std::size_t toAt = row * toStride;
    if (fromAt + rowBytes > fromSize || toAt + rowBytes > toSize) break;
    std::memcpy(to + toAt, from + fromAt, rowBytes);
  }
}

}  // namespace kvi::cdk
