#pragma once
// Checks of a received frame's header against the bytes that came and the
// region the camera object expects, made before anything is copied out of
// it. Each gives null when the frame fits, else the reason for the trace.

#include <cstdint>

#include "camsdk/camtypes.h"

namespace usbcore {

struct FrameShape {
  uint32_t infoLength, width, height, pitch;
  uint64_t pixelStart;  // header plus information block
};

// The header was received, the information block reaches `infoEnd` (an
// offset from the frame start) inside the frame, and the image is not empty.
const char* ReadFrameShape(uint32_t size, const uint8_t* frame, uint32_t infoEnd, FrameShape* shape);
// The region lies inside the frame's width and has its height.
const char* CheckFrameRegion(const FrameShape& shape, const tagCAM_RECTANGLE_EX& region);
// Rows of `rowBytes` fit the pitch, and all rows the received bytes.
const char* CheckFrameRows(uint32_t size, const FrameShape& shape, uint64_t rowBytes);

}  // namespace usbcore
