#pragma once
// Frames over their own buffers for the processor and camera tests.

#include <cstdint>
#include <vector>

#include "cdk/frame.h"

namespace cmostest {

// An 8-bit BGR output frame, filled with 0xEE.
struct BgrFrame {
  BgrFrame(int width, int height) : memory(std::size_t(width) * height * 3, 0xEE) {
    frame.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    frame.SetBytesPerSample(1);
    frame.SetBitsPerSample(8);
    frame.SetChannelCount(3);
    frame.SetLineStride(static_cast<std::uint16_t>(width * 3));
    frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  }
  const std::uint8_t* Pixel(int x, int y) const { return &memory[(std::size_t(y) * frame.GetWidth() + x) * 3]; }
  std::vector<std::uint8_t> memory;
  kvi::cdk::CCamFrame frame;
};

}  // namespace cmostest
