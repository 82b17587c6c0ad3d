// Band zoom and box filter of the TENSA stand-in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tensa/resample.h"
#include "tensa_kernels.h"

namespace tensa {

void NoteCall(const char* name);

namespace {

// Source position of one destination column or row: two neighbours and the
// weight of the second in 1/256.
struct Tap {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t weight;
};

void MakeTaps(Tap* taps, std::uint64_t count, std::uint64_t sourceCount, double scale, double shift, bool linear) {
  const double last = static_cast<double>(sourceCount - 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    double s = (static_cast<double>(i) + 0.5) / scale - 0.5 + shift;
    s = std::clamp(s, 0.0, last);
    if (!linear) s = std::floor(s + 0.5);
    const auto first = static_cast<std::uint32_t>(s);
    auto weight = static_cast<std::uint32_t>(std::lround((s - first) * 256.0));
    std::uint32_t second = std::min<std::uint32_t>(first + 1, static_cast<std::uint32_t>(sourceCount - 1));
    if (weight == 256) {
      taps[i] = {second, second, 0};
      continue;
    }
    taps[i] = {first, second, weight};
  }
}

template <typename T, int C>
bool Zoom(const char* name, tDataDes<const T> source, count_d_t sourceSize, tDataDes<T> destination,
          count_d_t destinationSize, double scaleX, double scaleY, double shiftX, double shiftY,
          EInterpolation interpolation, CRegister& scratch) {
  NoteCall(name);
  if (destinationSize.width == 0 || destinationSize.height == 0) return true;
  if (!destination.data || !source.data || sourceSize.width == 0 || sourceSize.height == 0) return false;
  if (!(scaleX > 0.0) || !(scaleY > 0.0) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
  if (!std::isfinite(shiftX) || !std::isfinite(shiftY)) return false;
  const std::uint64_t taps = destinationSize.width + destinationSize.height;
  // 8-bit one-channel rows also keep the columns' first taps and weights as 32-bit
  // values, the columns in pairs, and one vertically blended row for the vector
  // kernels; three-channel
  // ones each column's first word and its weights as eight words, and the
  // blended row with eight words to spare.
  constexpr bool kVector = std::is_same_v<T, std::uint8_t> && C == 1;
  constexpr bool kVector3 = std::is_same_v<T, std::uint8_t> && C == 3;
  const std::uint64_t tapBytes = (taps * sizeof(Tap) + 63) & ~std::uint64_t{63};
  const std::uint64_t columnBytes = (destinationSize.width * 4 + 63) & ~std::uint64_t{63};
  std::uint64_t extra = 0;
  if constexpr (kVector) extra = 7 * columnBytes + (sourceSize.width + 8) * 2;
  if constexpr (kVector3) extra = 5 * columnBytes + (3 * sourceSize.width + 8) * 2;
  auto* block = static_cast<std::uint8_t*>(scratch.Reserve(tapBytes + extra));
  if (!block) return false;
  auto* table = reinterpret_cast<Tap*>(block);
  const bool linear = interpolation == INTERPOLATION_LINEAR;
  Tap* xs = table;
  Tap* ys = table + destinationSize.width;
  MakeTaps(xs, destinationSize.width, sourceSize.width, scaleX, shiftX, linear);
  MakeTaps(ys, destinationSize.height, sourceSize.height, scaleY, shiftY, linear);
  auto* firsts = reinterpret_cast<std::int32_t*>(block + tapBytes);
  auto* weights = reinterpret_cast<std::int32_t*>(block + tapBytes + columnBytes);
  auto* pairBase = reinterpret_cast<std::int32_t*>(block + tapBytes + 2 * columnBytes);
  auto* pairShuffle = block + tapBytes + 3 * columnBytes;
  auto* pairWeights = reinterpret_cast<std::int16_t*>(block + tapBytes + 5 * columnBytes);
  auto* vertical = reinterpret_cast<std::uint16_t*>(block + tapBytes + 7 * columnBytes);
  ZoomPairs pairs{pairBase, pairShuffle, pairWeights};
  bool paired = false;
  auto* weights3 = reinterpret_cast<std::int16_t*>(block + tapBytes + columnBytes);
  auto* vertical3 = reinterpret_cast<std::int16_t*>(block + tapBytes + 5 * columnBytes);
  if constexpr (kVector) {
    for (std::uint64_t x = 0; x < destinationSize.width; ++x) {
      firsts[x] = static_cast<std::int32_t>(xs[x].first);
      weights[x] = static_cast<std::int32_t>(xs[x].weight);
    }
    // Pairs of columns whose two sample pairs lie within eight samples.
    paired = true;
    for (std::uint64_t j = 0; j < destinationSize.width / 2; ++j) {
      const Tap a = xs[2 * j], b = xs[2 * j + 1];
      const std::uint32_t apart = b.first - a.first;
      if (b.first < a.first || apart > 6) {
        paired = false;
        break;
      }
      pairBase[j] = static_cast<std::int32_t>(a.first);
      std::uint8_t* m = pairShuffle + 16 * j;
      for (std::uint8_t k = 0; k < 4; ++k) {
        m[k] = k;
        m[4 + k] = static_cast<std::uint8_t>(2 * apart + k);
        m[8 + k] = m[12 + k] = 0x80;
      }
      const std::int16_t w[8] = {static_cast<std::int16_t>(256 - a.weight), static_cast<std::int16_t>(a.weight),
                                 static_cast<std::int16_t>(256 - b.weight), static_cast<std::int16_t>(b.weight),
                                 0, 0, 0, 0};
      std::memcpy(pairWeights + 8 * j, w, sizeof w);
    }
  }
  if constexpr (kVector3) {
    for (std::uint64_t x = 0; x < destinationSize.width; ++x) {
      firsts[x] = static_cast<std::int32_t>(3 * xs[x].first);
      const auto w = static_cast<std::int16_t>(xs[x].weight), rest = static_cast<std::int16_t>(256 - xs[x].weight);
      const std::int16_t pattern[8] = {rest, w, rest, w, rest, w, 0, 0};
      std::memcpy(weights3 + 8 * x, pattern, sizeof pattern);
    }
  }
  const auto* sourceBytes = reinterpret_cast<const std::uint8_t*>(source.data);
  auto* destinationBytes = reinterpret_cast<std::uint8_t*>(destination.data);
  for (std::uint64_t y = 0; y < destinationSize.height; ++y) {
    const Tap ty = ys[y];
    const T* upper = reinterpret_cast<const T*>(sourceBytes + ty.first * source.stride);
    const T* lower = reinterpret_cast<const T*>(sourceBytes + ty.second * source.stride);
    T* out = reinterpret_cast<T*>(destinationBytes + y * destination.stride);
    const std::uint32_t wy = ty.weight;
    std::uint64_t done = 0;
    RowsAhead ahead;
    if (y + 1 < destinationSize.height) {
      ahead.upper = sourceBytes + ys[y + 1].first * source.stride;
      ahead.lower = sourceBytes + ys[y + 1].second * source.stride;
    }
    if constexpr (kVector)
      done = ZoomRowFast(upper, lower, wy, firsts, weights, out, destinationSize.width, vertical, sourceSize.width,
                         paired ? &pairs : nullptr, ahead);
    if constexpr (kVector3)
      done = ZoomRow3Fast(upper, lower, wy, firsts, weights3, out, destinationSize.width, vertical3,
                          3 * sourceSize.width, ahead);
    for (std::uint64_t x = done; x < destinationSize.width; ++x) {
      const Tap tx = xs[x];
      const std::uint32_t wx = tx.weight;
      const T* a = upper + tx.first * C;
      const T* b = upper + tx.second * C;
      const T* c = lower + tx.first * C;
      const T* d = lower + tx.second * C;
      for (int k = 0; k < C; ++k) {
        const std::uint64_t top = std::uint64_t{a[k]} * (256 - wx) + std::uint64_t{b[k]} * wx;
        const std::uint64_t bottom = std::uint64_t{c[k]} * (256 - wx) + std::uint64_t{d[k]} * wx;
        out[x * C + k] = static_cast<T>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
  return true;
}

}  // namespace

bool zoom(tDataDes<const std::uint8_t> s, count_d_t ss, tDataDes<std::uint8_t> d, count_d_t ds, double sx, double sy,
          double hx, double hy, EInterpolation i, CRegister& r) {
  return Zoom<std::uint8_t, 1>("zoom_8u", s, ss, d, ds, sx, sy, hx, hy, i, r);
}
bool zoom(tDataDes<const std::uint16_t> s, count_d_t ss, tDataDes<std::uint16_t> d, count_d_t ds, double sx,
          double sy, double hx, double hy, EInterpolation i, CRegister& r) {
  return Zoom<std::uint16_t, 1>("zoom_16u", s, ss, d, ds, sx, sy, hx, hy, i, r);
}
bool zoom_3(tDataDes<const std::uint8_t> s, count_d_t ss, tDataDes<std::uint8_t> d, count_d_t ds, double sx,
            double sy, double hx, double hy, EInterpolation i, CRegister& r) {
  return Zoom<std::uint8_t, 3>("zoom_3_8u", s, ss, d, ds, sx, sy, hx, hy, i, r);
}
bool zoom_3(tDataDes<const std::uint16_t> s, count_d_t ss, tDataDes<std::uint16_t> d, count_d_t ds, double sx,
            double sy, double hx, double hy, EInterpolation i, CRegister& r) {
  return Zoom<std::uint16_t, 3>("zoom_3_16u", s, ss, d, ds, sx, sy, hx, hy, i, r);
}

}  // namespace tensa

extern "C" IppStatus ippiFilterBox_16u_C1R(const Ipp16u* pSrc, int srcStep, Ipp16u* pDst, int dstStep,
                                          IppiSize roi, IppiSize mask, IppiPoint anchor) {
  tensa::NoteCall("ippiFilterBox_16u_C1R");
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0 || mask.width <= 0 || mask.height <= 0) return ippStsSizeErr;
  if (srcStep <= 0 || dstStep <= 0) return ippStsStepErr;
  const auto* base = reinterpret_cast<const std::uint8_t*>(pSrc);
  const auto row = [&](int y) {
    return reinterpret_cast<const Ipp16u*>(base + static_cast<std::ptrdiff_t>(y - anchor.y) * srcStep) - anchor.x;
  };
  const int span = roi.width + mask.width - 1;
  // Running column sums down the rows; each output a sliding sum along them.
  std::vector<std::int64_t> columns(span, 0);
  for (int j = 0; j < mask.height - 1; ++j) {
    const Ipp16u* in = row(j);
    for (int x = 0; x < span; ++x) columns[x] += in[x];
  }
  const std::int64_t area = std::int64_t{mask.width} * mask.height;
  for (int y = 0; y < roi.height; ++y) {
    const Ipp16u* entering = row(y + mask.height - 1);
    for (int x = 0; x < span; ++x) columns[x] += entering[x];
    std::int64_t sum = 0;
    for (int x = 0; x < mask.width - 1; ++x) sum += columns[x];
    auto* out = reinterpret_cast<Ipp16u*>(reinterpret_cast<std::uint8_t*>(pDst) + static_cast<std::ptrdiff_t>(y) * dstStep);
    for (int x = 0; x < roi.width; ++x) {
      sum += columns[x + mask.width - 1];
      out[x] = static_cast<Ipp16u>(sum / area);
      sum -= columns[x];
    }
    const Ipp16u* leaving = row(y);
    for (int x = 0; x < span; ++x) columns[x] -= leaving[x];
  }
  return ippStsNoErr;
}
