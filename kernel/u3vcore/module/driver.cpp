// The driver module: entry and unload, one device object per camera, the
// control device that lists the cameras, handle admission and the request
// dispatchers of both kinds of device.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <new>

#include "bytes.h"
#include "device.h"
#include "driver.h"
#include "pipe_reader.h"
#include "u3vusb/backend.h"

namespace u3v {

using Device = U3vDevice;
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(Device, DeviceContext)

struct FILE_CONTEXT {
  ULONG read, write, exclusive;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FILE_CONTEXT, FileContext)

namespace {

constexpr char16_t kName[] = u"TAVREN_u3vcore";
constexpr char16_t kControlSddl[] = u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;WD)(A;;GR;;;RC)";
constexpr ACCESS_MASK kFileGenericRead = 0x120089u, kFileGenericWrite = 0x120116u;
constexpr USHORT kFileShareRead = 1;
constexpr std::uint32_t kCleanupStopFlags = 0x20000;

struct DriverState {
  bool poolZeroing = false;
  kernel::SpinLock* controlLock = nullptr;  // the control device handle and its reference count together
  WDFDEVICE control = nullptr;
  LONG controlRefs = 0;
  std::atomic<ULONG> nextNumber{1};
  kernel::ListEntry cameras = {};
  kernel::SpinLock* listLock = nullptr;
  std::atomic<LONG> cameraCount{0};
  std::unique_ptr<u3vusb::Backend> backend;
};
DriverState* g = nullptr;

// The request's record, or the request completed with no data: a failed
// retrieval, or an output shorter than the record, which would be written past.
bool retrieveRecord(WDFREQUEST request, std::size_t outputLength, std::size_t inputLength, std::uint8_t** record,
                    NTSTATUS* retrieved) {
  void* buffer = nullptr;
  std::size_t size = 0;
  *retrieved = WdfRequestRetrieveInputBuffer(request, 0, &buffer, &size);
  NTSTATUS status = *retrieved;
  if (NT_SUCCESS(status) && outputLength < inputLength) status = STATUS_INVALID_PARAMETER;
  if (!NT_SUCCESS(status)) {
    WdfRequestCompleteWithInformation(request, status, 0);
    return false;
  }
  *record = static_cast<std::uint8_t*>(buffer);
  return true;
}

// ---- the control device and its references -------------------------------------------

void releaseControlReference() {
  WDFDEVICE gone = nullptr;
  kernel::spinLockAcquire(g->controlLock);
  if (g->control && --g->controlRefs <= 0) {
    gone = g->control;
    g->control = nullptr;
    g->controlRefs = 0;
  }
  kernel::spinLockRelease(g->controlLock);
  if (!gone) return;
  WdfIoQueuePurge(WdfDeviceGetDefaultQueue(gone), nullptr, nullptr);
  WdfObjectDelete(gone);
}

// A reference on a control device that exists; false when there is none.
bool takeControlReference() {
  kernel::spinLockAcquire(g->controlLock);
  const bool taken = g->control != nullptr && g->controlRefs > 0;
  if (taken) ++g->controlRefs;
  kernel::spinLockRelease(g->controlLock);
  return taken;
}

void onControlFileCreate(WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT) {
  WdfRequestComplete(request, takeControlReference() ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE);
}
void onControlFileClose(WDFFILEOBJECT) { releaseControlReference(); }
void onControlFileCleanup(WDFFILEOBJECT) {}

void onControlIoctl(WDFQUEUE, WDFREQUEST request, std::size_t outputLength, std::size_t inputLength, ULONG code) {
  std::uint8_t* buffer = nullptr;
  NTSTATUS retrieved;
  if (!retrieveRecord(request, outputLength, inputLength, &buffer, &retrieved)) return;
  const NTSTATUS status = DispatchControlIoctl(code, buffer, inputLength, inputLength);
  WdfRequestCompleteWithInformation(request, NT_SUCCESS(status) ? retrieved : status, inputLength);
}

NTSTATUS createControlDevice(WDFDRIVER driver, WDFDEVICE* created) {
  UNICODE_STRING sddl;
  RtlInitUnicodeString(&sddl, kControlSddl);
  PWDFDEVICE_INIT init = WdfControlDeviceInitAllocate(driver, &sddl);
  if (!init) return STATUS_INSUFFICIENT_RESOURCES;
  WdfDeviceInitSetExclusive(init, FALSE);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\TAVREN_u3vcore");
  NTSTATUS status = WdfDeviceInitAssignName(init, &name);
  WDFDEVICE device = nullptr;
  if (NT_SUCCESS(status)) {
    WDF_FILEOBJECT_CONFIG files;
    WDF_FILEOBJECT_CONFIG_INIT(&files, onControlFileCreate, onControlFileClose, onControlFileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    status = WdfDeviceCreate(&init, &attributes, &device);
  }
  if (NT_SUCCESS(status)) {
    RtlInitUnicodeString(&name, u"\\DosDevices\\TAVREN_u3vcore");
    status = WdfDeviceCreateSymbolicLink(device, &name);
  }
  if (NT_SUCCESS(status)) {
    WDF_IO_QUEUE_CONFIG queue;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchSequential);
    queue.EvtIoDeviceControl = onControlIoctl;
    status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  }
  if (!NT_SUCCESS(status)) {
    if (init) WdfDeviceInitFree(init);
    if (device) WdfObjectDelete(device);
    return status;
  }
  *created = device;
  return STATUS_SUCCESS;
}

// A control device with a reference for the caller, created when missing.
NTSTATUS referenceOrCreateControlDevice(WDFDRIVER driver) {
  if (takeControlReference()) return STATUS_SUCCESS;
  WDFDEVICE device = nullptr;
  const NTSTATUS status = createControlDevice(driver, &device);
  if (!NT_SUCCESS(status)) return status;
  kernel::spinLockAcquire(g->controlLock);
  WDFDEVICE old = g->control;
  g->control = device;
  g->controlRefs = 1;
  kernel::spinLockRelease(g->controlLock);
  if (old) WdfObjectDelete(old);  // one without references
  WdfControlFinishInitializing(device);
  return STATUS_SUCCESS;
}

// ---- the camera list --------------------------------------------------------------------------

bool onList(const U3vDevice* d) { return d->link.flink != nullptr; }

void insertCamera(U3vDevice* d) {
  kernel::spinLockAcquire(g->listLock);
  const bool added = !onList(d) && NT_SUCCESS(kernel::listInsertTail(&g->cameras, &d->link));
  if (added) ++g->cameraCount;
  kernel::spinLockRelease(g->listLock);
  if (added) takeControlReference();  // the device add's reference keeps the control device present
}

NTSTATUS removeCamera(U3vDevice* d) {
  kernel::spinLockAcquire(g->listLock);
  const bool unlinked = onList(d) && NT_SUCCESS(kernel::listRemoveEntry(&g->cameras, &d->link));
  if (unlinked) {
    --g->cameraCount;
    d->link = {};
  }
  kernel::spinLockRelease(g->listLock);
  if (!unlinked) return STATUS_INVALID_PARAMETER;
  releaseControlReference();
  return STATUS_SUCCESS;
}

template <class Visit>
void forEachCamera(Visit&& visit) {
  for (kernel::ListEntry* e = g->cameras.flink; e && e != &g->cameras; e = e->flink) {
    visit(reinterpret_cast<U3vDevice*>(reinterpret_cast<std::uint8_t*>(e) - offsetof(U3vDevice, link)));
  }
}

// The record as the list and record requests copy it: the handle words under their lock.
void copyRecord(U3vDevice* d, std::uint8_t* to) {
  kernel::spinLockAcquire(d->handleLock);
  kernel::copy(to, d->record, kRecordSize);
  kernel::spinLockRelease(d->handleLock);
}

// ---- camera devices -----------------------------------------------------------------------------

// Puts one member back to its state in a new device context.
template <class T>
void renew(T& member) {
  member.~T();
  new (&member) T();
}

template <class T, std::size_t N>
void renew(T (&members)[N]) {
  for (T& member : members) renew(member);
}

// Everything but the record, the reference flag, the handle lock and the gate
// goes. Member by member: requests waiting at the gate read it meanwhile.
void tearDown(U3vDevice* d) {
  Acquisition_Stop(d, 0);  // while the control channel can still switch the camera's stream off
  Acquisition_Quiesce(d);  // its worker may still switch it off after a count: done before the channels go
  EventChannel_Free(d);
  StreamChannel_Free(d);
  CtrlCh_Free(&d->control);
  ChannelObjects_Destroy(d);
  for (auto& s : d->strings) kernel::countedStringFree(&s);
  kernel::free(d->configuration);
  FreeManifest(&d->bootstrap);
  if (d->usb) WdfObjectDelete(d->usb);  // its pipes go with it
  renew(d->link);
  renew(d->device);
  renew(d->usb);
  renew(d->deviceDescriptor);
  renew(d->configuration);
  renew(d->configurationLength);
  renew(d->analysis);
  renew(d->strings);
  renew(d->bootstrap);
  renew(d->interfaces);
  renew(d->interfaceCount);
  renew(d->pipes);
  renew(d->pipeCount);
  renew(d->streamAvailable);
  renew(d->eventAvailable);
  renew(d->control);
  renew(d->stream);
  renew(d->events);
  renew(d->channels);
  renew(d->bufferQueue);
}

NTSTATUS onPrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST) {
  U3vDevice* d = DeviceContext(device);
  d->device = device;
  // A camera released and prepared again gets back the objects the release took.
  Gate_Close(d);
  NTSTATUS status = ChannelObjects_Create(d);
  if (NT_SUCCESS(status)) status = BringUp(d);
  Gate_Open(d);
  if (NT_SUCCESS(status)) insertCamera(d);
  return status;
}

