// The transformer behind the image-transformer handles: the fast raw mirror first, the
// per-format modules otherwise, and the Bayer format renamed after every transform.
#include "processing/image_transformer.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "capi/modules.h"
#include "core/pixel_format.h"
#include "core/status.h"
#include "processing/image_layout.h"
#include "processing/transform_modules.h"

namespace img::processing {
namespace {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeProcessingException;

// Patterns GR, RG, GB, BG (indices 0 to 3) by depth 8, 10, 12, 10p, 12p.
constexpr std::array<std::array<PixelFormatId, 4>, 5> kBayerFamilies = {{
    {pf::BayerGR8, pf::BayerRG8, pf::BayerGB8, pf::BayerBG8},
    {pf::BayerGR10, pf::BayerRG10, pf::BayerGB10, pf::BayerBG10},
    {pf::BayerGR12, pf::BayerRG12, pf::BayerGB12, pf::BayerBG12},
    {pf::BayerGR10p, pf::BayerRG10p, pf::BayerGB10p, pf::BayerBG10p},
    {pf::BayerGR12p, pf::BayerRG12p, pf::BayerGB12p, pf::BayerBG12p},
}};

using PatternMap = std::array<int, 4>;
constexpr PatternMap kSame = {0, 1, 2, 3};
constexpr PatternMap kSwapInRows = {1, 0, 3, 2};  // left-right, even width
constexpr PatternMap kSwapRows = {3, 2, 1, 0};    // up-down, even height

// The family member whose pattern the map gives, of the same depth; others unchanged.
PixelFormatId Rename(PixelFormatId format, const PatternMap& map) {
  for (const auto& family : kBayerFamilies)
    for (int p = 0; p < 4; ++p)
      if (family[p] == format) return family[map[p]];
  return format;
}

bool Even(uint64_t v) { return v % 2 == 0; }

}  // namespace

PixelFormatId MirroredPixelFormatX(const IfcImage& image) {
  return Rename(image.PixelFormat(), Even(image.Width()) ? kSwapInRows : kSame);
}

PixelFormatId MirroredPixelFormatY(PixelFormatId format, const Size& size) {
  return Rename(format, Even(size.height) ? kSwapRows : kSame);
}

PixelFormatId RotatedPixelFormat(const IfcImage& image, uint16_t angle) {
  const bool evenW = Even(image.Width()), evenH = Even(image.Height());
  const PixelFormatId f = image.PixelFormat();
  switch (angle) {
    case 90: return Rename(f, evenW ? PatternMap{1, 2, 3, 0} : PatternMap{2, 1, 0, 3});
    case 180:
      return Rename(Rename(f, evenW ? kSwapInRows : kSame), evenH ? kSwapRows : kSame);
    case 270: return Rename(f, evenH ? PatternMap{3, 0, 1, 2} : PatternMap{2, 1, 0, 3});
    default: return 0;
  }
}

std::shared_ptr<IfcImage> RetypeImage(PixelFormatId oldFormat, PixelFormatId newFormat,
                                      std::shared_ptr<IfcImage> image) {
  if (oldFormat == newFormat) return image;
  return image->Buffer()->ChangePixelFormat(newFormat)->CreateImage();
}

std::shared_ptr<buffer::IfcImageBuffer> RetypeImageBuffer(PixelFormatId oldFormat,
                                                          PixelFormatId newFormat, IfcImage& image) {
  if (oldFormat == newFormat) return nullptr;
  return image.Buffer()->ChangePixelFormat(newFormat);
}

// ---------------------------------------------------------------- fast mirror

namespace {

int FastUnit(PixelFormatId f) {
  switch (f) {
    case pf::Mono8: case pf::BayerGR8: case pf::BayerRG8: case pf::BayerGB8: case pf::BayerBG8:
      return 1;
    case pf::RGB8: case pf::BGR8: return 3;
    case pf::RGBa8: case pf::BGRa8: case pf::RGB10p32: return 4;
    default: return 0;
  }
}

// The unit when the fast path takes the image, else 0.
int FastUnitOf(const IfcImage& image) {
  if (!Even(image.Width()) || !Even(image.Height()) || !CoversItsBuffer(image) ||
      !image.Buffer()->Data())
    return 0;
  return FastUnit(image.PixelFormat());
}

template <int B>
void MirrorCopy(const uint8_t* s, uint8_t* d, uint64_t w, uint64_t h, bool flipX, bool flipY) {
  const uint64_t line = w * B;
  if (flipX && flipY) {
    const uint64_t n = w * h;
    for (uint64_t k = 0; k < n; ++k) std::memcpy(d + (n - 1 - k) * B, s + k * B, B);
  } else if (flipX) {
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) std::memcpy(d + y * line + (w - 1 - x) * B, s + y * line + x * B, B);
  } else {
    for (uint64_t y = 0; y < h; ++y) std::memcpy(d + (h - 1 - y) * line, s + y * line, line);
  }
}

template <int B>
void Exchange(uint8_t* a, uint8_t* b) {
  uint8_t t[B];
  std::memcpy(t, a, B);
  std::memcpy(a, b, B);
  std::memcpy(b, t, B);
}

template <int B>
void MirrorInPlaceOf(uint8_t* p, uint64_t w, uint64_t h, bool flipX, bool flipY) {
  const uint64_t line = w * B;
  if (flipX && flipY) {
    const uint64_t n = w * h;
    for (uint64_t k = 0; k < n / 2; ++k) Exchange<B>(p + k * B, p + (n - 1 - k) * B);
  } else if (flipX) {
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w / 2; ++x) Exchange<B>(p + y * line + x * B, p + y * line + (w - 1 - x) * B);
  } else {
    std::vector<uint8_t> row(line);
    for (uint64_t y = 0; y < h / 2; ++y) {
      uint8_t* a = p + y * line;
      uint8_t* b = p + (h - 1 - y) * line;
      std::memcpy(row.data(), a, line);
      std::memcpy(a, b, line);
      std::memcpy(b, row.data(), line);
    }
  }
}

}  // namespace

