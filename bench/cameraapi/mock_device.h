#pragma once
// The mock producer's first device opened through the exports, down to its
// remote device's first node map, as a camera driver opens it.

#include <stdexcept>
#include <string>

#include "qel_vision_api/vision_api.h"

namespace vision_bench {

struct MockDevice {
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_NODE_MAP* map = nullptr;
};

// Throws naming the step that failed.
inline MockDevice OpenMockDevice(const std::string& ctiPath) {
  const auto require = [](bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
  };
  MockDevice opened;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
  VISION_REMOTE_DEVICE* remote = nullptr;
  VISION_MODULE* module = nullptr;
  require(VISION_ProducerLibrary_Construct(ctiPath.c_str(), ctiPath.size() + 1, &opened.library) == 0, "producer");
  require(VISION_ProducerLibrary_GetSystem(opened.library, &systemDescriptor) == 0, "system");
  require(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system) == 0, "open system");
  require(VISION_System_UpdateInterfaces(system, 0) == 0, "interfaces");
  require(VISION_System_GetInterface(system, 0, &interfaceDescriptor) == 0, "interface");
  require(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf) == 0, "open interface");
  require(VISION_Interface_UpdateDevices(itf, 0) == 0, "devices");
  require(VISION_Interface_GetDevice(itf, 0, &deviceDescriptor) == 0, "device");
  require(VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, &opened.device) == 0, "open device");
  require(VISION_Device_GetRemoteDevice(opened.device, &remote) == 0 &&
              VISION_RemoteDevice_ToModule(remote, &module) == 0 && VISION_Module_GetNodeMap(module, 0, &opened.map) == 0,
          "node map");
  return opened;
}

}  // namespace vision_bench
