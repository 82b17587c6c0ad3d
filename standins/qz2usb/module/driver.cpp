// QZ2USB3X64.sys: the USB-direct cameras' driver as an installed driver
// module. Its entry plugs the cameras QZ2USB3X64.ini beside it names (none
// without the file).
#include <cstdint>

#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "qz2usb/qz2usb_control.h"

extern "C" __attribute__((visibility("default"))) std::int32_t DriverEntry(void* driver, const char* /*registryPath*/) {
  const auto ini = platform::modulePathOf(reinterpret_cast<const void*>(&DriverEntry)).parent_path() / "QZ2USB3X64.ini";
  qz2usb_unplug_all();  // a driver loaded again starts from its settings alone
  qz2usb_plug_from_ini(ini.string().c_str());
  static_cast<platform::DriverObject*>(driver)->unload = [](platform::DriverObject*) { qz2usb_unplug_all(); };
  return 0;
}
