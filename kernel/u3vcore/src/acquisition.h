#pragma once
// The acquisition object of a camera: acquisition commands, stream
// information, start and stop with the camera's streaming registers.

#include <atomic>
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
  // Start and stop one at a time, and the acquisition's state. Only a start,
  // a stop and the switch-off a SIRM read writes in a start's place,
  // requests a close cancels, hold it across a camera exchange.
  kernel::KMutex* mutex = nullptr;
  // Set under the mutex: the camera's stream goes off before the next start.
  // An acquisition that ended with its count, or a wake, leaves that to a
  // write of the driver's own, which a start and the stream's reads of the
  // SIRM (its preparation, a refresh) end; they write it again when that
  // write did not reach the camera. The reads look at it without the lock.
  std::atomic<std::uint32_t> offOwed{0};
};

NTSTATUS Acq_Init(AcquisitionObject* acquisition, U3vDevice* device);
void Acq_Free(AcquisitionObject* acquisition);
NTSTATUS Acq_Command(AcquisitionObject* acquisition, std::uint32_t command);
NTSTATUS Acq_GetStreamInfo(AcquisitionObject* acquisition, bool refresh, std::uint8_t* block);
NTSTATUS Acq_Start(AcquisitionObject* acquisition, std::uint64_t buffersToAcquire);
NTSTATUS Acq_Stop(AcquisitionObject* acquisition);
// Ends an acquisition whose stream has delivered its count and switches the
// camera's stream off; any other is left running. The camera's part is done
// without the lock, as work of the driver's own that a start, its
// preparation, a stream information refresh or a close ends, and a stop or
// a buffer command passes.
void Acq_Finish(AcquisitionObject* acquisition);
// Before a buffer command: an acquisition that has its count is ended, its
// segments give their buffers back. The camera's stream is not waited for:
// its switch-off stays the worker's.
void Acq_EndCounted(AcquisitionObject* acquisition);
// Whether an acquisition has its count and its stream still reads: its end is due.
bool Acq_CountedEndDue(AcquisitionObject* acquisition);
// An acquisition that has its count is ended, and the camera's stream
// switched off where that is owed, written here: the driver's own write of
// it in flight ends first.
NTSTATUS Acq_SwitchOffOwed(AcquisitionObject* acquisition);
// Under the mutex: the stream part of the end of an acquisition that has its
// count, when it is due; whether it ended it now.
bool Acq_FinishStreamLocked(AcquisitionObject* acquisition);
// Stops the worker: after a release, nothing of the camera may still be used.
void Acq_StopWorker(AcquisitionObject* acquisition);
// The four acquisition requests; 0xC0000022 without the status word when the object is missing.
NTSTATUS AcquisitionIoctl(AcquisitionObject* acquisition, std::uint32_t code, std::uint8_t* record,
                          std::uint32_t length);

}  // namespace u3v
