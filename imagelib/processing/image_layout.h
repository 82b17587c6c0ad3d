#pragma once
// What the stream-wise conversion steps need to know of an image's memory.
#include "buffer/image_buffer.h"
#include "core/image.h"

namespace img::processing {

// Does the image show its whole buffer from its first byte, so that its pixels are one
// run of ByteCount() bytes from PixelPointer(0, 0)?
inline bool CoversItsBuffer(const IfcImage& image) {
  const auto buffer = image.Buffer();
  const ImageFormat& f = image.Format();
  return f.positionX == 0 && f.positionY == 0 && buffer && buffer->Size() == f.GetSize();
}

}  // namespace img::processing