bool MirrorOptimized::Mirror(const IfcImage& input, IfcImage& output, bool flipX, bool flipY) const {
  if (input.PixelFormat() != output.PixelFormat() || input.Width() != output.Width() ||
      input.Height() != output.Height())
    return false;
  const int unit = FastUnitOf(input);
  if (!unit || !FastUnitOf(output) || !(flipX || flipY)) return false;
  const uint8_t* s = input.Buffer()->Data();
  uint8_t* d = output.Buffer()->Data();
  const uint64_t w = input.Width(), h = input.Height();
  switch (unit) {
    case 1: MirrorCopy<1>(s, d, w, h, flipX, flipY); break;
    case 3: MirrorCopy<3>(s, d, w, h, flipX, flipY); break;
    default: MirrorCopy<4>(s, d, w, h, flipX, flipY); break;
  }
  return true;
}

bool MirrorOptimized::MirrorInPlace(IfcImage& image, bool flipX, bool flipY) const {
  const int unit = FastUnitOf(image);
  if (!unit || !(flipX || flipY)) return false;
  uint8_t* p = image.Buffer()->Data();
  const uint64_t w = image.Width(), h = image.Height();
  switch (unit) {
    case 1: MirrorInPlaceOf<1>(p, w, h, flipX, flipY); break;
    case 3: MirrorInPlaceOf<3>(p, w, h, flipX, flipY); break;
    default: MirrorInPlaceOf<4>(p, w, h, flipX, flipY); break;
  }
  return true;
}

// ---------------------------------------------------------------- transformer

namespace {

class ImageTransformerModule final : public ImageTransformer {
 public:
  explicit ImageTransformerModule(std::shared_ptr<buffer::IfcBufferFactory> factory)
      : bufferFactory(std::move(factory)) {}

  std::shared_ptr<IfcImage> mirrorImage(IfcImage& input, int32_t mode) override {
    std::lock_guard lock(mutex);
    std::shared_ptr<IfcImage> out = NewImage(input.PixelFormat(), input.Width(), input.Height());
    const PixelFormatId from = input.PixelFormat();
    PixelFormatId to = from;
    switch (mode) {
      case 1:
        to = MirroredPixelFormatX(input);
        if (!mirrorOptimized.Mirror(input, *out, true, false)) mirrorX.Process(input, *out);
        break;
      case 2:
        to = MirroredPixelFormatY(from, {input.Width(), input.Height()});
        if (!mirrorOptimized.Mirror(input, *out, false, true)) mirrorY.Process(input, *out);
        break;
      case 3:
        to = MirroredPixelFormatY(MirroredPixelFormatX(input), {input.Width(), input.Height()});
        if (!mirrorOptimized.Mirror(input, *out, true, true)) {
          mirrorX.Process(input, *out);
          mirrorYInPlace.Process(*out);
        }
        break;
      default:
        throw MakeProcessingException(
            ImgStatusCode::Error, Location("img::processing::ImageTransformer::mirrorImage()@", __LINE__),
            "img::ImageTransformer: Mirror mode not supported!");
    }
    return RetypeImage(from, to, out);
  }

