#pragma once
// Turns a Frame into a JPEG file in memory. Each encoder worker owns one encoder.

#include <cstddef>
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

// Pixel layouts the TurboJPEG encoder reads as they are: blue, green, red and a
// pad byte; blue, green, red; one grey byte.
enum class PixelLayout { Bgrx, Bgr, Grey };

std::size_t bytesPerPixel(PixelLayout layout);

// libjpeg-turbo through its TurboJPEG API: reads the frame's layout directly,
// shrinks (nearest neighbour, as StbJpegEncoder) into a scratch buffer kept for
// the next frame, 4:2:0 chroma up to quality 90 and 4:4:4 above, as stb does.
// Holds one compressor handle: one encoder per worker, no sharing.
class TurboJpegEncoder final : public IJpegEncoder {
 public:
  TurboJpegEncoder();
  TurboJpegEncoder(const TurboJpegEncoder&) = delete;
  TurboJpegEncoder& operator=(const TurboJpegEncoder&) = delete;
  ~TurboJpegEncoder() override;

  bool ready() const { return handle_ != nullptr; }

  bool encode(const Frame& frame, std::int32_t quality, std::int32_t maxDim, std::vector<std::uint8_t>* out) override;
  // Rows of width x bytesPerPixel(layout) bytes, no padding; pixels holds `bytes` bytes.
  bool encodePixels(const std::uint8_t* pixels, std::size_t bytes, std::int32_t width, std::int32_t height,
                    PixelLayout layout, std::int32_t quality, std::int32_t maxDim, std::vector<std::uint8_t>* out);

 private:
  void* handle_ = nullptr;  // tjhandle
  std::unique_ptr<std::uint8_t[]> scaled_;
  std::size_t scaledCapacity_ = 0;
  std::unique_ptr<std::uint8_t[]> jpeg_;
  std::size_t jpegCapacity_ = 0;
};

using JpegEncoderFactory = std::function<std::unique_ptr<IJpegEncoder>()>;

std::unique_ptr<IJpegEncoder> makeStbJpegEncoder();
// The encoder the bridge runs with; null when libjpeg-turbo cannot make a compressor.
std::unique_ptr<IJpegEncoder> makeTurboJpegEncoder();

struct ImageSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size a width x height picture is encoded at under maxDim (<= 0: unchanged).
ImageSize scaledToMaxDim(std::int32_t width, std::int32_t height, std::int32_t maxDim);

// Nearest-neighbour shrink of a width x height picture of pixelBytes-byte pixels
// to scaledToMaxDim(width, height, maxDim): output pixel (x, y) is source pixel
// (trunc(x / s), trunc(y / s)), s = maxDim / max(width, height). Rows can be
// made one at a time, so a caller can shrink straight into its own storage.
// 4-byte pixels are moved eight at a time with AVX2 where the processor has it
// (QZBRIDGE_SIMD=plain keeps the plain loops), every result byte for byte the same.
class NearestShrink {
 public:
  NearestShrink(std::int32_t width, std::int32_t height, std::size_t pixelBytes, std::int32_t maxDim);
  ImageSize size() const { return size_; }
  std::size_t rowBytes() const { return static_cast<std::size_t>(size_.width) * pixelBytes_; }
  // Writes every byte of output row y (rowBytes() bytes) from the source picture.
  void row(const std::uint8_t* src, std::int32_t y, std::uint8_t* dst) const;

  // Up to eight output pixels whose sources lie within 16 pixels from `first`.
  struct Block {
    std::uint32_t first;  // source column of the block's first output pixel
    std::uint32_t count;  // output pixels the block makes
  };

 private:
  std::size_t sourceRow(std::int32_t y) const;
  // Output pixels from x on; next (or null) is the following row's source line.
  void rowPlain(const std::uint8_t* line, const std::uint8_t* next, std::uint8_t* dst, std::size_t x) const;

  std::int32_t height_;
  std::size_t pixelBytes_;
  std::size_t srcRowBytes_;
  ImageSize size_;
  double scale_;
  std::vector<std::size_t> srcOffset_;  // of each output column within a source row
  std::size_t wideCopies_ = 0;  // leading 3-byte pixels that may be moved as 4 bytes
  std::vector<Block> blocks_;  // the vector path's blocks; empty: plain loops only
  std::vector<std::int32_t> lanes_;  // per block, eight source pixels relative to `first`
  std::size_t blockPixels_ = 0;  // output pixels the blocks make; the rest go the plain way
};

// The whole picture into dst, which holds the scaled width x height x pixelBytes bytes.
void shrinkNearest(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::size_t pixelBytes,
                   std::int32_t maxDim, std::uint8_t* dst);

}  // namespace qzbridge
