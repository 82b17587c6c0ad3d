#pragma once
// The acquisition object of a camera: acquisition commands, stream
// information, start and stop with the camera's streaming registers.

#include <cstdint>

#include "stream_channel.h"

namespace u3v {

inline constexpr std::uint16_t kVendorToggleSiControl = 0x1E10;

struct AcquisitionObject {
  StreamConfiguration config;
  std::uint32_t reserved = 0;
  std::uint64_t buffersToAcquire = 0;
  kernel::WorkerThread* worker = nullptr;
  std::uint32_t active = 0;
  std::uint32_t initialised = 0;
  U3vDevice* device = nullptr;
  kernel::KMutex* mutex = nullptr;  // start, stop and commands one at a time
};

NTSTATUS Acq_Init(AcquisitionObject* acquisition, U3vDevice* device);
void Acq_Free(AcquisitionObject* acquisition);
NTSTATUS Acq_Command(AcquisitionObject* acquisition, std::uint32_t command);
NTSTATUS Acq_GetStreamInfo(AcquisitionObject* acquisition, bool refresh, std::uint8_t* block);
NTSTATUS Acq_Start(AcquisitionObject* acquisition, std::uint64_t buffersToAcquire);
NTSTATUS Acq_Stop(AcquisitionObject* acquisition);
// Stops an acquisition whose stream has delivered its count; any other is left running.
void Acq_Finish(AcquisitionObject* acquisition);
// The four acquisition requests; 0xC0000022 without the status word when the object is missing.
NTSTATUS AcquisitionIoctl(AcquisitionObject* acquisition, std::uint32_t code, std::uint8_t* record,
                          std::uint32_t length);

}  // namespace u3v