bool surpriseRemoved(U3vDevice* d) {
  kernel::spinLockAcquire(d->handleLock);
  const bool removed = RecordWord(d, kRecFlags) & kFlagSurpriseRemoved;
  kernel::spinLockRelease(d->handleLock);
  return removed;
}

// Requests under way finish before the channels go; later ones find them
// gone. What the camera still owes them is not waited for: the transaction
// one waits in ends now, and the ones it would start next end at once. A
// camera removed in order is still told to switch its stream and events
// off, without waiting for what it delays.
NTSTATUS onReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
  U3vDevice* d = DeviceContext(device);
  const NTSTATUS status = removeCamera(d);
  CtrlCh_Abort(&d->control, STATUS_DEVICE_NOT_CONNECTED);
  Gate_Close(d);
  if (!surpriseRemoved(d)) CtrlCh_Resume(&d->control);
  tearDown(d);
  Gate_Open(d);
  return status;
}

// The gate is closed only while the channels change; what the camera is
// asked meanwhile is work of the driver's own, which a close of the camera's
// handle ends (the release and a pull end it as every exchange): a close
// never waits at the gate for the camera.
NTSTATUS onD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE previous) {
  U3vDevice* d = DeviceContext(device);
  if (previous != WdfPowerDeviceD3) return STATUS_SUCCESS;
  Gate_Close(d);
  const NTSTATUS opened = CtrlCh_Open(&d->control);
  Gate_Open(d);
  OwnWork wake(&d->control, d);
  if (NT_SUCCESS(opened) && NT_SUCCESS(EventChannel_Restart(d))) StreamChannel_Restart(d);
  return STATUS_SUCCESS;
}

