#include "processing/copy_converter.h"

#include <cstring>
#include <string>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "processing/ensure.h"
#include "processing/image_layout.h"

namespace img::processing {

namespace {
// Location numbers of this module's checks; they are part of the texts callers see.
constexpr int kLineSize = 30;
constexpr int kLineFormat = 32;
constexpr int kLineByteCounts = 36;
constexpr int kLinePackedRegion = 41;

void Check(bool condition, int line) {
  if (!condition)
    pxcore::internal::Ensure(false,
                             "img::processing::CopyConverter::Process()@" + std::to_string(line));
}
}  // namespace

void CopyConverter::Process(const IfcImage& input, IfcImage& output) {
  Check(input.Width() == output.Width() && input.Height() == output.Height(), kLineSize);
  Check(input.PixelFormat() == output.PixelFormat(), kLineFormat);
  Check(input.ByteCount() == output.ByteCount() && input.LineByteCount() == output.LineByteCount(),
        kLineByteCounts);
  const uint8_t* src = input.PixelPointer(0, 0);
  uint8_t* dst = output.PixelPointer(0, 0);
  if (!src || !dst || input.ByteCount() == 0) return;
  if (CoversItsBuffer(input) && CoversItsBuffer(output)) {
    std::memcpy(dst, src, input.ByteCount());
    return;
  }
  // A region's rows are not adjacent in its buffer: copy them one by one. Packed 10- and
  // 12-bit rows start inside bytes, so such regions are refused.
  const FormatRow& row = KnownRow(input.PixelFormat());
  Check(row.pixelStorageBits % 8 == 0, kLinePackedRegion);
  const uint64_t line = input.LineByteCount();
  for (uint64_t y = 0; y < input.Height(); ++y)
    std::memcpy(output.PixelPointer(0, y), input.PixelPointer(0, y), line);
}

}  // namespace img::processing
