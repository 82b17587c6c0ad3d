#include "frame_conversion.h"

#include <cstring>
#include <string>

#include "tensa/tensa.h"

namespace kvi::cdk {

void RequireFit(std::uint64_t needed, std::uint64_t available, const char* what) {
  if (needed > available)
    throw FrameDoesNotFit(std::string(what) + ": " + std::to_string(needed) + " bytes needed, " +
                          std::to_string(available) + " there.");
}

pxcore::Image ConvertIntoFrame(const pxcore::Image& delivered, std::int32_t format, std::uint8_t* data,
                               std::uint64_t bytes) {
  // Into the frame itself: a converted copy would cost an allocation and a second pass.
  pxcore_IMAGE_HANDLE converted = 0;
  if (pxcore_Image_ConvertToBuffer(delivered.Handle(), format, data, bytes, 1, &converted) != 0)
    pxcore::ThrowLastError();
  return pxcore::Image(converted);
}

pxcore::Image CorrectDetectedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image) {
  return corrector.Correct(image, corrector.Detect(image));
}

pxcore::Image CorrectListedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image,
                                     const std::vector<pxcore_HOTPIXEL>& list) {
  return corrector.Correct(image, list);
}

void PlaceIntoFrame(const pxcore::Image& image, bool mirrored, std::uint64_t sampleBytes, std::uint8_t* data,
                    std::uint64_t frameBytes) {
  if (mirrored) {
    const std::uint64_t w = image.Width(), h = image.Height();
    RequireFit(w * h * sampleBytes, frameBytes, "The mirrored frame does not fit the frame");
    RequireFit(w * h * sampleBytes, image.ByteCount(), "The image holds fewer bytes than the mirror reads");
    const auto stride = static_cast<std::int64_t>(w * sampleBytes);
    if (sampleBytes == 1)
      tensa::mirror({image.Data(), stride}, {data, stride}, tensa::MIRROR_LEFT_RIGHT, {w, h});
    else
      tensa::mirror({reinterpret_cast<const std::uint16_t*>(image.Data()), stride},
                    {reinterpret_cast<std::uint16_t*>(data), stride}, tensa::MIRROR_LEFT_RIGHT, {w, h});
  } else if (image.Data() != data) {
    const std::uint64_t n = image.ByteCount();
    RequireFit(n, frameBytes, "The converted frame does not fit the frame");
    std::memcpy(data, image.Data(), n);
  }
}

}  // namespace kvi::cdk
