#pragma once
// The mock's first device descriptor, reached through the exports from a test
// of the internals (the object library's exports live in vision::api).

#include <gtest/gtest.h>

#include <string>

#include "bodies.h"

namespace vision_test {

// The producer library, left for the caller to destruct, and the descriptor.
inline void OpenFirstDeviceDescriptor(const std::string& path, VISION_PRODUCER_LIBRARY** library,
                                      VISION_DEVICE_DESCRIPTOR** deviceDescriptor) {
  namespace api = vision::api;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
  ASSERT_EQ(api::VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, library), 0);
  ASSERT_EQ(api::VISION_ProducerLibrary_GetSystem(*library, &systemDescriptor), 0);
  ASSERT_EQ(api::VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0);
  ASSERT_EQ(api::VISION_System_UpdateInterfaces(system, 0), 0);
  ASSERT_EQ(api::VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
  ASSERT_EQ(api::VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), 0);
  ASSERT_EQ(api::VISION_Interface_UpdateDevices(itf, 0), 0);
  ASSERT_EQ(api::VISION_Interface_GetDevice(itf, 0, deviceDescriptor), 0);
}

}  // namespace vision_test
