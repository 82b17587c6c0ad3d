#include "qzbridge/jpeg_encoder.h"

#include <spdlog/spdlog.h>
#include <stb/stb_image_write.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/processor.h"
#include "qzbridge/logging.h"

namespace qzbridge {
namespace {

void appendChunk(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

ImageSize scaledToMaxDim(std::int32_t width, std::int32_t height, std::int32_t maxDim) {
  if (maxDim < 1 || std::max(width, height) <= maxDim) return {width, height};
  const double s = static_cast<double>(maxDim) / std::max(width, height);
  return {std::max<std::int32_t>(1, static_cast<std::int32_t>(width * s)),
          std::max<std::int32_t>(1, static_cast<std::int32_t>(height * s))};
}

namespace {

// The vector path where the processor has AVX2; QZBRIDGE_SIMD=plain keeps the
// plain loops, so both run on one machine.
bool shrinkVectors() {
  static const bool on = [] {
    const char* cap = std::getenv("QZBRIDGE_SIMD");
    if (cap != nullptr && std::strcmp(cap, "plain") == 0) return false;
    return platform::cpu::features().avx2;
  }();
  return on;
}

constexpr std::size_t kLine = 64;

// The rows of a large frame come from memory one after another, and the
// processor's own prefetch starts over at each: the next row's lines are asked
// for while this row is made, a little ahead of the column being read.
// Offsets within the row: ahead is the first not yet asked for.
inline void prefetchUntil(const std::uint8_t* row, std::size_t& ahead, std::size_t until) {
  for (; ahead < until; ahead += kLine) __builtin_prefetch(row + ahead);
}

// Each block loads the 16 source pixels from its first column, picks its pixels
// from either half, and stores eight; the pixels past its count are garbage that
// the next block (or the plain tail) writes over. Returns the pixels made.
__attribute__((target("avx2"))) std::size_t wordBlocksAvx2(const std::uint8_t* line, const std::uint8_t* next,
                                                           std::size_t rowBytes, std::uint8_t* dst,
                                                           const NearestShrink::Block* blocks, std::size_t count,
                                                           const std::int32_t* lanes) {
  const __m256i seven = _mm256_set1_epi32(7);
  std::size_t ahead = 4 * std::size_t{blocks[0].first};
  std::size_t x = 0;
  for (std::size_t b = 0; b < count; ++b) {
    const std::uint8_t* from = line + 4 * std::size_t{blocks[b].first};
    if (next != nullptr) prefetchUntil(next, ahead, std::min(rowBytes, 4 * std::size_t{blocks[b].first} + 2 * kLine));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8 * b));
    const __m256i fromLo = _mm256_permutevar8x32_epi32(lo, lane);
    const __m256i fromHi = _mm256_permutevar8x32_epi32(hi, lane);
    const __m256i pixels = _mm256_blendv_epi8(fromLo, fromHi, _mm256_cmpgt_epi32(lane, seven));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), pixels);
    x += blocks[b].count;
  }
  return x;
}

}  // namespace

NearestShrink::NearestShrink(std::int32_t width, std::int32_t height, std::size_t pixelBytes, std::int32_t maxDim)
    : height_(height),
      pixelBytes_(pixelBytes),
      srcRowBytes_(static_cast<std::size_t>(std::max(width, 0)) * pixelBytes),
      size_(scaledToMaxDim(width, height, maxDim)),
      scale_(size_.width != width || size_.height != height ? static_cast<double>(maxDim) / std::max(width, height)
                                                             : 1.0),
      srcOffset_(static_cast<std::size_t>(std::max(size_.width, 0))) {
  const std::size_t n = srcOffset_.size();
  for (std::size_t x = 0; x < n; ++x) {
    const auto c = std::min(static_cast<std::size_t>(static_cast<double>(x) / scale_),
                            static_cast<std::size_t>(width) - 1);
    srcOffset_[x] = c * pixelBytes;
  }
  // A 3-byte pixel moved as 4 bytes reads one byte past itself, still inside
  // its row, and its fourth byte is written over by the next pixel.
  if (pixelBytes == 3)
    while (wideCopies_ + 1 < n && srcOffset_[wideCopies_] + 4 <= srcRowBytes_) ++wideCopies_;
  if (pixelBytes != 4 || !shrinkVectors()) return;
  const std::size_t w = static_cast<std::size_t>(width);
  std::size_t x = 0;
  // A block stores eight pixels and loads sixteen: both stay inside their rows.
  while (x + 8 <= n && srcOffset_[x] / 4 + 16 <= w) {
    const std::size_t first = srcOffset_[x] / 4;
    std::uint32_t count = 0;
    std::int32_t lane[8] = {};
    while (count < 8 && srcOffset_[x + count] / 4 - first < 16) {
      lane[count] = static_cast<std::int32_t>(srcOffset_[x + count] / 4 - first);
      ++count;
    }
    blocks_.push_back({static_cast<std::uint32_t>(first), count});
    lanes_.insert(lanes_.end(), lane, lane + 8);
    x += count;
  }
  blockPixels_ = x;
  // Shrinks by much more than two make few pixels per block: the plain loop is as quick.
  if (blockPixels_ < 4 * blocks_.size()) {
    blocks_.clear();
    lanes_.clear();
    blockPixels_ = 0;
  }
}

std::size_t NearestShrink::sourceRow(std::int32_t y) const {
  return std::min(static_cast<std::size_t>(static_cast<double>(y) / scale_), static_cast<std::size_t>(height_) - 1);
}

