// The stream and event channel hooks and the objects behind the buffer,
// acquisition and event requests. The channels themselves are not served yet:
// set-up succeeds without starting anything, and the requests answer "not set
// up" until the channel code takes these hooks over.
#include "device.h"

namespace u3v {
namespace {

// Marks of the three objects while they exist.
struct ObjectMark {
  std::uint32_t kind;
};

void* createMark(std::uint32_t kind) {
  auto* mark = static_cast<ObjectMark*>(kernel::allocate(sizeof(ObjectMark)));
  if (mark) mark->kind = kind;
  return mark;
}

}  // namespace

NTSTATUS StreamChannel_Setup(U3vDevice*) { return STATUS_SUCCESS; }
void StreamChannel_Stop(U3vDevice*) {}
void StreamChannel_Suspend(U3vDevice*) {}
NTSTATUS StreamChannel_Restart(U3vDevice*) { return STATUS_SUCCESS; }
NTSTATUS EventChannel_Setup(U3vDevice*) { return STATUS_SUCCESS; }
NTSTATUS EventChannel_Start(U3vDevice*, std::uint32_t, std::uint32_t, std::uint32_t) { return STATUS_SUCCESS; }
void EventChannel_Stop(U3vDevice*) {}
NTSTATUS EventChannel_Restart(U3vDevice*) { return STATUS_SUCCESS; }

NTSTATUS ChannelObjects_Create(U3vDevice* d) {
  ChannelObjects& o = d->channels;
  if (!o.eventQueues && !(o.eventQueues = createMark(1))) return STATUS_NO_MEMORY;
  if (!o.bufferQueue && !(o.bufferQueue = createMark(2))) return STATUS_NO_MEMORY;
  d->bufferQueue = o.bufferQueue;
  if (!o.acquisition && !(o.acquisition = createMark(3))) return STATUS_NO_MEMORY;
  return STATUS_SUCCESS;
}

void ChannelObjects_Destroy(U3vDevice* d) {
  ChannelObjects& o = d->channels;
  kernel::free(o.acquisition);
  o.acquisition = nullptr;
  d->bufferQueue = nullptr;
  kernel::free(o.bufferQueue);
  o.bufferQueue = nullptr;
  kernel::free(o.eventQueues);
  o.eventQueues = nullptr;
}

bool Acquisition_Running(const U3vDevice*) { return false; }
void Acquisition_Stop(U3vDevice*, std::uint32_t) {}
void BufQ_ReleaseAll(U3vDevice*) {}
void EventQueues_FlushAndDisable(U3vDevice*) {}

NTSTATUS DispatchChannelIoctl(U3vDevice*, std::uint32_t, std::uint8_t*, std::uint32_t, WDFREQUEST) {
  return STATUS_ACCESS_DENIED;  // the channels behind these requests are not running yet
}

}  // namespace u3v