  std::shared_ptr<buffer::IfcImageBuffer> mirrorImageInPlace(IfcImage& image, int32_t mode) override {
    std::lock_guard lock(mutex);
    const PixelFormatId from = image.PixelFormat();
    const Size size{image.Width(), image.Height()};
    PixelFormatId to = from;
    switch (mode) {
      case 1:
        to = MirroredPixelFormatX(image);
        if (!mirrorOptimized.MirrorInPlace(image, true, false)) mirrorXInPlace.Process(image);
        break;
      case 2:
        to = MirroredPixelFormatY(from, size);
        if (!mirrorOptimized.MirrorInPlace(image, false, true)) mirrorYInPlace.Process(image);
        break;
      case 3:
        to = MirroredPixelFormatY(MirroredPixelFormatX(image), size);
        if (!mirrorOptimized.MirrorInPlace(image, true, true)) {
          mirrorXInPlace.Process(image);
          mirrorYInPlace.Process(image);
        }
        break;
      default:
        throw MakeProcessingException(
            ImgStatusCode::Error,
            Location("img::processing::ImageTransformer::mirrorImageInPlace()@", __LINE__),
            "img::ImageTransformer: Mirror mode not supported!");
    }
    return RetypeImageBuffer(from, to, image);
  }

  std::shared_ptr<IfcImage> rotateImage(IfcImage& input, uint16_t angle) override {
    const PixelFormatId from = input.PixelFormat();
    if (PixelFormatInfo_IsPacked(from))
      throw MakeProcessingException(
          ImgStatusCode::ImageFormatNotSupported,
          Location("img::processing::ImageTransformer::rotateImage()@", __LINE__),
          "Packed image formats not yet implemented: " + PixelFormatInfo_Name(from));
    std::lock_guard lock(mutex);
    const PixelFormatId to = RotatedPixelFormat(input, angle);
    const uint64_t w = input.Width(), h = input.Height();
    std::shared_ptr<IfcImage> out;
    switch (angle) {
      case 90:
        out = NewImage(from, h, w);
        rotateCounterClockwise90.Process(input, *out);
        break;
      case 180:
        out = NewImage(from, w, h);
        rotate180.Process(input, *out);
        break;
      case 270:
        out = NewImage(from, h, w);
        rotateClockwise90.Process(input, *out);
        break;
      default:
        throw MakeProcessingException(
            ImgStatusCode::Error, Location("img::processing::ImageTransformer::rotateImage()@", __LINE__),
            "img::ImageTransformer: Rotation mode not supported!");
    }
    return RetypeImage(from, to, out);
  }

  std::shared_ptr<buffer::IfcImageBuffer> rotateImageInPlace(IfcImage& image, uint16_t angle) override {
    const PixelFormatId from = image.PixelFormat();
    if (PixelFormatInfo_IsPacked(from))
      throw MakeProcessingException(
          ImgStatusCode::ImageFormatNotSupported,
          Location("img::processing::ImageTransformer::rotateImageInPlace()@", __LINE__),
          "Packed image formats not yet implemented: " + PixelFormatInfo_Name(from));
    std::lock_guard lock(mutex);
    const PixelFormatId to = RotatedPixelFormat(image, angle);
    switch (angle) {
      case 90: rotateCounterClockwise90InPlace.Process(image); break;
      case 180: rotate180InPlace.Process(image); break;
      case 270: rotateClockwise90InPlace.Process(image); break;
      default:
        throw MakeProcessingException(
            ImgStatusCode::Error,
            Location("img::processing::ImageTransformer::rotateImageInPlace()@", __LINE__),
            "img::ImageTransformer: Rotation mode not supported!");
    }
    return RetypeImageBuffer(from, to, image);
  }

 private:
  std::shared_ptr<IfcImage> NewImage(PixelFormatId format, uint64_t w, uint64_t h) {
    return bufferFactory->CreateBuffer(format, {w, h})->CreateImage();
  }

  // The modules keep their per-format instances between calls: one operation at a time.
  std::mutex mutex;
  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory;
  MirrorOptimized mirrorOptimized;
  ImageMirrorX mirrorX;
  ImageMirrorY mirrorY;
  ImageMirrorX_Inplace mirrorXInPlace;
  ImageMirrorY_Inplace mirrorYInPlace;
  ImageRotateCounterClockwise90 rotateCounterClockwise90;
  ImageRotate180 rotate180;
  ImageRotateClockwise90 rotateClockwise90;
  ImageRotateCounterClockwise90_Inplace rotateCounterClockwise90InPlace;
  ImageRotate180_Inplace rotate180InPlace;
  ImageRotateClockwise90_Inplace rotateClockwise90InPlace;
};

}  // namespace
}  // namespace img::processing

namespace pxcore::internal::seams {
std::shared_ptr<img::processing::ImageTransformer> MakeImageTransformer(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory) {
  return std::make_shared<img::processing::ImageTransformerModule>(std::move(factory));
}
}  // namespace pxcore::internal::seams
