#include "frame_conversion.h"

namespace kvi::cdk {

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

}  // namespace kvi::cdk
