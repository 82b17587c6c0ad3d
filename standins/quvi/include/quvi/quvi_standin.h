#pragma once
// Control surface of the quvi camera API stand-in "uc480_64": what tests do
// with the cameras the library serves. Bind QuviStandin_Control by name.

#include <cstdint>
#include <string>
#include <vector>

#include "cdk/types.h"
#include "quvi/rbtk_timing.h"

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
  std::uint32_t announcedClockCount = 0;  // the count is_PixelClock 1 reports; 0: the list's size
  std::uint32_t busSpeed = 8;
  std::uint32_t features = 0x1000000;
  int binningMask = 3;  // supported binning and subsampling codes
  bool extendedClock = false;  // feature 90
  int reenumerateMs = 600;     // away from the list after feature 91 is written; < 0: never back
  int closeHoldMs = 0;         // is_CloseCamera returns this long after the handle closed
  std::string identification;  // user memory read with command 4
  std::uint16_t temperatureWord = 0x0190;
  std::uint32_t firmwareVersion = 0x01020003;
  std::uint32_t measuredClock = 0;  // is_MeasureMaxPixelClock answer; 0: the clock it starts from
  std::vector<int> gainFactors;     // x100, index 0..100; empty: evenly 100..800
  int redGainFactor = 100;          // x100, inquired with is_GainFactor 0x800D
  int triggerCaps = 0x1009;
  int hotPixelModes = 7;  // 1 sensor, 2 camera, 4 user-list correction
  std::uint8_t bitsPerSample = 10;  // significant bits of the raw frames
  std::vector<int> refusedColorModes;  // is_SetColorMode answers an error for these
  int sizeStep[2] = {8, 4};         // is_AOI 18
  int positionStep[2] = {4, 2};     // is_AOI 17
  bool gainBoost = true;            // is_GainBoostMode 2 answers 1
  int sourceGainReadBack = -1;      // is_DeviceFeature 107 answers this instead of the value set; -1: the value
  // The camera's own hot-pixel list (x low, y high 16 bits); none unless `cameraHotPixelList`.
  bool cameraHotPixelList = false;
  std::vector<std::uint32_t> cameraHotPixels;
  std::uint32_t cameraHotPixelCount = 0;  // the count is_HotPixel 0x8107 reports; 0: the list's size
  std::uint32_t userMemorySize = 65536;
  // Frame-time and exposure ranges follow the RB/TK timing model of the current area and clock.
  bool areaTiming = false;
};

