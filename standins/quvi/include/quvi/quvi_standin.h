#pragma once
// Control surface of the quvi camera API stand-in "uc480_64": what tests do
// with the cameras the library serves. Bind QuviStandin_Control by name.

#include <cstdint>
#include <string>
#include <vector>

#include "cdk/types.h"

namespace quvi {

struct ClockRange {
  std::uint32_t mhz;
  double minimumMs;  // exposure range at this clock
  double maximumMs;
  double incrementMs;
};

// A camera model as the library reports it.
struct CameraSetup {
  std::uint32_t sensorId = 567;
  std::uint16_t variant = 0;
  std::string serial = "4102000001";
  bool inUse = false;
  std::uint16_t width = 3088;
  std::uint16_t height = 2076;
  std::uint8_t colorFlags = 2;  // bit 0 monochrome, bit 1 Bayer colour
  bool gain = true;
  std::uint16_t pixelPitch = 240;
  // A QZ430: the driver splits these ranges at 7 s.
  std::vector<ClockRange> clocks{{118, 0.04, 30000.0, 0.02}, {395, 0.02, 30000.0, 0.01}};
  std::uint32_t clockRangeStep = 0;  // 0: discrete clocks only
  std::uint32_t busSpeed = 8;
  std::uint32_t features = 0x1000000;
  int binningMask = 3;  // supported binning and subsampling codes
  bool extendedClock = false;  // feature 90
  int reenumerateMs = 600;     // away from the list after feature 91 is written; < 0: never back
  std::string identification;  // user memory read with command 4
  std::uint16_t temperatureWord = 0x0190;
  std::uint32_t firmwareVersion = 0x01020003;
  std::uint32_t measuredClock = 0;  // is_MeasureMaxPixelClock answer; 0: the clock it starts from
  std::vector<int> gainFactors;     // x100, index 0..100; empty: evenly 100..800
  int triggerCaps = 0x1009;
  int hotPixelModes = 3;
  std::uint8_t bitsPerSample = 10;  // significant bits of the raw frames
};

class CDK_INTERFACE IQuviControl {
 public:
  virtual ~IQuviControl() = default;
  // Everything back to a library without cameras, faults or log.
  virtual void Reset() = 0;
  // Plugs a camera in (last in the list); its device id.
  virtual std::uint32_t AddCamera(const CameraSetup& setup) = 0;
  virtual void Unplug(std::uint32_t deviceId) = 0;
  // Plugs an unplugged camera in again, last in the list.
  virtual void Replug(std::uint32_t deviceId) = 0;
  virtual void SetInUse(std::uint32_t deviceId, bool inUse) = 0;
  // An open camera disappears: its removal event is set and it leaves the list.
  virtual void Remove(std::uint32_t deviceId) = 0;
  // The next `count` calls of the function (by name, "is_SetColorMode") answer `result`.
  virtual void InjectResult(const std::string& function, int result, int count) = 0;
  // The next `count` frames are not delivered (lost transfers).
  virtual void FailTransfers(int count) = 0;
  virtual void SetLibraryVersion(std::uint32_t version) = 0;
  // One line per call: the function name and its main arguments ("is_SetColorMode 16411").
  virtual std::vector<std::string> CallLog() const = 0;
  virtual void ClearCallLog() = 0;
  // How many log lines begin with the text.
  virtual int CountCalls(const std::string& prefix) const = 0;
  // State of the camera behind an open handle, by name ("colorMode", "clock", "binning",
  // "subsampling", "exposureUs", "led", "open", "trigger", "aoiX", "aoiY", "aoiW", "aoiH",
  // "gain"); -1 when unknown.
  virtual std::int64_t Query(std::uint32_t deviceId, const std::string& what) const = 0;
};

inline constexpr const char* kLibraryBaseName = "uc480_64";
inline constexpr const char* kControlFunction = "QuviStandin_Control";
using ControlFunction = IQuviControl* (*)();

}  // namespace quvi
