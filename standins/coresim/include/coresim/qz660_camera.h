#pragma once
// The simulated device playing a QZ660 (product id 7, or 5 for the QZM660):
// idle, property version 1, the model's version, speed and temperature words,
// tone tables, and live frames that follow the camera's properties (size,
// binning, region, sample width or 12-bit packed raw, exposure and ISO, white
// balance gains) with the frame header and information block of the family.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <map>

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
// The exposure the camera's automatic exposure settles on at ISO 100.
inline constexpr std::uint32_t kAeExposureUs = 10000;
}  // namespace qz660

// What a test may change of the simulated QZ660 while it runs.
class Qz660Controls {
 public:
  // The next `count` transactions of that command fail.
  void failCommand(std::uint32_t commandId, int count = 1);
  // The next write of that property fails.
  void failProperty(std::uint32_t propertyId, int count = 1);
  // Frames stop coming (each live image request goes unanswered) while set.
  void stallFrames(bool stalled);
  // Live frames sent so far.
  std::uint64_t framesSent() const;

  // Used by the device's answers (under the device's lock).
  bool takeFailure(std::uint32_t commandId);
  bool takePropertyFailure(std::uint32_t propertyId);
  bool framesStalled() const;
  std::uint64_t nextFrameNumber();

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, int> failures_;
  std::map<std::uint32_t, int> propertyFailures_;
  bool stalled_ = false;
  std::uint64_t frames_ = 0;
};

// Makes the device answer as a QZ660 of that product id.
std::shared_ptr<Qz660Controls> playQz660(UsbCoreDevice& device, std::uint32_t productId);

}  // namespace coresim