NTSTATUS onD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE target) {
  U3vDevice* d = DeviceContext(device);
  if (target != WdfPowerDeviceD3) return STATUS_SUCCESS;
  {
    OwnWork sleep(&d->control, d);
    EventChannel_SwitchOff(d);
  }
  Gate_Close(d);
  EventChannel_Stop(d);
  CtrlCh_Close(&d->control);
  StreamChannel_Suspend(d);
  Gate_Open(d);
  return STATUS_SUCCESS;
}

void onSurpriseRemoval(WDFDEVICE device) {
  U3vDevice* d = DeviceContext(device);
  kernel::spinLockAcquire(d->handleLock);
  SetRecordWord(d, kRecFlags, RecordWord(d, kRecFlags) | kFlagSurpriseRemoved);
  kernel::spinLockRelease(d->handleLock);
  // The camera answers nothing any more: whoever waits for it stops now.
  CtrlCh_Abort(&d->control, STATUS_DEVICE_NOT_CONNECTED);
}

void onDeviceCleanup(WDFOBJECT object) {
  U3vDevice* d = DeviceContext(object);
  if (d->controlReference) {
    d->controlReference = 0;
    releaseControlReference();
  }
  kernel::spinLockFree(d->handleLock);
  d->handleLock = nullptr;
  kernel::spinLockFree(d->gate.lock);
  d->gate.lock = nullptr;
}

void onFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT file) {
  U3vDevice* d = DeviceContext(device);
  WDF_REQUEST_PARAMETERS params;
  WDF_REQUEST_PARAMETERS_INIT(&params);
  WdfRequestGetParameters(request, &params);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, FILE_CONTEXT);
  FILE_CONTEXT* fc = nullptr;
  NTSTATUS status = WdfObjectAllocateContext(file, &attributes, reinterpret_cast<PVOID*>(&fc));
  if (!NT_SUCCESS(status)) {
    WdfRequestComplete(request, status);
    return;
  }
  const ACCESS_MASK access = params.Parameters.Create.SecurityContext->DesiredAccess;
  const ULONG read = (access & kFileGenericRead) == kFileGenericRead;
  const ULONG write = (access & kFileGenericWrite) == kFileGenericWrite;
  const ULONG exclusive = params.Parameters.Create.ShareAccess != kFileShareRead;
  if (!write && (!read || exclusive)) status = STATUS_INVALID_PARAMETER;
  if (NT_SUCCESS(status)) {
    // The test and the counters under one lock: handles open concurrently.
    kernel::spinLockAcquire(d->handleLock);
    if ((exclusive && RecordWord(d, kRecOpen) > 0) || RecordWord(d, kRecExclusive) > 0 ||
        (write && RecordWord(d, kRecWriters) > 0)) {
      status = STATUS_ACCESS_DENIED;
    } else {
      SetRecordWord(d, kRecReaders, RecordWord(d, kRecReaders) + read);
      SetRecordWord(d, kRecWriters, RecordWord(d, kRecWriters) + write);
      SetRecordWord(d, kRecExclusive, RecordWord(d, kRecExclusive) + exclusive);
      SetRecordWord(d, kRecOpen, RecordWord(d, kRecOpen) + 1);
      *fc = FILE_CONTEXT{read, write, exclusive};
    }
    kernel::spinLockRelease(d->handleLock);
  }
  WdfRequestComplete(request, status);
}

void onFileClose(WDFFILEOBJECT file) {
  U3vDevice* d = DeviceContext(WdfFileObjectGetDevice(file));
  const FILE_CONTEXT* fc = FileContext(file);
  if (!fc) return;
  kernel::spinLockAcquire(d->handleLock);
  SetRecordWord(d, kRecReaders, RecordWord(d, kRecReaders) - fc->read);
  SetRecordWord(d, kRecWriters, RecordWord(d, kRecWriters) - fc->write);
  SetRecordWord(d, kRecExclusive, RecordWord(d, kRecExclusive) - fc->exclusive);
  SetRecordWord(d, kRecOpen, RecordWord(d, kRecOpen) - 1);
  kernel::spinLockRelease(d->handleLock);
}

void onFileCleanup(WDFFILEOBJECT file) {
  U3vDevice* d = DeviceContext(WdfFileObjectGetDevice(file));
  const FILE_CONTEXT* fc = FileContext(file);
  if (!fc || (!fc->write && !fc->exclusive)) return;
  if (surpriseRemoved(d)) return;
  // A wake or sleep that waits for the camera ends: the camera's owner
  // leaves. So does the rest of the driver's own work, which would hold the
  // camera from the next open.
  CtrlCh_CancelCaller(&d->control, d, STATUS_CANCELLED);
  Gate_Enter(d);
  OwnWork_EndChannels(d);
  Acquisition_Stop(d, kCleanupStopFlags);
  BufQ_ReleaseAll(d);
  EventQueues_FlushAndDisable(d);
  Gate_Leave(d);
}

// A cancel of a request that waits for the camera (its handle closes, or its
// caller gives up) ends the transaction it waits in; the request then
// completes on its own path with the cancel's status in its record.
void onCancelRequest(WDFREQUEST request) {
  U3vDevice* d = DeviceContext(WdfIoQueueGetDevice(WdfRequestGetIoQueue(request)));
  CtrlCh_CancelCaller(&d->control, request, STATUS_CANCELLED);
}

