#pragma once
// The camera device's register and description-file requests: each takes the
// request's record and its length, applies the length test (a failed test
// returns 0xC000000D and writes nothing) and writes the outcome at +0.

#include <cstddef>
#include <cstdint>

#include "kernel/status.h"

namespace u3v {

struct U3vDevice;

inline constexpr std::uint32_t IOCTL_U3VCORE_READ_MEMORY = 0x222004;
inline constexpr std::uint32_t IOCTL_U3VCORE_WRITE_MEMORY = 0x222008;
inline constexpr std::uint32_t IOCTL_U3VCORE_GET_PORT_URL_COUNT = 0x222010;
inline constexpr std::uint32_t IOCTL_U3VCORE_GET_PORT_URLS = 0x222014;
inline constexpr std::uint32_t IOCTL_U3VCORE_GET_PORT_URL_INFO = 0x222018;

NTSTATUS HandleReadMemory(U3vDevice* device, std::uint8_t* record, std::size_t length);
NTSTATUS HandleWriteMemory(U3vDevice* device, std::uint8_t* record, std::size_t length);
NTSTATUS HandlePortUrlCount(U3vDevice* device, std::uint8_t* record, std::size_t length);
NTSTATUS HandlePortUrls(U3vDevice* device, std::uint8_t* record, std::size_t length);
NTSTATUS HandlePortUrlInfo(U3vDevice* device, std::uint8_t* record, std::size_t length);

}  // namespace u3v