// A camera as the library reports each sensor the driver serves: 567 QZ430,
// 566 (variant 1807 QZ430M, 1808 ZRM800-CAM-M), 575 QZ460, 578 KS-536M,
// 580 KS-524M, 563 KS-512C. Re-enumeration is already done (feature 90 on).
inline CameraSetup SensorSetup(std::uint32_t sensorId, std::uint16_t variant = 0,
                               const std::string& serial = "4102000001") {
  CameraSetup s;
  s.sensorId = sensorId;
  s.variant = variant;
  s.serial = serial;
  s.extendedClock = true;
  switch (sensorId) {
    case 566:
      s.colorFlags = 1;
      s.sizeStep[0] = 4;
      s.sizeStep[1] = 2;
      // Factors 1.00, 1.01, ... not evenly spaced: the gain is a list.
      for (int i = 0; i <= 100; ++i) s.gainFactors.push_back(100 + i + i * i / 10);
      if (variant == 1808) {
        s.bitsPerSample = 12;
        s.clocks = {{197, 0.03, 30000.0, 0.02}, {395, 0.02, 30000.0, 0.01}};
      }
      break;
    case 575:
      s.width = 4104;
      s.height = 2174;
      s.pixelPitch = 185;
      s.sizeStep[0] = 4;
      s.sizeStep[1] = 2;
      s.clocks = {{118, 0.04, 30000.0, 0.02}, {197, 0.03, 30000.0, 0.02}, {395, 0.02, 30000.0, 0.01}};
      break;
    case 578:
    case 580:
      s.colorFlags = 1;
      s.width = 4096;
      s.height = 3000;
      s.pixelPitch = 345;
      s.bitsPerSample = 12;
      s.features = 0;
      s.busSpeed = 8;
      s.clocks = {{474, 0.015, 2000.0, 0.005}, {118, 0.06, 8000.0, 0.02}, {237, 0.03, 4000.0, 0.01}};
      break;
    case 563:
      s.width = 2448;
      s.height = 2048;
      s.pixelPitch = 345;
      s.bitsPerSample = 12;
      s.clocks = {{118, 0.02, 8000.0, 0.01}, {237, 0.01, 4000.0, 0.005}};
      break;
    default:
      if (const RbTkSensor rb = RbTkSensorOf(sensorId); rb.width > 0) {
        s.width = static_cast<std::uint16_t>(rb.width);
        s.height = static_cast<std::uint16_t>(rb.height);
        s.binningMask = rb.binningMask;
        s.features = 0;
        s.areaTiming = true;
        s.clocks = {{static_cast<std::uint32_t>(rb.clockMinimum), 0.01, 1000.0, 0.01},
                    {static_cast<std::uint32_t>(rb.clockMaximum), 0.01, 1000.0, 0.01}};
        s.clockRangeStep = 1;
        s.busSpeed = sensorId == 91 || sensorId == 537 || sensorId == 547 ? 8 : 4;
        s.positionStep[0] = s.positionStep[1] = 2;
        s.sizeStep[0] = s.sizeStep[1] = 2;
        s.hotPixelModes = sensorId == 547 ? 3 : 1;  // the TK340 corrects in the camera, the others read lists
        if (sensorId == 547) s.features = 0x1000000;  // its extended clock range
        s.bitsPerSample = 12;
        // Only the TK320 and TK340 read their sensors at 12 bits; the others stay at 8.
        if (sensorId != 91 && sensorId != 537 && sensorId != 547) s.refusedColorModes = {27};
      }
      break;
  }
  return s;
}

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
  // The calls whose log line begins with `call` ("is_PixelClock 6 395"): `skip` of them run, the next
  // `count` answer `result`.
  virtual void InjectResultAfter(const std::string& call, int skip, int result, int count) = 0;
  // The next `count` frames are not delivered (lost transfers).
  virtual void FailTransfers(int count) = 0;
  virtual void SetLibraryVersion(std::uint32_t version) = 0;
  // One line per call since the control surface was first taken (none are kept before): the
  // function name and its main arguments ("is_SetColorMode 16411").
  virtual std::vector<std::string> CallLog() const = 0;
  virtual void ClearCallLog() = 0;
  // How many log lines begin with the text.
  virtual int CountCalls(const std::string& prefix) const = 0;
  // State of the camera behind an open handle, by name ("colorMode", "clock", "binning",
  // "subsampling", "exposureUs", "led", "open", "trigger", "aoiX", "aoiY", "aoiW", "aoiH",
  // "gain", "gainBoost"); -1 when unknown.
  virtual std::int64_t Query(std::uint32_t deviceId, const std::string& what) const = 0;
  // The camera's user memory (is_UserMemory 1 and 2); "userMemoryWrites" counts the writes.
  virtual std::vector<std::uint8_t> UserMemory(std::uint32_t deviceId) const = 0;
  virtual void SetUserMemory(std::uint32_t deviceId, std::uint32_t offset, const std::vector<std::uint8_t>& bytes) = 0;
  // The list last set with is_HotPixel 0x8103 (x low, y high 16 bits); "hotPixelCommand" is the
  // correction command last issued (2 or 4).
  virtual std::vector<std::uint32_t> ProgrammedHotPixels(std::uint32_t deviceId) const = 0;
};

inline constexpr const char* kLibraryBaseName = "uc480_64";
inline constexpr const char* kControlFunction = "QuviStandin_Control";
using ControlFunction = IQuviControl* (*)();

}  // namespace quvi
