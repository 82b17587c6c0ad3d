#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tensa/ipp_resize.h"

namespace {

// Source position and weight of one destination column or row, clamped into
// the source region.
struct Tap {
  int first, second;
  float weight;  // of `second`
};

Tap TapOf(int d, double factor, double shift, int begin, int end) {
  double s = (d + 0.5 - shift) / factor - 0.5;
  s = std::clamp(s, static_cast<double>(begin), static_cast<double>(end - 1));
  const int first = static_cast<int>(std::floor(s));
  return Tap{first, std::min(first + 1, end - 1), static_cast<float>(s - first)};
}

bool Inside(const IppiRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= width && r.y + r.height <= height;
}

template <class T>
IppStatus Resize(const T* src, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* dst, int dstStep, IppiRect dstRoi,
                 double xf, double yf, double xs, double ys, int interpolation, Ipp8u* buffer) {
  if (!src || !dst || !buffer) return ippStsNullPtrErr;
  if (interpolation != IPPI_INTER_LINEAR) return ippStsInterpolationErr;
  if (!(xf > 0) || !(yf > 0) || !Inside(srcRoi, srcSize.width, srcSize.height) || dstRoi.width <= 0 ||
      dstRoi.height <= 0)
    return ippStsSizeErr;
  if (srcStep <= 0 || dstStep <= 0) return ippStsStepErr;
  // Column taps in the caller's scratch, aligned for the table.
  auto address = reinterpret_cast<std::uintptr_t>(buffer);
  Tap* columns = reinterpret_cast<Tap*>((address + alignof(Tap) - 1) & ~(std::uintptr_t{alignof(Tap)} - 1));
  for (int x = 0; x < dstRoi.width; ++x)
    columns[x] = TapOf(dstRoi.x + x, xf, xs, srcRoi.x, srcRoi.x + srcRoi.width);
  const auto* base = reinterpret_cast<const std::uint8_t*>(src);
  auto* out = reinterpret_cast<std::uint8_t*>(dst);
  const float top = static_cast<float>(std::numeric_limits<T>::max());
  for (int y = 0; y < dstRoi.height; ++y) {
    const Tap row = TapOf(dstRoi.y + y, yf, ys, srcRoi.y, srcRoi.y + srcRoi.height);
    const T* a = reinterpret_cast<const T*>(base + static_cast<std::ptrdiff_t>(row.first) * srcStep);
    const T* b = reinterpret_cast<const T*>(base + static_cast<std::ptrdiff_t>(row.second) * srcStep);
    T* d = reinterpret_cast<T*>(out + static_cast<std::ptrdiff_t>(dstRoi.y + y) * dstStep) + dstRoi.x;
    for (int x = 0; x < dstRoi.width; ++x) {
      const Tap& c = columns[x];
      const float upper = a[c.first] + (static_cast<float>(a[c.second]) - a[c.first]) * c.weight;
      const float lower = b[c.first] + (static_cast<float>(b[c.second]) - b[c.first]) * c.weight;
      const float v = upper + (lower - upper) * row.weight;
      d[x] = static_cast<T>(std::clamp(v + 0.5f, 0.0f, top));
    }
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus ippiResizeGetBufSize(IppiRect, IppiRect dstRoi, int nChannel, int interpolation, int* pSize) {
  if (!pSize) return ippStsNullPtrErr;
  if (interpolation != IPPI_INTER_LINEAR) return ippStsInterpolationErr;
  if (dstRoi.width <= 0 || dstRoi.height <= 0 || nChannel < 1) return ippStsSizeErr;
  *pSize = static_cast<int>(sizeof(Tap)) * dstRoi.width + static_cast<int>(alignof(Tap));
  return ippStsNoErr;
}

extern "C" IppStatus ippiResizeSqrPixel_16u_C1R(const Ipp16u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                                Ipp16u* pDst, int dstStep, IppiRect dstRoi, double xFactor,
                                                double yFactor, double xShift, double yShift, int interpolation,
                                                Ipp8u* pBuffer) {
  return Resize(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                interpolation, pBuffer);
}

extern "C" IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                               Ipp8u* pDst, int dstStep, IppiRect dstRoi, double xFactor,
                                               double yFactor, double xShift, double yShift, int interpolation,
                                               Ipp8u* pBuffer) {
  return Resize(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                interpolation, pBuffer);
}
