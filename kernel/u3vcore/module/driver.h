#pragma once
// The request codes of the control device and the camera devices, and their
// dispatchers. A dispatcher returns the outcome; where the record has a status
// word it is written there as well.

#include <cstddef>
#include <cstdint>

#include "kmdf/wdf.h"

namespace u3v {

struct U3vDevice;

inline constexpr std::uint32_t kIoctlGetDeviceInfo = 0x222000, kIoctlReadMemory = 0x222004,
                               kIoctlWriteMemory = 0x222008, kIoctlGetPortUrlCount = 0x222010,
                               kIoctlGetPortUrls = 0x222014, kIoctlGetPortUrlInfo = 0x222018,
                               kIoctlBufferCommand = 0x22201C, kIoctlAcquisitionCommand = 0x222020,
                               kIoctlGetStreamInfo = 0x222024, kIoctlStartAcquisition = 0x222028,
                               kIoctlStopAcquisition = 0x22202C, kIoctlEventControl = 0x222030,
                               kIoctlGetEventInfo = 0x222034, kIoctlWaitEventData = 0x222038,
                               kIoctlResetPipe = 0x22203C;
inline constexpr std::uint32_t kIoctlGetDeviceList = 0x222004, kIoctlGetDeviceDescriptor = 0x222008,
                               kIoctlGetDriverVersion = 0x22200C;
inline constexpr std::uint32_t kDriverVersion = 0x01040003;  // 1.4.3

NTSTATUS DispatchControlIoctl(std::uint32_t code, std::uint8_t* record, std::size_t inputLength,
                              std::size_t outputLength);
NTSTATUS DispatchDeviceIoctl(U3vDevice* device, std::uint32_t code, std::uint8_t* record, std::size_t inputLength,
                             std::size_t outputLength, WDFREQUEST request);

}  // namespace u3v
