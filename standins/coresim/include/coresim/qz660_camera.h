#pragma once
// The simulated device playing a QZ660 (product id 7, or 5 for the QZM660):
// idle, property version 1, the model's version, speed and temperature words,
// tone tables, stills of the still properties (size, region, sample width,
// packed raw readout), and live frames that follow the camera's properties (size,
// binning, region, sample width or 12-bit packed raw, exposure and ISO, white
// balance gains, an exposure rotation by frame counter) with the frame header
// and information block of the family.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <map>
#include <optional>

#include "coresim/usbcore_device.h"

namespace coresim {

// Byte offsets of the live frame's information block (from the frame start).
namespace qz660 {
inline constexpr std::uint32_t kInfoLength = 980;  // pixels start at byte 1024
inline constexpr std::uint32_t kFrameCounter = 44;
inline constexpr std::uint32_t kDataKind = 48;  // 2: raw Bayer data
inline constexpr std::uint32_t kAeState = 128;
inline constexpr std::uint32_t kExposureUs = 140;
inline constexpr std::uint32_t kSecondTimeUs = 144;
inline constexpr std::uint32_t kFocusValue = 404;
inline constexpr std::uint32_t kWbState = 572;
inline constexpr std::uint32_t kWbGains = 604;
inline constexpr std::uint32_t kWbSequence = 624;
inline constexpr std::uint32_t kBbState = 664;
inline constexpr std::uint32_t kBbSequence = 712;
// Still frames: data kind and exposure.
inline constexpr std::uint32_t kStillDataKind = 44;
inline constexpr std::uint32_t kStillExposureUs = 80;
// The exposure the camera's automatic exposure settles on at ISO 100.
inline constexpr std::uint32_t kAeExposureUs = 10000;
}  // namespace qz660

// A plain 8-bit live frame of the QZ660's layout (B G R rows, the full
// information block), for tests that script frames and their status words.
std::vector<std::uint8_t> makeQz660Frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// What a test may change of the simulated QZ660 while it runs.
class Qz660Controls {
 public:
  // The next `count` transactions of that command fail.
  void failCommand(std::uint32_t commandId, int count = 1);
  // The next write of that property fails.
  void failProperty(std::uint32_t propertyId, int count = 1);
  // Frames stop coming (each live image request goes unanswered) while set.
  void stallFrames(bool stalled);
  // Only `count` more still starts announce a still; later ones wait (-1: no limit).
  void limitStills(int count);
  // Still aborts raise no still-end event while set (a test raises it late).
  void holdStillEnds(bool hold);
  bool stillEndsHeld() const;
  // Measurements stay unanswered while set.
  void holdMeasurements(bool hold);
  // A black-balance measurement reports failure while set.
  void failBlackMeasurement(bool fail);
  // The gains (1/256) and offsets the camera's measurements find.
  static constexpr std::uint32_t kMeasuredGains[3] = {384, 256, 192};
  static constexpr std::uint32_t kMeasuredOffsets[3] = {12, 10, 14};
  // Live frames sent so far.
  std::uint64_t framesSent() const;

  // Data kept in the camera: EEPROM areas (65536 words each), RAM, flash and
  // processor memory (a pattern of the address), the logs, pixel-defect
  // lists, the status lamp, the filter and the firmware sent for an update.
  // The next `count` EEPROM reads bring no bytes.
  void emptyEepromReads(int count);
  void setCameraLog(std::vector<std::uint8_t> log);
  void setCrashLog(std::vector<std::uint8_t> log);
  std::size_t crashLogSize() const;
  std::uint32_t lamp() const;
  std::vector<std::uint32_t> pixelDefects(std::uint32_t first, std::uint32_t second) const;
  std::size_t firmwareBytes() const;
  static std::uint8_t flashByte(std::uint32_t address) { return static_cast<std::uint8_t>((address * 7) ^ 0x5A); }
  static std::uint8_t registerByte(std::uint32_t address) { return static_cast<std::uint8_t>(address * 3 + 1); }
  // The answer to a command that reads or writes those data; nothing for others.
  std::optional<Reply> keepData(const LoggedCall& call);

  // Used by the device's answers (under the device's lock).
  bool takeFailure(std::uint32_t commandId);
  bool takePropertyFailure(std::uint32_t propertyId);
  bool takeStill();
  bool framesStalled() const;
  std::uint64_t nextFrameNumber();
  // Measurement identifiers handed out by the calibrate commands.
  std::uint32_t startMeasurement(bool white);
  // The status words of the next live frame (offset, value), for the camera's
  // exposure, white-balance and black-balance modes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frameStatus(std::uint32_t expModeCode, std::uint32_t wbModeCode,
                                                                   std::uint32_t bbModeCode);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, int> failures_;
  std::map<std::uint32_t, int> propertyFailures_;
  bool stalled_ = false;
  std::uint64_t frames_ = 0;
  bool blackFails_ = false;
  bool holdMeasurements_ = false;
  int stillsLeft_ = -1;
  bool holdStillEnds_ = false;
  std::vector<std::uint16_t> eeprom_[2] = {std::vector<std::uint16_t>(65536), std::vector<std::uint16_t>(65536)};
  int emptyEepromReads_ = 0;
  std::map<std::uint32_t, std::uint8_t> memory_;
  std::vector<std::uint8_t> cameraLog_, crashLog_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> pixelDefects_;
  std::uint32_t lamp_ = 0;
  std::size_t firmwareBytes_ = 0;
  std::uint32_t nextMeasurement_ = 0;
  // Per kind (one-time AE, white, black): pending id or 0, frames until the answer, sequence.
  struct Pending {
    std::uint32_t id = 0;
    int framesLeft = -1;
    std::uint32_t sequence = 0;
    std::uint32_t answeredId = 0;
  } ae_, wb_, bb_;
};

// Makes the device answer as a QZ660 of that product id.
std::shared_ptr<Qz660Controls> playQz660(UsbCoreDevice& device, std::uint32_t productId);

}  // namespace coresim
