#include "processing/pixelcopy.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace pixroutines {
namespace {

using Byte = uint8_t;

bool isOrientCode(int32_t code) { return code == 10 || code == 11 || code == 12; }

// Same-size mirror, flip or rotation between two images with row strides.
template <size_t P>
void orientCopy(Byte* dst, size_t dstStride, const Byte* src, size_t srcStride, size_t width, size_t height,
                int32_t code) {
  const bool mirror = code == 10 || code == 12;
  const bool flip = code == 11 || code == 12;
  for (size_t r = 0; r < height; ++r) {
    const Byte* s = src + (flip ? height - 1 - r : r) * srcStride;
    Byte* d = dst + r * dstStride;
    if (!mirror) {
      std::memcpy(d, s, width * P);
      continue;
    }
    for (size_t c = 0; c < width; ++c) std::memcpy(d + c * P, s + (width - 1 - c) * P, P);
  }
}

// Nearest-neighbour resampling with 16.16 positions. Positions are 64-bit so
// that large images cannot overflow them; the steps are truncated once, as
// the callers' tables of expected frames assume.
template <size_t P>
int resample(Byte* dst, size_t dstStride, size_t dw, size_t dh, const Byte* src, size_t srcStride, size_t sw,
             size_t sh, double cx, double ex, double cy, double ey) {
  const double det = cx * cy;
  if (det == 0.0 || !std::isfinite(det)) return 0;
  const double colStepD = cy / det * 65536.0, rowStepD = cx / det * 65536.0;
  const double startXD = -(ex * cy) / det * 65536.0, startYD = -(cx * ey) / det * 65536.0;
  for (double v : {colStepD, rowStepD, startXD, startYD})
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return 0;
  const auto colStep = static_cast<int64_t>(colStepD), rowStep = static_cast<int64_t>(rowStepD);
  const auto startX = static_cast<int64_t>(startXD);
  int64_t y = static_cast<int64_t>(startYD);
  for (size_t r = 0; r < dh; ++r, y += rowStep) {
    Byte* d = dst + r * dstStride;
    const bool rowInside = y >= 0 && static_cast<uint64_t>(y >> 16) < sh;
    const Byte* s = rowInside ? src + static_cast<size_t>(y >> 16) * srcStride : nullptr;
    int64_t x = startX;
    for (size_t c = 0; c < dw; ++c, x += colStep) {
      if (rowInside && x >= 0 && static_cast<uint64_t>(x >> 16) < sw)
        std::memcpy(d + c * P, s + static_cast<size_t>(x >> 16) * P, P);
      else
        std::memset(d + c * P, 0, P);
    }
  }
  return 1;
}

struct Mapping {
  double cx, ex, cy, ey;
};

// Source-to-destination mapping of a code, false for a code without one.
bool mappingOf(int32_t code, size_t dw, size_t dh, size_t sw, size_t sh, Mapping& m) {
  const double sx = static_cast<double>(dw) / static_cast<double>(sw);
  const double sy = static_cast<double>(dh) / static_cast<double>(sh);
  const double lastX = static_cast<double>(dw) - 1, lastY = static_cast<double>(dh) - 1;
  switch (code) {
    case 0:
    case 1: m = {sx, 0, sy, 0}; return true;
    case 10: m = {-sx, lastX, sy, 0}; return true;
    case 11: m = {sx, 0, -sy, lastY}; return true;
    case 12: m = {-sx, lastX, -sy, lastY}; return true;
    default: return false;
  }
}

bool sizesValid(int32_t dw, int32_t dh, int32_t sw, int32_t sh) { return dw >= 0 && dh >= 0 && sw >= 0 && sh >= 0; }

template <size_t P>
int stretch(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, int32_t code) {
  if (code < 0 || !sizesValid(dw, dh, sw, sh)) return 0;
  auto* d = static_cast<Byte*>(dst);
  const auto* s = static_cast<const Byte*>(src);
  const size_t w = static_cast<size_t>(sw), h = static_cast<size_t>(sh);
  if (dw == sw && dh == sh) {
    if (code == 0 || code == 1) return CopyBytesChecked(dst, src, w * h * P);
    if (!isOrientCode(code) || d == nullptr || s == nullptr) return 0;
    orientCopy<P>(d, w * P, s, w * P, w, h, code);
    return 1;
  }
  if (d == nullptr || s == nullptr || dw == 0 || dh == 0 || sw == 0 || sh == 0) return 0;
  Mapping m{};
  if (!mappingOf(code, static_cast<size_t>(dw), static_cast<size_t>(dh), w, h, m)) return 0;
  return resample<P>(d, static_cast<size_t>(dw) * P, static_cast<size_t>(dw), static_cast<size_t>(dh), s, w * P, w, h,
                     m.cx, m.ex, m.cy, m.ey);
}

template <size_t P>
int resampleContiguous(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, double cx,
                       double ex, double cy, double ey) {
  if (dst == nullptr || src == nullptr || !sizesValid(dw, dh, sw, sh)) return 0;
  return resample<P>(static_cast<Byte*>(dst), static_cast<size_t>(dw) * P, static_cast<size_t>(dw),
                     static_cast<size_t>(dh), static_cast<const Byte*>(src), static_cast<size_t>(sw) * P,
                     static_cast<size_t>(sw), static_cast<size_t>(sh), cx, ex, cy, ey);
}

template <size_t P>
void swapPixels(Byte* a, Byte* b) {
  Byte t[P];
  std::memcpy(t, a, P);
  std::memcpy(a, b, P);
  std::memcpy(b, t, P);
}

template <size_t P>
void reverseRow(Byte* row, size_t width) {
  for (size_t i = 0; i < width / 2; ++i) swapPixels<P>(row + i * P, row + (width - 1 - i) * P);
}

// Rows may carry alignment bytes after their pixels; those stay as they are.
template <size_t P>
int orientInPlace(void* image, int32_t width, int32_t height, int32_t code, size_t stride) {
  if (code != 0 && !isOrientCode(code)) return 0;
  if (image == nullptr || width < 0 || height < 0) return 0;
  if (code == 0) return 1;
  auto* img = static_cast<Byte*>(image);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const bool mirror = code == 10 || code == 12;
  if (code == 11 || code == 12) {
    for (size_t r = 0; r < h / 2; ++r) {
      Byte* top = img + r * stride;
      Byte* bottom = img + (h - 1 - r) * stride;
      if (mirror) {
        for (size_t c = 0; c < w; ++c) swapPixels<P>(top + c * P, bottom + (w - 1 - c) * P);
      } else {
        for (size_t b = 0; b < w * P; ++b) std::swap(top[b], bottom[b]);
      }
    }
    if (mirror && h % 2 == 1) reverseRow<P>(img + (h / 2) * stride, w);
    return 1;
  }
  for (size_t r = 0; r < h; ++r) reverseRow<P>(img + r * stride, w);
  return 1;
}

}  // namespace