void onCameraIoctl(WDFQUEUE queue, WDFREQUEST request, std::size_t outputLength, std::size_t inputLength, ULONG code) {
  U3vDevice* d = DeviceContext(WdfIoQueueGetDevice(queue));
  std::uint8_t* buffer = nullptr;
  NTSTATUS retrieved;
  if (!retrieveRecord(request, outputLength, inputLength, &buffer, &retrieved)) return;
  Gate_Enter(d);
  // A wait for event data may go to a queue of its own, where its cancel
  // finds it; every other request holds no more than its transactions.
  ControlCaller caller;
  const bool cancelable = code != kIoctlWaitEventData && CtrlCh_AddCaller(&d->control, &caller, request);
  if (cancelable && WdfRequestMarkCancelableEx(request, onCancelRequest) == STATUS_CANCELLED)
    CtrlCh_CancelCaller(&d->control, request, STATUS_CANCELLED);
  const NTSTATUS status = DispatchDeviceIoctl(d, code, buffer, inputLength, inputLength, request);
  if (cancelable) {
    WdfRequestUnmarkCancelable(request);
    CtrlCh_RemoveCaller(&d->control, &caller);
  }
  Gate_Leave(d);
  if (status == STATUS_PENDING) return;  // the handler completes it
  WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, inputLength);
}

void onIoStop(WDFQUEUE, WDFREQUEST, ULONG) {}

NTSTATUS onDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDevicePrepareHardware = onPrepareHardware;
  pnp.EvtDeviceReleaseHardware = onReleaseHardware;
  pnp.EvtDeviceD0Entry = onD0Entry;
  pnp.EvtDeviceD0Exit = onD0Exit;
  pnp.EvtDeviceSurpriseRemoval = onSurpriseRemoval;
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  WDF_FILEOBJECT_CONFIG files;
  WDF_FILEOBJECT_CONFIG_INIT(&files, onFileCreate, onFileClose, onFileCleanup);
  WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Device);
  attributes.EvtCleanupCallback = onDeviceCleanup;
  WDFDEVICE device;
  NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  WDF_DEVICE_PNP_CAPABILITIES caps;
  WDF_DEVICE_PNP_CAPABILITIES_INIT(&caps);
  caps.Removable = WdfTrue;
  caps.SurpriseRemovalOK = WdfTrue;
  WdfDeviceSetPnpCapabilities(device, &caps);

  U3vDevice* d = new (DeviceContext(device)) U3vDevice();
  const ULONG number = g->nextNumber++;
  SetRecordWord(d, kRecNumber, number);
  d->device = device;
  d->handleLock = kernel::spinLockCreate();
  d->gate.lock = kernel::spinLockCreate();
  status = d->handleLock && d->gate.lock ? kernel::spinLockInitialize(d->handleLock) : STATUS_NO_MEMORY;
  if (NT_SUCCESS(status)) status = kernel::spinLockInitialize(d->gate.lock);
  if (NT_SUCCESS(status)) status = ChannelObjects_Create(d);
  if (NT_SUCCESS(status)) {
    char16_t link[32];
    status = kernel::formatWide(link, sizeof link, u"\\DosDevices\\%ws-%02u", kName, number);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, link);
    if (NT_SUCCESS(status)) status = WdfDeviceCreateSymbolicLink(device, &name);
  }
  if (NT_SUCCESS(status)) {
    WDF_IO_QUEUE_CONFIG queue;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
    queue.EvtIoDeviceControl = onCameraIoctl;
    queue.EvtIoStop = onIoStop;
    queue.Settings.Parallel.NumberOfPresentedRequests = 0xFFFFFFFFu;
    status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  }
  if (NT_SUCCESS(status)) status = referenceOrCreateControlDevice(WdfDeviceGetDriver(device));
  if (!NT_SUCCESS(status)) {
    tearDown(d);
    return status;
  }
  d->controlReference = 1;
  return STATUS_SUCCESS;
}

void onDriverCleanup(WDFOBJECT) {
  if (!g) return;
  g->backend.reset();
  kernel::spinLockFree(g->listLock);
  kernel::spinLockFree(g->controlLock);
  DescParser_Release();
  delete g;
  g = nullptr;
}

std::filesystem::path moduleFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&moduleFolder), &info) || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

}  // namespace

// ---- requests -------------------------------------------------------------------------------------

