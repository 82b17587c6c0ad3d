#pragma once
// Timing of the stand-in's RB/TK sensors: the exposure range and the frame
// periods an area of a given size reads out with at a pixel clock. The
// driver's calibrated tables are generated from the same model.

#include <algorithm>
#include <cstdint>

namespace quvi {

struct AreaTiming {
  double minimumMs;
  double maximumMs;
  double incrementMs;
  double shortestPeriodS;
  double longestPeriodS;
};

// One row of `width` pixels plus 64 of blanking per clock tick; 16 rows of blanking per frame.
inline AreaTiming AreaTimingAt(int width, int height, std::uint32_t clockMHz) {
  const double clock = std::max<std::uint32_t>(clockMHz, 1);
  const double lineUs = (width + 64) / clock;
  const double incrementMs = lineUs / 1000.0;
  const double shortest = (height + 16) * lineUs * 1e-6;
  const double maximum = 8000.0 / clock;
  return {2 * incrementMs, maximum, incrementMs, shortest, shortest + maximum / 1000.0};
}

// The stand-in's RB/TK sensors: size, offered binning codes and pixel-clock range (MHz).
struct RbTkSensor {
  std::uint32_t sensorId;
  int width, height;
  int binningMask;
  int clockMinimum, clockMaximum;
};

inline RbTkSensor RbTkSensorOf(std::uint32_t sensorId) {
  switch (sensorId) {
    case 45:   // TK310
    case 553:  // RB240
      return {sensorId, 2048, 1536, 0x3F, 5, 43};
    case 37:  // RB210
      return {sensorId, 1600, 1200, 0x3, 5, 20};
    case 39:  // RB220
      return {sensorId, 1600, 1200, 0x3, 5, 43};
    case 65:  // TK330
      return {sensorId, 2560, 1920, 0xF, 5, 36};
    case 91:   // TK320
    case 537:
      return {sensorId, 1936, 1216, 0xF, 5, 104};
    case 547:  // TK340
      return {sensorId, 4912, 3684, 0xF, 5, 432};
    default:
      return {sensorId, 0, 0, 0, 0, 0};
  }
}

}  // namespace quvi
