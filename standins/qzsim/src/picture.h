#pragma once
// The moving test picture: colour bars that scroll sideways with a bouncing
// box over them, a grey ramp and a fine checkerboard below. Exposure, ISO,
// white balance and binning set its brightness and colour; the region of
// interest selects the part delivered; binning also averages the fine detail.

#include <cstddef>
#include <cstdint>

#include "simcamera.h"

namespace qzsim {

// Sample layout of a frame.
struct PixelFormat {
  bool mono;
  bool raw;   // one 16-bit Bayer sample (RGGB) a pixel
  int bytes;  // bytes a sample: 1 or 2
  int samples() const { return raw || mono ? 1 : 3; }
  int pixelBytes() const { return raw ? 2 : samples() * bytes; }
};

bool isMonoFormat(int32_t formatCode);

// The part of the image a frame carries: the region clipped to the image.
Rect frameArea(const FrameJob& job);

// Bytes of a frame of the job in the format (64-bit: large stills fit).
std::size_t frameBytes(const FrameJob& job, const PixelFormat& format);

// Exposure in seconds of the settings: the manual shutter, or what the
// automatic exposure chose.
double exposureSeconds(const Settings& s);

// Renders frame number `frame` of the job into `out` (frameBytes long).
void renderPicture(const Settings& s, const FrameJob& job, const PixelFormat& format, uint32_t frame, uint8_t* out);

}  // namespace qzsim
