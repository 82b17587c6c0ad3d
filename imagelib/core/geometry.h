#pragma once
// Plain records of where an image lies and what it is.
#include <cstdint>

#include "core/pixel_format.h"

namespace img {

struct Position {
  uint64_t x = 0;
  uint64_t y = 0;
};

struct Size {
  uint64_t width = 0;
  uint64_t height = 0;
};

inline bool operator==(const Position& a, const Position& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Position& a, const Position& b) { return !(a == b); }
inline bool operator==(const Size& a, const Size& b) {
  return a.width == b.width && a.height == b.height;
}
inline bool operator!=(const Size& a, const Size& b) { return !(a == b); }

struct ImageFormat {
  uint64_t positionX = 0;
  uint64_t positionY = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  PixelFormatId pixelFormat = 0;

  ImageFormat() = default;
  ImageFormat(const Position& p, const Size& s, PixelFormatId f)
      : positionX(p.x), positionY(p.y), width(s.width), height(s.height), pixelFormat(f) {}

  Position GetPosition() const { return {positionX, positionY}; }
  Size GetSize() const { return {width, height}; }

  bool operator==(const ImageFormat& o) const {
    return GetSize() == o.GetSize() && GetPosition() == o.GetPosition() &&
           pixelFormat == o.pixelFormat;
  }
  bool operator!=(const ImageFormat& o) const { return !(*this == o); }
};

// a + b, false when the sum leaves the 64-bit range.
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t& sum) {
  return !__builtin_add_overflow(a, b, &sum);
}

// Does [offset, offset + length) lie within [0, limit]? Overflow counts as outside.
inline bool FitsWithin(uint64_t offset, uint64_t length, uint64_t limit) {
  uint64_t end;
  return CheckedAdd(offset, length, end) && end <= limit;
}

}  // namespace img
