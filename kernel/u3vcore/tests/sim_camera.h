#pragma once
// A simulated camera taken by a driver inside the test, with the device
// context as bring-up leaves it before the control channel opens: the USB
// target, the four pipe slots and the string descriptors.

#include <cstdint>
#include <string>

#include "device.h"
#include "platform/installed_drivers.h"

namespace u3vtest {

class SimCamera {
 public:
  explicit SimCamera(const std::string& profile);
  ~SimCamera();
  SimCamera(const SimCamera&) = delete;
  SimCamera& operator=(const SimCamera&) = delete;

  bool ready() const { return ready_; }
  int id() const { return id_; }
  u3v::U3vDevice& device() { return device_; }
  u3v::ControlChannel& control() { return device_.control; }
  std::string log() const;
  // Lines of the request log that start with `prefix`.
  int count(const std::string& prefix) const;
  // Initialises the control channel, sizes it from the camera (1024-byte
  // commands, 1036-byte acknowledges) with this response time-out, opens it.
  NTSTATUS openControl(std::uint32_t responseTimeoutMs);

 private:
  platform::DriverObject driverObject_;
  int id_ = -1;
  bool ready_ = false;
  u3v::U3vDevice device_;
};

}  // namespace u3vtest
