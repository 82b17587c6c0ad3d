#include "tensa/tensa.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "tensa_kernels.h"

namespace tensa {

namespace {

// The widest kernels the processor has, lowered (never raised) by TENSA_SIMD: "plain"
// for the plain loops alone, "avx2" for the 256-bit kernels, so every path runs here.
enum class Level { Plain, Avx2, Avx512 };

Level ActiveLevel() {
  static const Level level = [] {
    Level top = Level::Plain;
    if (__builtin_cpu_supports("avx2")) top = Level::Avx2;
    if (top == Level::Avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
      top = Level::Avx512;
    const char* cap = std::getenv("TENSA_SIMD");
    if (cap && std::strcmp(cap, "plain") == 0) return Level::Plain;
    if (cap && std::strcmp(cap, "avx2") == 0) return std::min(top, Level::Avx2);
    return top;
  }();
  return level;
}

bool Avx2() { return ActiveLevel() >= Level::Avx2; }

template <typename T>
std::uint64_t ColorToGrayRowFast(const T* in, T* out, std::uint64_t width, const float* weights, bool stream) {
  switch (ActiveLevel()) {
    case Level::Avx512: return avx512::ColorToGrayRow(in, out, width, weights, stream);
    case Level::Avx2: return avx2::ColorToGrayRow(in, out, width, weights);
    case Level::Plain: break;
  }
  return 0;
}

template <typename T>
bool ColorToGray(tDataDes<const T> source, tDataDes<T> destination, const float* weights, count_d_t size) {
  if (!source.data || !destination.data || !weights) return false;
  const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
  constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
  // A frame whose gray samples pass 4 MiB would leave the caches before anyone read it:
  // written past them, the conversion does not first read in what it overwrites.
  const bool stream = size.width * size.height * sizeof(T) >= (std::uint64_t{4} << 20);
  for (std::uint64_t y = 0; y < size.height; ++y) {
    const T* in = reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(source.data) + y * source.stride);
    T* out = reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(destination.data) + y * destination.stride);
    const std::uint64_t done = ColorToGrayRowFast(in, out, size.width, weights, stream);
    in += 3 * done;
    for (std::uint64_t x = done; x < size.width; ++x) {
      const float v = w0 * in[0] + w1 * in[1] + w2 * in[2] + 0.5f;
      out[x] = static_cast<T>(std::clamp(v, 0.0f, top));
      in += 3;
    }
  }
  return true;
}

template <typename T>
bool MulShiftRight(T multiplier, T* data, std::uint32_t shift, std::size_t count) {
  if (!data && count) return false;
  if (shift >= 64) {
    std::fill(data, data + count, T{0});
    return true;
  }
  constexpr std::uint64_t top = std::numeric_limits<T>::max();
  std::size_t i = 0;
  if constexpr (sizeof(T) < 4)
    if (Avx2()) i = avx2::MulShiftRight(multiplier, data, shift, count);
  for (; i < count; ++i) {
    const std::uint64_t v = (std::uint64_t{data[i]} * multiplier) >> shift;
    data[i] = static_cast<T>(std::min(v, top));
  }
  return true;
}

template <typename T>
bool Minimum(T limit, T* data, std::size_t count) {
  if (!data && count) return false;
  std::size_t i = 0;
  if constexpr (sizeof(T) < 4)
    if (Avx2()) i = avx2::Minimum(limit, data, count);
  for (; i < count; ++i) data[i] = std::min(data[i], limit);
  return true;
}

template <typename T>
bool ShiftRight(T* data, std::uint32_t shift, std::size_t count) {
  if (!data && count) return false;
  for (std::size_t i = 0; i < count; ++i) data[i] = shift >= sizeof(T) * 8 ? T{0} : static_cast<T>(data[i] >> shift);
  return true;
}

template <typename T>
IppStatus MeanStdDev(const T* source, int step, IppiSize size, Ipp64f* mean, Ipp64f* deviation) {
  if (!source || !mean || !deviation) return ippStsNullPtrErr;
  if (size.width <= 0 || size.height <= 0) return ippStsSizeErr;
  if (step < size.width * static_cast<int>(sizeof(T))) return ippStsStepErr;
  double sum = 0.0, squares = 0.0;
  for (int y = 0; y < size.height; ++y) {
    const T* row = reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(source) + std::size_t(y) * step);
    for (int x = 0; x < size.width; ++x) {
      sum += row[x];
      squares += double(row[x]) * row[x];
    }
  }
  const double n = double(size.width) * size.height;
  *mean = sum / n;
  *deviation = std::sqrt(std::max(0.0, squares / n - *mean * *mean));
  return ippStsNoErr;
}

