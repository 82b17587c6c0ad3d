#pragma once
// Points the camera layer's settings and the drivers' registry values at a
// folder of the caller's own (a test's or a benchmark's), so nothing of the
// user's is read or left behind. Needs qzplatform.

#include <filesystem>

#include "oprel/oprel_control.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace oprel {

inline void UseOwnFolder(const std::filesystem::path& folder) {
  platform::registry::setFile(folder / "registry.ini");
  // cmosdrv refuses USB3 cameras without its firmware paths.
  const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";
  for (const char* name : {"Usb3FirmwarePath", "Usb3AddonFirmwarePath", "SonyAdditional10BitPixelclockSupported"})
    platform::registry::setValue(key, name, "1");
  Oprel_Control()->SetConfigDirectory(platform::utf8ToWide(folder.string() + "/").value());
}

}  // namespace oprel
