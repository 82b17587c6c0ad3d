#include "sim_camera.h"

#include <sstream>
#include <vector>

#include "kmdf/wdf.h"
#include "u3vsim.h"

namespace u3vtest {
namespace {

WDFDEVICE added = nullptr;

NTSTATUS addDevice(WDFDRIVER, PWDFDEVICE_INIT init) { return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &added); }

void readString(WDFUSBDEVICE usb, std::uint8_t index, kernel::CountedString& out) {
  char16_t text[128] = {};
  USHORT chars = 127;
  if (!NT_SUCCESS(WdfUsbTargetDeviceQueryString(usb, nullptr, nullptr, reinterpret_cast<USHORT*>(text), &chars, index,
                                                0x409)))
    return;
  text[chars < 127 ? chars : 127] = 0;
  kernel::countedStringCreate(&out, text, 0);
}

}  // namespace

SimCamera::SimCamera(const std::string& profile) {
  driverObject_.name = "u3vcore_test";
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, addDevice);
  if (!NT_SUCCESS(WdfDriverCreate(&driverObject_, "u3vcore_test", WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr))) return;
  added = nullptr;
  id_ = u3vsim_plug(profile.c_str());
  if (id_ <= 0 || !added) return;
  device_.device = added;
  if (!NT_SUCCESS(WdfUsbTargetDeviceCreateWithParameters(added, nullptr, WDF_NO_OBJECT_ATTRIBUTES, &device_.usb))) return;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
  if (!NT_SUCCESS(WdfUsbTargetDeviceSelectConfig(device_.usb, WDF_NO_OBJECT_ATTRIBUTES, &params))) return;
  for (UCHAR i = 0; i < WdfUsbTargetDeviceGetNumInterfaces(device_.usb); ++i) {
    WDFUSBINTERFACE iface = WdfUsbTargetDeviceGetInterface(device_.usb, i);
    USB_INTERFACE_DESCRIPTOR d;
    WdfUsbInterfaceGetDescriptor(iface, 0, &d);
    for (UCHAR p = 0; p < WdfUsbInterfaceGetNumConfiguredPipes(iface); ++p) {
      WDF_USB_PIPE_INFORMATION info;
      WDF_USB_PIPE_INFORMATION_INIT(&info);
      WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(iface, p, &info);
      const bool in = info.EndpointAddress & 0x80;
      if (d.bInterfaceProtocol == 0) device_.pipes[in ? u3v::kControlIn : u3v::kControlOut] = pipe;
      if (d.bInterfaceProtocol == 1) device_.pipes[u3v::kEventIn] = pipe;
      if (d.bInterfaceProtocol == 2) device_.pipes[u3v::kStreamIn] = pipe;
    }
  }
  // The device info descriptor names the eight strings.
  USHORT length = 0;
  WdfUsbTargetDeviceRetrieveConfigDescriptor(device_.usb, nullptr, &length);
  std::vector<std::uint8_t> c(length);
  if (!NT_SUCCESS(WdfUsbTargetDeviceRetrieveConfigDescriptor(device_.usb, c.data(), &length))) return;
  for (std::size_t at = 0; at + 1 < c.size() && c[at]; at += c[at]) {
    if (c[at + 1] != 0x24 || c[at] < 20 || at + 20 > c.size()) continue;
    for (std::uint32_t s = 0; s < 8; ++s) readString(device_.usb, c[at + 11 + s], device_.strings[u3v::kGuid + s]);
    break;
  }
  ready_ = true;
}

SimCamera::~SimCamera() {
  u3v::CtrlCh_Free(&device_.control);
  u3v::FreeManifest(&device_.bootstrap);
  for (auto& s : device_.strings) kernel::countedStringFree(&s);
  if (id_ > 0) u3vsim_unplug(id_, 0);
  if (driverObject_.unload) driverObject_.unload(&driverObject_);
}

std::string SimCamera::log() const {
  std::string s(u3vsim_log(id_, nullptr, 0) + 1, '\0');
  s.resize(u3vsim_log(id_, s.data(), s.size()));
  return s;
}

int SimCamera::count(const std::string& prefix) const {
  std::istringstream in(log());
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

NTSTATUS SimCamera::openControl(std::uint32_t responseTimeoutMs) {
  NTSTATUS status = u3v::CtrlCh_Init(&device_.control, &device_);
  if (NT_SUCCESS(status)) status = u3v::CtrlCh_Configure(&device_.control, {responseTimeoutMs, 1024, 1036});
  if (NT_SUCCESS(status)) status = u3v::CtrlCh_Open(&device_.control);
  return status;
}

}  // namespace u3vtest