void NearestShrink::row(const std::uint8_t* src, std::int32_t y, std::uint8_t* dst) const {
  if (srcOffset_.empty()) return;
  const std::uint8_t* line = src + sourceRow(y) * srcRowBytes_;
  const std::uint8_t* next = y + 1 < size_.height ? src + sourceRow(y + 1) * srcRowBytes_ : nullptr;
  std::size_t x = 0;
  if (!blocks_.empty())
    x = wordBlocksAvx2(line, next, srcRowBytes_, dst, blocks_.data(), blocks_.size(), lanes_.data());
  rowPlain(line, next, dst, x);
}

void NearestShrink::rowPlain(const std::uint8_t* line, const std::uint8_t* next, std::uint8_t* dst,
                             std::size_t x) const {
  // Locals: stores through a byte pointer would otherwise make the compiler
  // reload the offset table's bounds for every pixel.
  const std::size_t* offset = srcOffset_.data();
  const std::size_t n = srcOffset_.size();
  const std::size_t pixelBytes = pixelBytes_;
  const std::size_t wide = wideCopies_;
  std::size_t ahead = x < n ? offset[x] : 0;
  while (x < n) {
    const std::size_t end = std::min(n, x + 16);
    if (next != nullptr) prefetchUntil(next, ahead, std::min(srcRowBytes_, offset[end - 1] + 2 * kLine));
    // Fixed-size copies let the compiler move each pixel as one word.
    switch (pixelBytes) {
      case 4:
        for (; x < end; ++x) std::memcpy(dst + 4 * x, line + offset[x], 4);
        break;
      case 3:
        for (const std::size_t until = std::min(end, wide); x < until; ++x)
          std::memcpy(dst + 3 * x, line + offset[x], 4);
        for (; x < end; ++x) std::memcpy(dst + 3 * x, line + offset[x], 3);
        break;
      case 1:
        for (; x < end; ++x) dst[x] = line[offset[x]];
        break;
      default:
        for (; x < end; ++x) std::memcpy(dst + pixelBytes * x, line + offset[x], pixelBytes);
        break;
    }
  }
}

void shrinkNearest(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::size_t pixelBytes,
                   std::int32_t maxDim, std::uint8_t* dst) {
  const NearestShrink shrink(width, height, pixelBytes, maxDim);
  for (std::int32_t y = 0; y < shrink.size().height; ++y) shrink.row(src, y, dst + static_cast<std::size_t>(y) * shrink.rowBytes());
}

bool StbJpegEncoder::encode(const Frame& frame, std::int32_t quality, std::int32_t maxDim,
                            std::vector<std::uint8_t>* out) {
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.empty() || out == nullptr) return false;
  const std::size_t bpp = frame.packed24 ? 3 : 4;
  const std::size_t w = static_cast<std::size_t>(frame.width);
  const std::size_t h = static_cast<std::size_t>(frame.height);
  // A short buffer is refused rather than read past (the SDK backend may deliver one).
  if (w > frame.pixels.size() / h / bpp) {
    getLogger("jpeg")->warn("frame buffer too small: {} bytes for {}x{}x{}", frame.pixels.size(), w, h, bpp);
    return false;
  }
  quality = std::clamp(quality, 1, 100);

  // RGB conversion and nearest-neighbour downscale in one pass: output pixel
  // (x, y) takes the source pixel (trunc(x / s), trunc(y / s)).
  const ImageSize size = scaledToMaxDim(frame.width, frame.height, maxDim);
  const bool scaled = size.width != frame.width || size.height != frame.height;
  const double s = scaled ? static_cast<double>(maxDim) / std::max(frame.width, frame.height) : 1.0;
  const std::size_t ow = static_cast<std::size_t>(size.width);
  const std::size_t oh = static_cast<std::size_t>(size.height);

  std::vector<std::size_t> srcCol(ow);
  for (std::size_t x = 0; x < ow; ++x) {
    const std::size_t c = scaled ? static_cast<std::size_t>(x / s) : x;
    srcCol[x] = std::min(c, w - 1) * bpp;
  }
  std::vector<std::uint8_t> rgb(ow * oh * 3);
  std::uint8_t* dst = rgb.data();
  for (std::size_t y = 0; y < oh; ++y) {
    const std::size_t r = std::min(scaled ? static_cast<std::size_t>(y / s) : y, h - 1);
    const std::uint8_t* row = frame.pixels.data() + r * w * bpp;
    for (std::size_t x = 0; x < ow; ++x) {
      const std::uint8_t* p = row + srcCol[x];
      dst[0] = p[2];
      dst[1] = p[1];
      dst[2] = p[0];
      dst += 3;
    }
  }

  std::vector<std::uint8_t> jpeg;
  if (const std::size_t reserve = ow * oh / 4; reserve > 0) jpeg.reserve(reserve);
  if (stbi_write_jpg_to_func(appendChunk, &jpeg, size.width, size.height, 3, rgb.data(), quality) == 0) {
    getLogger("jpeg")->error("stbi_write_jpg_to_func failed for {}x{}", size.width, size.height);
    return false;
  }
  *out = std::move(jpeg);
  return true;
}

std::unique_ptr<IJpegEncoder> makeStbJpegEncoder() { return std::make_unique<StbJpegEncoder>(); }

}  // namespace qzbridge
