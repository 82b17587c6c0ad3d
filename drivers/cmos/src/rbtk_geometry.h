#pragma once
// The image area an RB/TK camera reads at a binning index: the whole sensor,
// the square of HW clipping, or the 1920 x 1080 window of the TK320's second
// timing pass.

#include <cstdint>

namespace cmos {

struct BinningArea {
  int x = 0, y = 0, width = 0, height = 0;
};

BinningArea GetBinningArea(std::uint32_t sensorId, int sensorWidth, int sensorHeight, int binning, bool hwClipping,
                           int timingPass);

}  // namespace cmos

#include <filesystem>
#include <string>
#include <vector>

#include "quvi/uc480.h"

namespace cmos {

struct HotPixel {
  std::uint16_t x = 0, y = 0;
  bool operator==(const HotPixel&) const = default;
};

// A camera hot pixel under binning b: both coordinates divided, keeping their bit 0 so that
// the pixel stays on its colour of the Bayer pattern.
std::vector<HotPixel> BinHotPixels(const std::vector<HotPixel>& pixels, int binning);

// Repairs the hot pixels of a raw Bayer frame in its own sample width (1 or 2 bytes): a red or
// blue site takes the mean of the same colour two rows and columns away, a green site the mean
// of its four diagonal neighbours. Pixels on the two border rows and columns are left alone.
void RepairHotPixels(std::uint8_t* data, int width, int height, int pitch, int bytesPerSample,
                     const std::vector<HotPixel>& pixels);

// The TK340's calibration file: the configuration directory, the entry's model text and serial,
// each read no further than its field, then "_3.dat".
std::filesystem::path CalibrationFilePath(const std::filesystem::path& configDirectory,
                                          const quvi::CameraListEntry& entry);

}  // namespace cmos
