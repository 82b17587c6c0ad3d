#pragma once
// The camera device context: what the channels of one camera share. Bring-up
// fills the USB target, the pipe slots, the string descriptors and the channel
// availability; the control channel and the bootstrap mirrors live here.

#include <cstdint>

#include "bootstrap.h"
#include "control_channel.h"
#include "kernel/support.h"
#include "kmdf/wdf.h"

namespace u3v {

// String descriptors in device-info order, the language list first.
enum StringIndex : std::uint32_t {
  kLanguages = 0, kGuid, kVendorName, kModelName, kFamilyName, kDeviceVersion, kManufacturerInfo, kSerialNumber,
  kUserDefinedName, kStringCount
};

struct U3vDevice {
  WDFDEVICE device = nullptr;
  WDFUSBDEVICE usb = nullptr;
  WDFUSBPIPE pipes[kPipeSlots] = {};
  kernel::CountedString strings[kStringCount] = {};
  bool streamAvailable = false, eventAvailable = false;
  ControlChannel control;
  Bootstrap bootstrap;
};

}  // namespace u3v
