// The bridge's JPEG encoder: libjpeg-turbo through its TurboJPEG API.
#include <spdlog/spdlog.h>
#include <turbojpeg.h>

#include <algorithm>

#include "qzbridge/jpeg_encoder.h"
#include "qzbridge/logging.h"

namespace qzbridge {
namespace {

int turboPixelFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Bgr: return TJPF_BGR;
    case PixelLayout::Grey: return TJPF_GRAY;
    case PixelLayout::Bgrx: break;
  }
  return TJPF_BGRX;
}

// Grows a scratch buffer without clearing it: every byte used is written first.
std::uint8_t* reserveScratch(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& capacity, std::size_t bytes) {
  if (capacity < bytes) {
    buffer.reset();
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    capacity = bytes;
  }
  return buffer.get();
}

// The quantisation scale (percent of the standard tables) of a quality.
int tableScale(int quality) { return quality < 50 ? 5000 / quality : 200 - 2 * quality; }

// libjpeg-turbo's integer colour conversion and DCT land a few hundredths of a
// dB below stb's float coder with the same tables. Tables at least 3 % finer
// keep pictures as faithful as stb made them at the same setting (short of 100,
// whose tables are already all ones).
int finerTablesQuality(int quality) {
  const int wanted = tableScale(quality) * 97 / 100;
  int q = quality;
  while (q < 100 && tableScale(q) > wanted) ++q;
  return q;
}

}  // namespace

std::size_t bytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Bgr: return 3;
    case PixelLayout::Grey: return 1;
    case PixelLayout::Bgrx: break;
  }
  return 4;
}

TurboJpegEncoder::TurboJpegEncoder() : handle_(tjInitCompress()) {
  if (handle_ == nullptr) getLogger("jpeg")->error("tjInitCompress failed: {}", tjGetErrorStr2(nullptr));
}

TurboJpegEncoder::~TurboJpegEncoder() {
  if (handle_ != nullptr) tjDestroy(handle_);
}

bool TurboJpegEncoder::encode(const Frame& frame, std::int32_t quality, std::int32_t maxDim,
                              std::vector<std::uint8_t>* out) {
  return encodePixels(frame.pixels.data(), frame.pixels.size(), frame.width, frame.height,
                      frame.packed24 ? PixelLayout::Bgr : PixelLayout::Bgrx, quality, maxDim, out);
}

bool TurboJpegEncoder::encodePixels(const std::uint8_t* pixels, std::size_t bytes, std::int32_t width,
                                    std::int32_t height, PixelLayout layout, std::int32_t quality,
                                    std::int32_t maxDim, std::vector<std::uint8_t>* out) {
  if (width <= 0 || height <= 0 || pixels == nullptr || bytes == 0 || out == nullptr || handle_ == nullptr)
    return false;
  const std::size_t bpp = bytesPerPixel(layout);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  if (w > bytes / h / bpp) {
    getLogger("jpeg")->warn("frame buffer too small: {} bytes for {}x{}x{}", bytes, w, h, bpp);
    return false;
  }
  quality = std::clamp(quality, 1, 100);
  // As stb_image_write: chroma halved both ways up to quality 90, full above.
  const int subsampling = layout == PixelLayout::Grey ? TJSAMP_GRAY : quality <= 90 ? TJSAMP_420 : TJSAMP_444;
  const int tables = finerTablesQuality(quality);

  const ImageSize size = scaledToMaxDim(width, height, maxDim);
  const std::uint8_t* source = pixels;
  if (size.width != width || size.height != height) {
    std::uint8_t* scaled = reserveScratch(scaled_, scaledCapacity_,
                                          static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * bpp);
    shrinkNearest(pixels, width, height, bpp, maxDim, scaled);
    source = scaled;
  }

  // The worst-case size up front: the coder never reallocates, and only the
  // bytes it writes are ever touched.
  const unsigned long bound = tjBufSize(size.width, size.height, subsampling);
  if (bound == static_cast<unsigned long>(-1)) return false;
  unsigned char* jpeg = reserveScratch(jpeg_, jpegCapacity_, bound);
  unsigned long jpegSize = jpegCapacity_;
  if (tjCompress2(handle_, source, size.width, static_cast<int>(static_cast<std::size_t>(size.width) * bpp),
                  size.height, turboPixelFormat(layout), &jpeg, &jpegSize, subsampling, tables,
                  TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT) != 0) {
    getLogger("jpeg")->error("tjCompress2 failed for {}x{}: {}", size.width, size.height, tjGetErrorStr2(handle_));
    return false;
  }
  out->assign(jpeg, jpeg + jpegSize);
  return true;
}

std::unique_ptr<IJpegEncoder> makeTurboJpegEncoder() {
  auto encoder = std::make_unique<TurboJpegEncoder>();
  // Without a compressor the worker gives up at once instead of failing every frame.
  if (!encoder->ready()) return nullptr;
  return encoder;
}

}  // namespace qzbridge
