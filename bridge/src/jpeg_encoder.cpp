#include "qzbridge/jpeg_encoder.h"

#include <spdlog/spdlog.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

NearestShrink::NearestShrink(std::int32_t width, std::int32_t height, std::size_t pixelBytes, std::int32_t maxDim)
    : height_(height),
      pixelBytes_(pixelBytes),
      srcRowBytes_(static_cast<std::size_t>(std::max(width, 0)) * pixelBytes),
      size_(scaledToMaxDim(width, height, maxDim)),
      scale_(size_.width != width || size_.height != height ? static_cast<double>(maxDim) / std::max(width, height)
                                                             : 1.0),
      srcOffset_(static_cast<std::size_t>(std::max(size_.width, 0))) {
  for (std::size_t x = 0; x < srcOffset_.size(); ++x) {
    const auto c = std::min(static_cast<std::size_t>(static_cast<double>(x) / scale_),
                            static_cast<std::size_t>(width) - 1);
    srcOffset_[x] = c * pixelBytes;
  }
}

void NearestShrink::row(const std::uint8_t* src, std::int32_t y, std::uint8_t* dst) const {
  const auto r = std::min(static_cast<std::size_t>(static_cast<double>(y) / scale_),
                          static_cast<std::size_t>(height_) - 1);
  const std::uint8_t* line = src + r * srcRowBytes_;
  // Locals: stores through a byte pointer would otherwise make the compiler
  // reload the offset table's bounds for every pixel.
  const std::size_t* offset = srcOffset_.data();
  const std::size_t n = srcOffset_.size();
  const std::size_t pixelBytes = pixelBytes_;
  // Fixed-size copies let the compiler move each pixel as one word.
  switch (pixelBytes) {
    case 4:
      for (std::size_t x = 0; x < n; ++x) std::memcpy(dst + 4 * x, line + offset[x], 4);
      break;
    case 3:
      for (std::size_t x = 0; x < n; ++x) std::memcpy(dst + 3 * x, line + offset[x], 3);
      break;
    case 1:
      for (std::size_t x = 0; x < n; ++x) dst[x] = line[offset[x]];
      break;
    default:
      for (std::size_t x = 0; x < n; ++x) std::memcpy(dst + pixelBytes * x, line + offset[x], pixelBytes);
      break;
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
