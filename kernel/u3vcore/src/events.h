#pragma once
// Event queues of a camera (new-buffer notices and the camera's own events)
// with the waits parked until an event of their type arrives, and the event
// channel that reads USB3 Vision event packets from the event-in pipe.

#include <atomic>
#include <cstdint>

#include "pipe_reader.h"

namespace u3v {

enum EventType : std::uint32_t { kEventNewBuffer = 1, kEventRemoteDevice = 4, kEventTypes = 5 };
inline constexpr std::uint32_t kEventPrefix = 0x45563355;  // "U3VE"
inline constexpr std::uint16_t kEventCommand = 0x0C00;
inline constexpr std::uint32_t kMaxEventTransfer = 0x344000;

using EventConsumed = void (*)(const std::uint8_t* data, std::uint32_t size, void* context1, void* context2);
using EventRelease = void (*)(void* context1, void* context2);

struct EventSlot {
  kernel::ListEntry events = {};
  kernel::SpinLock* lock = nullptr;
  std::uint32_t count = 0;
};

struct EventQueueSet {
  EventSlot slots[kEventTypes];
  // Single words read by a push on the reader thread while a request sets them.
  std::atomic<std::uint32_t> enabled[kEventTypes] = {};
  std::atomic<std::uint32_t> minimumSize[kEventTypes] = {}, maximumSize[kEventTypes] = {};
  std::uint64_t counter[kEventTypes] = {};  // under the slot's lock
  std::uint32_t initialised = 0;
  U3vDevice* device = nullptr;
  kernel::SpinLock* queuesLock = nullptr;  // push, wait and revoke meet under it
  WDFQUEUE waits[2] = {};                  // parked waits of type 1 and type 4
  std::atomic<std::uint32_t> parked[2] = {};  // also lowered by a cancel, which takes no lock of ours
};

NTSTATUS EvtQ_Init(EventQueueSet* set, U3vDevice* device);
void EvtQ_Free(EventQueueSet* set);
// The size limits of each type; the camera's from its EIRM mirror.
void EvtQ_SetLimits(EventQueueSet* set);
NTSTATUS EvtQ_Push(EventQueueSet* set, std::uint32_t type, const void* data, std::uint32_t size,
                   EventConsumed consumed, EventRelease release, void* context1, void* context2);
// The same with the queues lock already held by the caller, who makes a
// change of its own and the event one step for anyone taking events.
NTSTATUS EvtQ_PushHeld(EventQueueSet* set, std::uint32_t type, const void* data, std::uint32_t size,
                       EventConsumed consumed, EventRelease release, void* context1, void* context2);
NTSTATUS EvtQ_Pop(EventQueueSet* set, std::uint32_t type, std::uint8_t* destination, std::uint32_t size);
NTSTATUS EvtQ_Flush(EventQueueSet* set, std::uint32_t type);
void EvtQ_FlushAll(EventQueueSet* set, bool disable);
bool EvtQ_IsEnabled(EventQueueSet* set, std::uint32_t type);
// Drops the queued new-buffer events of that buffer identifier without their
// consumed callbacks; the caller holds the queues lock.
void EvtQ_RemoveBufferEvents(EventQueueSet* set, std::uint64_t bufferId);
// The same for the new-buffer events whose contexts `gone` picks; it runs
// under the slot's lock and may take the output list's.
void EvtQ_RemoveBufferEvents(EventQueueSet* set, bool (*gone)(void* context1, void* context2));
// EVENT_CONTROL, GET_EVENT_INFO and WAIT_EVENT_DATA; STATUS_PENDING for a parked wait.
NTSTATUS EventIoctl(EventQueueSet* set, std::uint32_t code, std::uint8_t* record, std::uint32_t length,
                    WDFREQUEST request);

struct EventChannel {
  U3vDevice* device = nullptr;
  PipeReader reader;
  std::uint32_t initialised = 0;
  std::atomic<std::uint32_t> started{0};  // read by a reader restart on its work item
  std::uint8_t eirm[12] = {};
};

NTSTATUS EvtCh_Init(EventChannel* channel, U3vDevice* device);
NTSTATUS EvtCh_Start(EventChannel* channel, const std::uint8_t* eirm);
NTSTATUS EvtCh_Stop(EventChannel* channel);
// The camera told to stop sending events (EI Control bit 0 off), and the
// reader's restarts to leave it so; EvtCh_Stop then does the rest.
void EvtCh_SwitchOff(EventChannel* channel);
void EvtCh_Free(EventChannel* channel);
// Whether a transfer of n bytes is an event packet the queues take.
bool ParseEventPacket(const std::uint8_t* packet, std::uint32_t n);

}  // namespace u3v
