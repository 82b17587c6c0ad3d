#pragma once
// The per-frame pixel work of the acquisition: the delivered image into the
// frame's memory in the target format, and the hot-pixel pass over it.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "vision/pxcore.h"

namespace kvi::cdk {

// A frame whose pixels would not fit the frame's memory or the delivered bytes.
class FrameDoesNotFit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FrameDoesNotFit naming what, the bytes needed and those there.
void RequireFit(std::uint64_t needed, std::uint64_t available, const char* what);

// Bytes per sample of a PFNC format: 8-bit formats have one.
inline std::uint64_t SampleBytes(std::uint32_t pixelFormat) { return ((pixelFormat >> 16) & 0xFF) <= 8 ? 1 : 2; }

// Converts (unpacks, changes depth) `delivered` into `data` in `format`, straight into that
// memory; bytes must be the converted image's exact byte count. The result is an image over data.
pxcore::Image ConvertIntoFrame(const pxcore::Image& delivered, std::int32_t format, std::uint8_t* data,
                               std::uint64_t bytes);

// Hot pixels of `image` corrected: those the corrector detects in it, or those listed. Gives
// an image of its own, or one holding 0 when there was nothing to correct.
pxcore::Image CorrectDetectedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image);
pxcore::Image CorrectListedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image,
                                     const std::vector<pxcore_HOTPIXEL>& list);

// The finished image into the frame's memory (frameBytes long): mirrored left to right with
// samples of sampleBytes where the format asks, else copied unless it is there already.
void PlaceIntoFrame(const pxcore::Image& image, bool mirrored, std::uint64_t sampleBytes, std::uint8_t* data,
                    std::uint64_t frameBytes);

}  // namespace kvi::cdk
