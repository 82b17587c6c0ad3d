#pragma once
// Turns a Frame into a JPEG file in memory. Each encoder worker owns one encoder.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qzbridge/camera.h"

namespace qzbridge {

class IJpegEncoder {
 public:
  virtual ~IJpegEncoder() = default;
  // On success *out holds the whole JPEG file; on failure *out is left as it was.
  virtual bool encode(const Frame& frame, std::int32_t quality, std::int32_t maxDim, std::vector<std::uint8_t>* out) = 0;
};

// RGB conversion, nearest-neighbour downscale to maxDim, stb_image_write. Holds no state.
// Refuses a frame whose pixel buffer is shorter than width x height x bytes per pixel.
class StbJpegEncoder final : public IJpegEncoder {
 public:
  bool encode(const Frame& frame, std::int32_t quality, std::int32_t maxDim, std::vector<std::uint8_t>* out) override;
};

using JpegEncoderFactory = std::function<std::unique_ptr<IJpegEncoder>()>;

std::unique_ptr<IJpegEncoder> makeStbJpegEncoder();

struct ImageSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size a width x height picture is encoded at under maxDim (<= 0: unchanged).
ImageSize scaledToMaxDim(std::int32_t width, std::int32_t height, std::int32_t maxDim);

}  // namespace qzbridge
