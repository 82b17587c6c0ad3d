#pragma once
// Scaled and oriented copies, in-place orientation and byte copies that every
// camera family uses to move a frame into the application's buffer. Rows
// follow each other without gap unless a stride or 4-byte row alignment is
// stated. Orientation codes: 0 and 1 none, 10 mirror left-right, 11 flip
// top-bottom, 12 rotate by 180 degrees. Each routine returns 1, or 0 for an
// argument it does not handle (null pointer, negative size, unknown code).

#include <cstddef>
#include <cstdint>

namespace pixroutines {

int CopyBytesChecked(void* dst, const void* src, size_t count);

// (destination, its width and height, source, its width and height, code).
// A size other than the source's resamples to the nearest neighbour.
int MMX16to16StretchBlt(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                        int32_t srcHeight, int32_t code);
int ResizeOrientImage24(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                        int32_t srcHeight, int32_t code);
int MMX32to32StretchBlt(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                        int32_t srcHeight, int32_t code);
int MMX48to48StretchBlt(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                        int32_t srcHeight, int32_t code);

// BGR 24 with explicit row strides in bytes. An unhandled code writes nothing
// at the same size and zeros the destination at another size (1 both ways);
// 0 only for null pointers, zero or negative sizes and strides too short.
int MMX24to24StretchBlt2(void* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstStride, const void* src,
                         int32_t srcWidth, int32_t srcHeight, int32_t srcStride, int32_t code);

// Nearest-neighbour resampling through cx·x + ex, cy·y + ey (source to
// destination). The shear terms and offset mode are always 0.
int ResampleImage16(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                    int32_t srcHeight, double cx, double shearX, double ex, double shearY, double cy, double ey,
                    double shearX2, double shearY2, int32_t offsetMode);
int ResampleImage24(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                    int32_t srcHeight, double cx, double shearX, double ex, double shearY, double cy, double ey,
                    double shearX2, double shearY2, int32_t offsetMode);
int ResampleImage32(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                    int32_t srcHeight, double cx, double shearX, double ex, double shearY, double cy, double ey,
                    double shearX2, double shearY2, int32_t offsetMode);
int ResampleImage48(void* dst, int32_t dstWidth, int32_t dstHeight, const void* src, int32_t srcWidth,
                    int32_t srcHeight, double cx, double shearX, double ex, double shearY, double cy, double ey,
                    double shearX2, double shearY2, int32_t offsetMode);

// In place, codes 0, 10, 11, 12 (1 is refused). BGR 24 rows are aligned to
// 4 bytes; the others are contiguous.
int OrientImageInPlace24(void* image, int32_t width, int32_t height, int32_t code);
int OrientImageInPlace32(void* image, int32_t width, int32_t height, int32_t code);
int OrientImageInPlace48(void* image, int32_t width, int32_t height, int32_t code);

// Grey to BGR 32 (fourth byte 0), last pixel first: dst may be src.
int ExpandMono8ToBGR32(void* dst, const void* src, int32_t width, int32_t height);

// Bytes of a 4-byte-aligned BGR 24 row.
inline size_t AlignedRowBytes24(int32_t width) {
  return (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
}

}  // namespace pixroutines