int CopyBytesChecked(void* dst, const void* src, size_t count) {
  if (dst == nullptr || src == nullptr) return 0;
  if (count != 0) std::memcpy(dst, src, count);
  return 1;
}

int MMX16to16StretchBlt(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, int32_t code) {
  return stretch<2>(dst, dw, dh, src, sw, sh, code);
}

// Contiguous rows for every code, so that mirror and rotation stay inside the
// rows whatever the width.
int ResizeOrientImage24(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, int32_t code) {
  return stretch<3>(dst, dw, dh, src, sw, sh, code);
}

int MMX32to32StretchBlt(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, int32_t code) {
  return stretch<4>(dst, dw, dh, src, sw, sh, code);
}

int MMX48to48StretchBlt(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, int32_t code) {
  return stretch<6>(dst, dw, dh, src, sw, sh, code);
}

int MMX24to24StretchBlt2(void* dst, int32_t dw, int32_t dh, int32_t dstStride, const void* src, int32_t sw,
                         int32_t sh, int32_t srcStride, int32_t code) {
  if (dst == nullptr || src == nullptr || !sizesValid(dw, dh, sw, sh)) return 0;
  if (dstStride < 0 || srcStride < 0) return 0;
  const size_t ds = static_cast<size_t>(dstStride), ss = static_cast<size_t>(srcStride);
  if (ds < static_cast<size_t>(dw) * 3 || ss < static_cast<size_t>(sw) * 3) return 0;
  auto* d = static_cast<Byte*>(dst);
  const auto* s = static_cast<const Byte*>(src);
  const size_t w = static_cast<size_t>(sw), h = static_cast<size_t>(sh);
  if (dw == sw && dh == sh) {
    if (code == 0 || code == 1) {
      // The shorter stride: a longer destination stride must not read past the source row.
      const size_t n = ds < ss ? ds : ss;
      for (size_t r = 0; r < h; ++r) std::memcpy(d + r * ds, s + r * ss, n);
    } else if (isOrientCode(code)) {
      orientCopy<3>(d, ds, s, ss, w, h, code);
    }
    return 1;
  }
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return 0;
  Mapping m{};
  if (!mappingOf(code, static_cast<size_t>(dw), static_cast<size_t>(dh), w, h, m)) {
    for (size_t r = 0; r < static_cast<size_t>(dh); ++r) std::memset(d + r * ds, 0, static_cast<size_t>(dw) * 3);
    return 1;
  }
  return resample<3>(d, ds, static_cast<size_t>(dw), static_cast<size_t>(dh), s, ss, w, h, m.cx, m.ex, m.cy, m.ey);
}

