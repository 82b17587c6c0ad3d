#pragma once
// The camera device context ("Device"): what the channels of one camera share.
// Bring-up fills the USB target, the descriptors, the strings, the record's
// texts, the interfaces and pipe slots; the control channel and the bootstrap
// mirrors live here. The record and the control-device reference flag outlive
// a release; the rest is zeroed then (member by member in the driver's
// tearDown: a new member is added there too).

#include <cstdint>

#include "bootstrap.h"
#include "control_channel.h"
#include "descriptors.h"
#include "kernel/support.h"
#include "kmdf/wdf.h"

namespace u3v {

// String descriptors in device-info order, the language list first.
enum StringIndex : std::uint32_t {
  kLanguages = 0, kGuid, kVendorName, kModelName, kFamilyName, kDeviceVersion, kManufacturerInfo, kSerialNumber,
  kUserDefinedName, kStringCount
};

// The device record copied out by the device-list and device-record requests.
inline constexpr std::uint32_t kRecordSize = 493;
enum RecordOffset : std::uint32_t {
  kRecNumber = 0, kRecFlags = 4, kRecReaders = 8, kRecWriters = 12, kRecExclusive = 16, kRecOpen = 20, kRecGuid = 24,
  kRecTexts = 37, kRecTextSize = 64, kRecStreamChannels = 485, kRecEventChannel = 489
};
inline constexpr std::uint32_t kFlagSurpriseRemoved = 1;

enum InterfaceSlot : std::uint32_t { kControlInterface = 0, kStreamInterface = 1, kEventInterface = 2, kInterfaceSlots };

struct EventQueueSet;
struct EventChannel;
struct BufferQueue;
struct StreamChannel;
struct AcquisitionObject;

// The camera's event queues, buffer queue and acquisition object: created at
// device add, re-created by a prepare that finds them missing, destroyed at
// release.
struct ChannelObjects {
  EventQueueSet* eventQueues = nullptr;
  BufferQueue* bufferQueue = nullptr;
  AcquisitionObject* acquisition = nullptr;
};

// Requests and handle cleanups share the camera's objects; the release waits
// for those under way before it tears them down, and holds later ones until
// it is done.
struct RequestGate {
  kernel::SpinLock* lock = nullptr;
  std::uint32_t inside = 0;
  bool closing = false;
};

struct U3vDevice {
  std::uint32_t controlReference = 0;
  std::uint8_t record[kRecordSize] = {};
  kernel::ListEntry link = {};
  WDFDEVICE device = nullptr;
  WDFUSBDEVICE usb = nullptr;
  USB_DEVICE_DESCRIPTOR deviceDescriptor = {};
  std::uint8_t* configuration = nullptr;
  std::uint32_t configurationLength = 0;
  DescriptorAnalysis analysis;
  kernel::CountedString strings[kStringCount] = {};
  Bootstrap bootstrap;
  WDFUSBINTERFACE interfaces[kInterfaceSlots] = {};
  std::uint32_t interfaceCount = 0;
  WDFUSBPIPE pipes[kPipeSlots] = {};
  std::uint32_t pipeCount = 0;
  bool streamAvailable = false, eventAvailable = false;
  ControlChannel control;
  StreamChannel* stream = nullptr;
  EventChannel* events = nullptr;
  ChannelObjects channels;
  BufferQueue* bufferQueue = nullptr;      // points at channels.bufferQueue while it exists
  kernel::SpinLock* handleLock = nullptr;  // admission and the record's handle counters
  RequestGate gate;                        // kept across a release, as the handle lock is
};

// Entered by every request and handle cleanup; waits while a release runs.
void Gate_Enter(U3vDevice* device);
void Gate_Leave(U3vDevice* device);
// Closes the gate once no one is inside; Gate_Open lets the waiting ones in.
void Gate_Close(U3vDevice* device);
void Gate_Open(U3vDevice* device);

inline std::uint32_t RecordWord(const U3vDevice* d, std::uint32_t offset) {
  std::uint32_t v = 0;
  kernel::copy(&v, d->record + offset, 4);
  return v;
}
inline void SetRecordWord(U3vDevice* d, std::uint32_t offset, std::uint32_t v) { kernel::copy(d->record + offset, &v, 4); }

// Bring-up of a prepared camera, steps 1 to 15.
NTSTATUS BringUp(U3vDevice* device);
// Reads one string descriptor into the counted string (0x80000005 sizing, empty text for a needed length of 0).
NTSTATUS ReadStringDescriptor(U3vDevice* device, std::uint8_t index, std::uint16_t language, kernel::CountedString* out);
// The record's text fields from the string descriptors.
void FillRecordTexts(U3vDevice* device);

// Hooks of the stream and event channels (filled in by the stream and event
// channel code); each answers for a camera whose channel is available.
NTSTATUS StreamChannel_Setup(U3vDevice* device);
void StreamChannel_Free(U3vDevice* device);
void StreamChannel_Suspend(U3vDevice* device);
NTSTATUS StreamChannel_Restart(U3vDevice* device);
NTSTATUS EventChannel_Setup(U3vDevice* device);
NTSTATUS EventChannel_Start(U3vDevice* device, std::uint32_t eiControl, std::uint32_t maxTransfer, std::uint32_t testControl);
void EventChannel_Stop(U3vDevice* device);
void EventChannel_Free(U3vDevice* device);
NTSTATUS EventChannel_Restart(U3vDevice* device);
// The objects a camera keeps across prepares.
NTSTATUS ChannelObjects_Create(U3vDevice* device);
void ChannelObjects_Destroy(U3vDevice* device);
bool Acquisition_Running(const U3vDevice* device);
// From the stream reader: the acquisition has its count; its worker ends it.
void Acquisition_TargetReached(U3vDevice* device);
void Acquisition_Stop(U3vDevice* device, std::uint32_t flags);
// The acquisition's worker ends: after it nothing of the camera's channels is used by it.
void Acquisition_Quiesce(U3vDevice* device);
// Before a sleep: the camera stops sending events, as work of the driver's
// own (a close ends it), without the gate held.
void EventChannel_SwitchOff(U3vDevice* device);
// The event reader's restart ends its write of EI Control (sent already),
// for whoever may not wait behind it for the camera.
void EventChannel_EndRestartWrite(U3vDevice* device);
// The camera's owner leaves: the driver's own work on the stream and event
// channels (the end of a counted acquisition, a reader's restart) ends, so
// that the next open reads the camera at once.
void OwnWork_EndChannels(U3vDevice* device);
void BufQ_ReleaseAll(U3vDevice* device);
void EventQueues_FlushAndDisable(U3vDevice* device);
// The requests served by those objects: 0xC0000022 (not set up) when their
// object is missing, without touching the record.
NTSTATUS DispatchChannelIoctl(U3vDevice* device, std::uint32_t code, std::uint8_t* record, std::uint32_t length,
                              WDFREQUEST request);

}  // namespace u3v
