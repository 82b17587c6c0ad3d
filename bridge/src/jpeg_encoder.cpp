#include "qzbridge/jpeg_encoder.h"

#include <spdlog/spdlog.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>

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