template <typename T>
bool Mirror(tDataDes<const T> source, tDataDes<T> destination, int mode, count_d_t count) {
  if (mode != MIRROR_LEFT_RIGHT) return false;
  if (count.width == 0 || count.height == 0) return true;
  const std::uint64_t rowBytes = count.width * sizeof(T);
  if (source.data == nullptr || destination.data == nullptr) return false;
  if (source.stride < 0 || destination.stride < 0 || static_cast<std::uint64_t>(source.stride) < rowBytes ||
      static_cast<std::uint64_t>(destination.stride) < rowBytes)
    return false;
  const auto* from = reinterpret_cast<const std::uint8_t*>(source.data);
  auto* to = reinterpret_cast<std::uint8_t*>(destination.data);
  for (std::uint64_t y = 0; y < count.height; ++y) {
    const T* s = reinterpret_cast<const T*>(from + y * static_cast<std::uint64_t>(source.stride));
    T* d = reinterpret_cast<T*>(to + y * static_cast<std::uint64_t>(destination.stride));
    if (static_cast<const void*>(s) == static_cast<const void*>(d))
      std::reverse(d, d + count.width);  // in place
    else
      std::reverse_copy(s, s + count.width, d);
  }
  return true;
}

}  // namespace

template <typename T>
int ResizeRowFast(const T* upper, const T* lower, const std::int32_t* first, const float* weight, float rowWeight,
                  T* out, int count, int end) {
  int x = 0;
  if (ActiveLevel() == Level::Avx512) x = avx512::ResizeRow(upper, lower, first, weight, rowWeight, out, count, end);
  if (Avx2()) x += avx2::ResizeRow(upper, lower, first + x, weight + x, rowWeight, out + x, count - x);
  return x;
}
template int ResizeRowFast(const std::uint8_t*, const std::uint8_t*, const std::int32_t*, const float*, float,
                           std::uint8_t*, int, int);
template int ResizeRowFast(const std::uint16_t*, const std::uint16_t*, const std::int32_t*, const float*, float,
                           std::uint16_t*, int, int);

std::uint64_t ZoomRowFast(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                          const std::int32_t* first, const std::int32_t* weight, std::uint8_t* out,
                          std::uint64_t count, std::uint16_t* vertical, std::uint64_t sourceWidth,
                          const ZoomPairs* pairs, RowsAhead ahead) {
  if (ActiveLevel() == Level::Avx512)
    return avx512::ZoomRow(upper, lower, rowWeight, first, weight, out, count, vertical, sourceWidth);
  if (!Avx2()) return 0;
  if (pairs)
    return avx2::ZoomRowPairs(upper, lower, rowWeight, *pairs, out, count, reinterpret_cast<std::int16_t*>(vertical),
                              sourceWidth, ahead);
  return avx2::ZoomRow(upper, lower, rowWeight, first, weight, out, count, vertical, sourceWidth);
}

std::uint64_t ZoomRow3Fast(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t rowWeight,
                           const std::int32_t* first3, const std::int16_t* weights, std::uint8_t* out,
                           std::uint64_t count, std::int16_t* vertical, std::uint64_t samples, RowsAhead ahead) {
  return Avx2() ? avx2::ZoomRow3(upper, lower, rowWeight, first3, weights, out, count, vertical, samples, ahead) : 0;
}

std::size_t LutFast(const std::uint16_t* source, const std::uint16_t* table, std::uint16_t* destination,
                    std::size_t count) {
  return ActiveLevel() == Level::Avx512 ? avx512::Lut(source, table, destination, count) : 0;
}

