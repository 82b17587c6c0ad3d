#include "usbcore/framecheck.h"

#include "wirelink/core_protocol.h"

namespace usbcore {

const char* ReadFrameShape(uint32_t size, const uint8_t* frame, uint32_t infoEnd, FrameShape* shape) {
  if (frame == nullptr || size < core::kFrameHeaderBytes) return "short header";
  shape->infoLength = core::readU32(frame + core::kFrameInfoLength);
  shape->width = core::readU32(frame + core::kFrameWidth);
  shape->height = core::readU32(frame + core::kFrameHeight);
  shape->pitch = core::readU32(frame + core::kFramePitch);
  shape->pixelStart = uint64_t{core::kFrameHeaderBytes} + shape->infoLength;
  if (shape->pixelStart < infoEnd || shape->pixelStart > size) return "information length";
  if (shape->width == 0 || shape->height == 0 || shape->pitch == 0) return "empty image";
  return nullptr;
}

const char* CheckFrameRegion(const FrameShape& shape, const tagCAM_RECTANGLE_EX& region) {
  if (region.left < 0 || region.right < region.left || static_cast<uint32_t>(region.right) >= shape.width)
    return "region";
  if (region.bottom < region.top || shape.height != static_cast<uint32_t>(region.bottom - region.top + 1))
    return "height";
  return nullptr;
}

const char* CheckFrameRows(uint32_t size, const FrameShape& shape, uint64_t rowBytes) {
  if (shape.pitch < rowBytes) return "pitch";
  if (shape.pixelStart + uint64_t{shape.pitch} * (shape.height - 1) + rowBytes > size) return "pixel bytes";
  return nullptr;
}

}  // namespace usbcore
