#pragma once
// What a data stream needs of its device: the acquisition control, the
// buffer management and the USB monitor. The USB3 Vision device offers all
// three; the stream asks its parent for them every time.

#include <cstdint>
#include <cstring>

#include "gentl/gentl.h"

namespace VRN_GenTL {

using GenTL::GC_ERROR;
class Buffer;

class IAcquisitionControl {
 public:
  virtual ~IAcquisitionControl() = default;
  virtual GC_ERROR OpenStream() = 0;
  virtual GC_ERROR CloseStream() = 0;
  virtual GC_ERROR PrepareAcquisition() = 0;
  virtual GC_ERROR CheckAnnouncedBuffers() = 0;
  virtual GC_ERROR StartAcquisition(uint32_t flags, uint64_t numToAcquire) = 0;
  virtual GC_ERROR StopAcquisition(uint32_t flags) = 0;
  virtual GC_ERROR PrepareStopAcquisition() = 0;
  virtual uint64_t GetDeliveredCount() = 0;
  virtual uint64_t GetIncompleteCount() = 0;
  virtual uint64_t GetPayloadBufferOverflowCount() = 0;
  virtual uint64_t GetDroppedCount() = 0;
  virtual uint64_t GetUnderrunCount() = 0;
  virtual uint32_t GetAnnouncedCount() = 0;
  virtual uint32_t GetQueuedCount() = 0;
  virtual uint32_t GetAwaitDeliveryCount() = 0;
  virtual uint64_t GetStartedCount() = 0;
  virtual GC_ERROR GetPayloadSize(uint32_t& size) = 0;
  virtual bool IsGrabbing() = 0;
  virtual bool DefinesPayloadSize() = 0;
  virtual uint32_t GetStreamReserved() = 0;
  virtual uint32_t GetAnnounceMinimum() = 0;
  virtual uint32_t GetBufferAlignment() = 0;
  virtual GC_ERROR GetBufferFillLevelStatistics(void* record) = 0;
  virtual GC_ERROR GetPacketResendStatistics(void* record) = 0;
};

// The driver's state block of one buffer: state, new-data and incomplete
// flags, then the driver's own bookkeeping, which begins with the u64 count
// of payload bytes the last block wrote into the buffer from its start.
struct BufferState {
  uint32_t state = 0;
  uint32_t newData = 0;
  uint32_t incomplete = 0;
  uint8_t bookkeeping[32] = {};
  uint64_t PayloadFilled() const {
    uint64_t bytes = 0;
    std::memcpy(&bytes, bookkeeping, sizeof bytes);
    return bytes;
  }
};
static_assert(sizeof(BufferState) == 44);

class IBufferManagement {
 public:
  virtual ~IBufferManagement() = default;
  virtual GC_ERROR AnnounceBuffer(Buffer* buffer) = 0;
  virtual GC_ERROR RevokeBuffer(Buffer* buffer) = 0;
  virtual GC_ERROR QueueBuffer(Buffer* buffer) = 0;
  virtual GC_ERROR FlushQueue(int32_t queueType) = 0;
  virtual GC_ERROR GetBufferState(Buffer* buffer, BufferState& state) = 0;
};

class IUsbMonitor {
 public:
  virtual ~IUsbMonitor() = default;
  virtual GC_ERROR GetPipeOrderErrorCount(uint64_t& count) = 0;
  virtual GC_ERROR GetPipeTotalErrorCount(uint64_t& count) = 0;
  virtual GC_ERROR GetPipeErrorRecoveryCount(uint64_t& count) = 0;
};

}  // namespace VRN_GenTL
