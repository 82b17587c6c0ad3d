#pragma once
// The per-frame pixel work of the acquisition: the delivered image into the
// frame's memory in the target format, and the hot-pixel pass over it.
#include <cstdint>
#include <vector>

#include "vision/pxcore.h"

namespace kvi::cdk {

// Converts (unpacks, changes depth) `delivered` into `data` in `format`, straight into that
// memory; bytes must be the converted image's exact byte count. The result is an image over data.
pxcore::Image ConvertIntoFrame(const pxcore::Image& delivered, std::int32_t format, std::uint8_t* data,
                               std::uint64_t bytes);

// Hot pixels of `image` corrected: those the corrector detects in it, or those listed. Gives
// an image of its own, or one holding 0 when there was nothing to correct.
pxcore::Image CorrectDetectedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image);
pxcore::Image CorrectListedHotPixels(pxcore::AdaptiveHotpixelCorrector& corrector, const pxcore::Image& image,
                                     const std::vector<pxcore_HOTPIXEL>& list);

}  // namespace kvi::cdk