NTSTATUS DispatchControlIoctl(std::uint32_t code, std::uint8_t* record, std::size_t inputLength,
                              std::size_t outputLength) {
  const auto fits = [&](std::uint64_t n) { return record && inputLength >= n && outputLength >= n; };
  switch (code) {
    case kIoctlGetDeviceList: {
      if (!fits(12 + kRecordSize)) return STATUS_INVALID_PARAMETER;
      const std::uint32_t capacity = getLe<std::uint32_t>(record + 4);
      if (!fits(12 + std::uint64_t{kRecordSize} * capacity)) return STATUS_INVALID_PARAMETER;
      kernel::spinLockAcquire(g->listLock);
      const auto cameras = static_cast<std::uint32_t>(g->cameraCount.load());
      putLe<std::uint32_t>(record + 8, cameras);
      if (capacity >= cameras) {
        std::uint8_t* at = record + 12;
        forEachCamera([&](U3vDevice* d) {
          copyRecord(d, at);
          at += kRecordSize;
        });
      }
      kernel::spinLockRelease(g->listLock);
      putLe<std::uint32_t>(record, 0);
      return STATUS_SUCCESS;
    }
    case kIoctlGetDeviceDescriptor: {
      if (!fits(4 + kRecordSize)) return STATUS_INVALID_PARAMETER;
      const std::uint32_t number = getLe<std::uint32_t>(record + 4);
      NTSTATUS status = STATUS_NO_SUCH_DEVICE;
      kernel::spinLockAcquire(g->listLock);
      forEachCamera([&](U3vDevice* d) {
        if (status == STATUS_NO_SUCH_DEVICE && RecordWord(d, kRecNumber) == number) {
          copyRecord(d, record + 4);
          status = STATUS_SUCCESS;
        }
      });
      kernel::spinLockRelease(g->listLock);
      putLe<std::uint32_t>(record, static_cast<std::uint32_t>(status));
      return status;
    }
    case kIoctlGetDriverVersion:
      if (!fits(12)) return STATUS_INVALID_PARAMETER;
      putLe<std::uint32_t>(record, 0);
      putLe<std::uint32_t>(record + 4, kDriverVersion);
      putLe<std::uint32_t>(record + 8, 0);
      return STATUS_SUCCESS;
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

namespace {

// A register or URL request whose data would reach past the record is refused.
NTSTATUS registerAccess(U3vDevice* d, std::uint32_t code, std::uint8_t* record, std::size_t length) {
  const std::uint64_t address = getLe<std::uint64_t>(record + 4);
  const std::uint32_t count = getLe<std::uint32_t>(record + 12);
  std::uint32_t done = 0;
  NTSTATUS status = STATUS_INVALID_PARAMETER;
  if (20 + std::uint64_t{count} <= length) {
    status = code == kIoctlReadMemory ? ReadMemory(&d->control, address, record + 20, count, &done)
                                      : WriteMemory(&d->control, address, record + 20, count, &done);
  }
  putLe<std::uint32_t>(record + 16, done);
  return status;
}

NTSTATUS resetPipe(U3vDevice* d, std::uint32_t pipe) {
  PipeSlot slot;
  switch (pipe) {
    case 0x01: slot = kControlOut; break;
    case 0x81: slot = kControlIn; break;
    case 0x82:
    case 0x182: slot = kStreamIn; break;
    case 0x83: slot = kEventIn; break;
    default: return STATUS_INVALID_PARAMETER;
  }
  if (!d->usb || !d->pipes[slot]) return STATUS_UNSUCCESSFUL;
  return HaltEndpoint(d->usb, d->pipes[slot]);
}

}  // namespace

NTSTATUS DispatchDeviceIoctl(U3vDevice* d, std::uint32_t code, std::uint8_t* record, std::size_t inputLength,
                             std::size_t outputLength, WDFREQUEST request) {
  const auto fits = [&](std::uint64_t n) { return record && inputLength >= n && outputLength >= n; };
  const auto exactly = [&](std::uint64_t n) { return record && inputLength == n && outputLength == n; };
  const auto answer = [&](NTSTATUS status) {
    putLe<std::uint32_t>(record, static_cast<std::uint32_t>(status));
    return status;
  };
  switch (code) {
    case kIoctlGetDeviceInfo:
      if (!fits(24)) return STATUS_INVALID_PARAMETER;
      kernel::spinLockAcquire(d->handleLock);
      kernel::copy(record + 4, d->record + kRecFlags, 20);
      kernel::spinLockRelease(d->handleLock);
      return answer(STATUS_SUCCESS);
    case kIoctlReadMemory:
    case kIoctlWriteMemory:
      if (!fits(21)) return STATUS_INVALID_PARAMETER;
      return answer(registerAccess(d, code, record, inputLength));
    case kIoctlGetPortUrlCount: {
      if (!fits(8)) return STATUS_INVALID_PARAMETER;
      std::uint32_t count = 0;
      const NTSTATUS status = PortUrlCount(d, &count);
      if (!NT_SUCCESS(status)) return answer(status);
      putLe<std::uint32_t>(record + 4, count);
      return status;
    }
    case kIoctlGetPortUrls: {
      if (!fits(12)) return STATUS_INVALID_PARAMETER;
      const std::uint32_t size = getLe<std::uint32_t>(record + 4);
      if (12 + std::uint64_t{size} > inputLength) return answer(STATUS_INVALID_PARAMETER);
      std::uint32_t needed = 0;
      const NTSTATUS status = PortUrls(d, size, &needed, reinterpret_cast<char*>(record + 12));
      putLe<std::uint32_t>(record + 8, needed);
      return answer(status);
    }
    case kIoctlGetPortUrlInfo: {
      if (!fits(24)) return STATUS_INVALID_PARAMETER;
      const std::uint32_t size = getLe<std::uint32_t>(record + 16);
      if (24 + std::uint64_t{size} > inputLength) return answer(STATUS_INVALID_PARAMETER);
      std::uint32_t type = 0, needed = 0;
      const NTSTATUS status = PortUrlInfo(d, getLe<std::uint32_t>(record + 4), getLe<std::uint32_t>(record + 8), &type,
                                          size, &needed, record + 24);
      putLe<std::uint32_t>(record + 12, type);
      putLe<std::uint32_t>(record + 20, needed);
      return answer(status);
    }
    case kIoctlBufferCommand: {
      if (!fits(12)) return STATUS_INVALID_PARAMETER;
      const std::uint32_t sub = getLe<std::uint32_t>(record + 4);
      if (sub >= 1 && sub <= 4 && !fits(108)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    }
    case kIoctlAcquisitionCommand:
    case kIoctlStopAcquisition:
      if (!fits(8)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlGetStreamInfo:
      if (!fits(105)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlStartAcquisition:
      if (!fits(16)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlEventControl:
      if (!exactly(12)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlGetEventInfo:
      if (!exactly(28)) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlWaitEventData:
      if (!fits(20) || !exactly(20 + std::uint64_t{getLe<std::uint32_t>(record + 16)})) return STATUS_INVALID_PARAMETER;
      return DispatchChannelIoctl(d, code, record, static_cast<std::uint32_t>(inputLength), request);
    case kIoctlResetPipe:
      if (!fits(4)) return STATUS_INVALID_PARAMETER;
      return resetPipe(d, getLe<std::uint32_t>(record));  // never reported in the record
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

}  // namespace u3v

extern "C" __attribute__((visibility("default"))) std::int32_t DriverEntry(void* driver, const char* registryPath) {
  using namespace u3v;
  if (g) return STATUS_DEVICE_BUSY;
  g = new (std::nothrow) DriverState;
  if (!g) return STATUS_NO_MEMORY;
  g->poolZeroing = kernel::queryPoolZeroing();
  NTSTATUS status = DescParser_Register();
  if (!NT_SUCCESS(status)) {
    delete g;
    g = nullptr;
    return status;
  }
  kernel::listInitialize(&g->cameras);
  g->listLock = kernel::spinLockCreate();
  g->controlLock = kernel::spinLockCreate();
  if (!g->listLock || !g->controlLock) {
    status = STATUS_NO_MEMORY;
  } else {
    kernel::spinLockInitialize(g->listLock);
    kernel::spinLockInitialize(g->controlLock);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = onDriverCleanup;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, onDeviceAdd);
    status = WdfDriverCreate(driver, registryPath, &attributes, &config, WDF_NO_HANDLE);
  }
  if (!NT_SUCCESS(status)) {
    kernel::spinLockFree(g->listLock);
    kernel::spinLockFree(g->controlLock);
    DescParser_Release();
    delete g;
    g = nullptr;
    return status;
  }
  // The back end presents its cameras once the driver can take them.
  g->backend = u3vusb::start(u3vusb::readChoice(moduleFolder()));
  return STATUS_SUCCESS;
}
