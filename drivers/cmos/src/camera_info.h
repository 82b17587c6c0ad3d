#pragma once
// The info strings the cameras of the plug-in answer from their device and camera list entry.

#include <cstdint>
#include <string>

#include "quvi/uc480.h"

namespace cmos {

// Types 0 (camera information text), 1 (driver version), 2 (short serial), 5 (firmware),
// 6 (model), 7 (library version); "-" for 3 and 4 and what cannot be read, empty above 7.
// `clipped` holds the text of type 0 to 9 characters and the serial to 13, as the RB/TK cameras do.
std::wstring CameraInfoString(std::int32_t type, quvi::HCAM handle, const quvi::CameraListEntry& entry, int kind,
                              bool prototype, bool clipped = false);

}  // namespace cmos