int ResampleImage16(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, double cx, double,
                    double ex, double, double cy, double ey, double, double, int32_t) {
  return resampleContiguous<2>(dst, dw, dh, src, sw, sh, cx, ex, cy, ey);
}
int ResampleImage24(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, double cx, double,
                    double ex, double, double cy, double ey, double, double, int32_t) {
  return resampleContiguous<3>(dst, dw, dh, src, sw, sh, cx, ex, cy, ey);
}
int ResampleImage32(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, double cx, double,
                    double ex, double, double cy, double ey, double, double, int32_t) {
  return resampleContiguous<4>(dst, dw, dh, src, sw, sh, cx, ex, cy, ey);
}
int ResampleImage48(void* dst, int32_t dw, int32_t dh, const void* src, int32_t sw, int32_t sh, double cx, double,
                    double ex, double, double cy, double ey, double, double, int32_t) {
  return resampleContiguous<6>(dst, dw, dh, src, sw, sh, cx, ex, cy, ey);
}

int OrientImageInPlace24(void* image, int32_t width, int32_t height, int32_t code) {
  return orientInPlace<3>(image, width, height, code, width < 0 ? 0 : AlignedRowBytes24(width));
}
int OrientImageInPlace32(void* image, int32_t width, int32_t height, int32_t code) {
  return orientInPlace<4>(image, width, height, code, width < 0 ? 0 : static_cast<size_t>(width) * 4);
}
int OrientImageInPlace48(void* image, int32_t width, int32_t height, int32_t code) {
  return orientInPlace<6>(image, width, height, code, width < 0 ? 0 : static_cast<size_t>(width) * 6);
}

int ExpandMono8ToBGR32(void* dst, const void* src, int32_t width, int32_t height) {
  if (dst == nullptr || src == nullptr || width < 0 || height < 0) return 0;
  auto* d = static_cast<Byte*>(dst);
  const auto* s = static_cast<const Byte*>(src);
  for (size_t i = static_cast<size_t>(width) * static_cast<size_t>(height); i-- > 0;) {
    const Byte g = s[i];
    d[i * 4] = g;
    d[i * 4 + 1] = g;
    d[i * 4 + 2] = g;
    d[i * 4 + 3] = 0;
  }
  return 1;
}

}  // namespace pixroutines