bool color2gray(tDataDes<const std::uint8_t> s, tDataDes<std::uint8_t> d, const float* w, count_d_t n) {
  return ColorToGray(s, d, w, n);
}
bool color2gray(tDataDes<const std::uint16_t> s, tDataDes<std::uint16_t> d, const float* w, count_d_t n) {
  return ColorToGray(s, d, w, n);
}

bool mirror(tDataDes<const std::uint8_t> s, tDataDes<std::uint8_t> d, int mode, count_d_t n) {
  return Mirror(s, d, mode, n);
}
bool mirror(tDataDes<const std::uint16_t> s, tDataDes<std::uint16_t> d, int mode, count_d_t n) {
  return Mirror(s, d, mode, n);
}

bool mul_sr(std::uint8_t m, std::uint8_t* d, std::uint32_t s, std::size_t n) { return MulShiftRight(m, d, s, n); }
bool mul_sr(std::uint16_t m, std::uint16_t* d, std::uint32_t s, std::size_t n) { return MulShiftRight(m, d, s, n); }
bool mul_sr(std::uint32_t m, std::uint32_t* d, std::uint32_t s, std::size_t n) { return MulShiftRight(m, d, s, n); }

bool min(std::uint8_t l, std::uint8_t* d, std::size_t n) { return Minimum(l, d, n); }
bool min(std::uint16_t l, std::uint16_t* d, std::size_t n) { return Minimum(l, d, n); }
bool min(std::uint32_t l, std::uint32_t* d, std::size_t n) { return Minimum(l, d, n); }

bool copy(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  if ((!s || !d) && n) return false;
  if (n) std::memmove(d, s, n);
  return true;
}
bool copy(const std::uint16_t* s, std::uint16_t* d, std::size_t n) {
  if ((!s || !d) && n) return false;
  if (n) std::memmove(d, s, n * 2);
  return true;
}
bool scale(const std::uint8_t* s, std::uint16_t* d, std::size_t n, std::uint32_t shift) {
  if ((!s || !d) && n) return false;
  if (shift >= 16) shift = 16;
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint16_t>(std::uint32_t{s[i]} << shift);
  return true;
}
bool sr(std::uint16_t* d, std::uint32_t s, std::size_t n) { return ShiftRight(d, s, n); }
bool sr(std::uint32_t* d, std::uint32_t s, std::size_t n) { return ShiftRight(d, s, n); }

CRegister::CRegister(std::size_t sizeClass, std::size_t segmentCount) : segmentCount_(segmentCount) {
  if (sizeClass > 30) throw std::invalid_argument("tensa::CRegister: size class above 30");
  segmentSize_ = std::size_t{1} << std::max<std::size_t>(sizeClass, 6);
  const std::size_t bytes = segmentSize_ * std::max<std::size_t>(segmentCount_, 1);
  block_ = static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
  if (!block_) throw std::bad_alloc();
  std::memset(block_, 0, bytes);
}

CRegister::CRegister() : segmentSize_(0), segmentCount_(0) {}

CRegister::~CRegister() { std::free(block_); }

void* CRegister::Reserve(std::size_t bytes) {
  if (bytes <= segmentSize_ * segmentCount_ && block_) return block_;
  const std::size_t rounded = (std::max<std::size_t>(bytes, 64) + 63) & ~std::size_t{63};
  auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded));
  if (!block) return nullptr;
  std::free(block_);
  block_ = block;
  segmentSize_ = rounded;
  segmentCount_ = 1;
  return block_;
}

std::size_t CRegister::OptimalSegmentSize(std::size_t bytes) {
  std::size_t k = 6;
  while (k < 63 && (std::size_t{1} << k) < bytes) ++k;
  return k;
}

void* CRegister::Segment(std::size_t index) const {
  return index < segmentCount_ ? block_ + index * segmentSize_ : nullptr;
}

}  // namespace tensa

extern "C" IppStatus ippiMean_StdDev_8u_C1R(const Ipp8u* s, int step, IppiSize size, Ipp64f* mean, Ipp64f* dev) {
  return tensa::MeanStdDev(s, step, size, mean, dev);
}

extern "C" IppStatus ippiMean_StdDev_16u_C1R(const Ipp16u* s, int step, IppiSize size, Ipp64f* mean, Ipp64f* dev) {
  return tensa::MeanStdDev(s, step, size, mean, dev);
}
