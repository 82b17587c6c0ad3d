#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tensa/ipp_resize.h"
#include "tensa_kernels.h"

namespace {

// The caller's scratch holds the column taps as three arrays of the destination width:
// first source column, second source column, weight of the second.
constexpr int kTapBytes = 3 * 4;
constexpr int kTapAlign = 32;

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
T Interpolate(const T* a, const T* b, int first, int second, float weight, float rowWeight) {
  constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
  const float upper = a[first] + (static_cast<float>(a[second]) - a[first]) * weight;
  const float lower = b[first] + (static_cast<float>(b[second]) - b[first]) * weight;
  const float v = upper + (lower - upper) * rowWeight;
  return static_cast<T>(std::clamp(v + 0.5f, 0.0f, top));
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
  const auto address = reinterpret_cast<std::uintptr_t>(buffer);
  auto* firsts = reinterpret_cast<std::int32_t*>((address + kTapAlign - 1) & ~std::uintptr_t{kTapAlign - 1});
  std::int32_t* seconds = firsts + dstRoi.width;
  auto* weights = reinterpret_cast<float*>(seconds + dstRoi.width);
  // The vector kernels load a few samples from each first column at once: they take the
  // leading columns whose load stays inside the region (the taps grow with x).
  const int regionEnd = srcRoi.x + srcRoi.width;
  int vectorColumns = 0;
  for (int x = 0; x < dstRoi.width; ++x) {
    const Tap c = TapOf(dstRoi.x + x, xf, xs, srcRoi.x, regionEnd);
    firsts[x] = c.first;
    seconds[x] = c.second;
    weights[x] = c.weight;
    if (vectorColumns == x && c.first + tensa::kResizeLoadSamples<T> <= regionEnd) vectorColumns = x + 1;
  }
  const auto* base = reinterpret_cast<const std::uint8_t*>(src);
  auto* out = reinterpret_cast<std::uint8_t*>(dst);
  for (int y = 0; y < dstRoi.height; ++y) {
    const Tap row = TapOf(dstRoi.y + y, yf, ys, srcRoi.y, srcRoi.y + srcRoi.height);
    const T* a = reinterpret_cast<const T*>(base + static_cast<std::ptrdiff_t>(row.first) * srcStep);
    const T* b = reinterpret_cast<const T*>(base + static_cast<std::ptrdiff_t>(row.second) * srcStep);
    T* d = reinterpret_cast<T*>(out + static_cast<std::ptrdiff_t>(dstRoi.y + y) * dstStep) + dstRoi.x;
    int x = tensa::ResizeRowFast(a, b, firsts, weights, row.weight, d, vectorColumns, regionEnd);
    for (; x < dstRoi.width; ++x) d[x] = Interpolate(a, b, firsts[x], seconds[x], weights[x], row.weight);
  }
  return ippStsNoErr;
}

}  // namespace

extern "C" IppStatus ippiResizeGetBufSize(IppiRect, IppiRect dstRoi, int nChannel, int interpolation, int* pSize) {
  if (!pSize) return ippStsNullPtrErr;
  if (interpolation != IPPI_INTER_LINEAR) return ippStsInterpolationErr;
  if (dstRoi.width <= 0 || dstRoi.height <= 0 || nChannel < 1) return ippStsSizeErr;
  *pSize = kTapBytes * dstRoi.width + kTapAlign;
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
