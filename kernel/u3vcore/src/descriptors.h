#pragma once
// The driver's USB descriptor parser and the analysis that finds the USB3
// Vision interfaces of a configuration. Searches find nothing while no
// registration exists.

#include <cstdint>

#include "kernel/status.h"

namespace u3v {

NTSTATUS DescParser_Register();
NTSTATUS DescParser_Release();
std::int32_t DescParser_Registrations();

// The n-th (from 1) descriptor of the type; only types 1-5, 0x0B, 0x24 and 0x30.
const std::uint8_t* FindDescriptor(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t type, std::uint32_t n);
const std::uint8_t* FindInterface(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t cls,
                                  std::uint8_t subclass, std::uint8_t protocol);
const std::uint8_t* FindInterfaceByNumber(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t number);

struct DescriptorAnalysis {
  std::uint32_t count = 0;  // valid USB3 Vision interfaces
  const std::uint8_t* configuration = nullptr;
  const std::uint8_t* association = nullptr;
  const std::uint8_t* control = nullptr;
  const std::uint8_t* deviceInfo = nullptr;
  const std::uint8_t* event = nullptr;
  const std::uint8_t* stream = nullptr;
};

// usb3: the device descriptor's bcdUSB has major version 3.
DescriptorAnalysis AnalyseDescriptors(const std::uint8_t* buffer, std::uint32_t length, bool usb3);

}  // namespace u3v
