#pragma once
// Frame descriptors: where a frame's pixels are and how they are laid out. A
// descriptor never owns, copies or frees the pixels it describes.

#include <cstdint>

#include "cdk/interfaces.h"

namespace kvi::cdk {

class CCamFrame : public virtual ICamFrame {
 public:
  CCamFrame() = default;
  // Describes the same buffer as the frame, with its stride made explicit.
  explicit CCamFrame(const ICamFrame& frame);
  CCamFrame(const CCamFrame&) = default;
  CCamFrame& operator=(const CCamFrame&) = default;

  int GetInterfaceVersion() const override { return 4; }
  std::uint8_t* GetData() const override { return data_; }
  std::uint32_t GetDataSize() const override { return dataSize_; }
  std::uint16_t GetBytesPerSample() const override { return bytesPerSample_; }
  std::uint16_t GetChannelCount() const override { return channels_; }
  std::int32_t GetColorType() const override { return colorType_; }
  std::uint16_t GetWidth() const override { return width_; }
  std::uint16_t GetHeight() const override { return height_; }
  std::int32_t GetBitsPerSample() const override { return bitsPerSample_; }
  std::uint16_t GetLineStride() const override;
  std::int32_t GetStatus() const override { return status_; }
  void SetStatus(std::int32_t status) override { status_ = status; }

  void SetData(std::uint8_t* data, std::uint32_t size) {
    data_ = data;
    dataSize_ = size;
  }
  void SetSize(std::uint16_t width, std::uint16_t height) {
    width_ = width;
    height_ = height;
  }
  void SetBytesPerSample(std::uint16_t bytes) { bytesPerSample_ = bytes; }
  void SetChannelCount(std::uint16_t channels) { channels_ = channels; }
  void SetLineStride(std::uint16_t stride) { lineStride_ = stride; }
  void SetColorType(std::int32_t type) { colorType_ = type; }
  void SetBitsPerSample(std::int32_t bits) { bitsPerSample_ = bits; }

  friend void SwapFrames(CCamFrame& a, CCamFrame& b);

 private:
  std::uint8_t* data_ = nullptr;
  std::uint32_t dataSize_ = 0;
  std::uint16_t bytesPerSample_ = 0;
  std::uint16_t channels_ = 0;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::uint16_t lineStride_ = 0;
  std::int32_t colorType_ = 1;
  std::int32_t bitsPerSample_ = 0;
  std::int32_t status_ = 0;
};

class CCamRawFrame : public CCamFrame, public ICamRawFrame {
 public:
  CCamRawFrame() = default;
  CCamRawFrame(const CCamRawFrame&) = default;
  CCamRawFrame& operator=(const CCamRawFrame&) = default;

  std::uint16_t GetPatternOffsetX() const override { return patternX_; }
  std::uint16_t GetPatternOffsetY() const override { return patternY_; }
  void SetPatternOffset(std::uint16_t x, std::uint16_t y) {
    patternX_ = x;
    patternY_ = y;
  }

 private:
  std::uint16_t patternX_ = 0;
  std::uint16_t patternY_ = 0;
};

// Exchanges every field of the two descriptors; the buffers stay where they are.
void SwapFrames(CCamFrame& a, CCamFrame& b);

// Copies the source's pixels into the destination's buffer: one block when the
// strides match and the destination is large enough, else line by line over
// the smaller width and height of the two, never past either buffer.
void CopyFrame(const ICamFrame& source, ICamFrame& destination);

}  // namespace kvi::cdk
