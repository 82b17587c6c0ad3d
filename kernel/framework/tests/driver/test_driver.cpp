// A small driver over the framework, loaded as an installed driver by the
// framework's tests. Each USB device it is given becomes
// "\DosDevices\TAVREN_u3vcore-NN"; it admits handles by access and sharing,
// keeps a read going on the bulk IN pipe, parks requests in a manual queue
// until data arrives, writes to the bulk OUT pipe, completes requests from a
// work item and holds one marked cancelable until it is cancelled.
#include <atomic>
#include <cstring>

#include "kernel/support.h"
#include "kmdf/wdf.h"

namespace {

constexpr ULONG kIoctlInfo = 0x222000;
constexpr ULONG kIoctlEcho = 0x222004;
constexpr ULONG kIoctlPark = 0x222008;
constexpr ULONG kIoctlSend = 0x22200C;
constexpr ULONG kIoctlWork = 0x222010;
constexpr ULONG kIoctlHold = 0x222014;
constexpr std::size_t kReadSize = 64;

struct DEVICE_CONTEXT {
  ULONG number;
  WDFUSBDEVICE usb;
  WDFUSBPIPE in, out;
  WDFQUEUE parked;
  WDFREQUEST read;
  WDFMEMORY readMemory;
  std::uint8_t* readBuffer;
  kernel::KEvent* readIdle;
  kernel::SpinLock* lock;
  std::atomic<bool> stopping;
  ULONG opens, writers, cleanups, closes;
  char log[32];
  char product[32];
  WDFWORKITEM work;
  WDFREQUEST workRequest;
  ULONG works;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, DeviceContext)

struct FILE_CONTEXT {
  ULONG write;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FILE_CONTEXT, FileContext)

struct PIPE_CONTEXT {
  ULONG maximumPacketSize;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(PIPE_CONTEXT, PipeContext)

std::atomic<ULONG> nextNumber{1};
void* driverState = nullptr;  // a pool block held while the driver is loaded

void logEvent(DEVICE_CONTEXT* c, char what) {
  kernel::spinLockAcquire(c->lock);
  const std::size_t n = std::strlen(c->log);
  if (n + 1 < sizeof c->log) c->log[n] = what;
  kernel::spinLockRelease(c->lock);
}

// ---- the read on the IN pipe ------------------------------------------------------

void onReadComplete(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context);

NTSTATUS sendRead(DEVICE_CONTEXT* c) {
  WDF_REQUEST_REUSE_PARAMS reuse;
  WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
  NTSTATUS status = WdfRequestReuse(c->read, &reuse);
  if (NT_SUCCESS(status)) status = WdfUsbTargetPipeFormatRequestForRead(c->in, c->read, c->readMemory, nullptr);
  if (!NT_SUCCESS(status)) return status;
  WdfRequestSetCompletionRoutine(c->read, onReadComplete, c);
  kernel::eventClear(c->readIdle);
  WDF_REQUEST_SEND_OPTIONS options;
  WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
  if (!WdfRequestSend(c->read, WdfUsbTargetPipeGetIoTarget(c->in), &options)) {
    kernel::eventSet(c->readIdle);
    return WdfRequestGetStatus(c->read);
  }
  return STATUS_SUCCESS;
}

// Data from the camera completes the oldest parked request.
void deliver(DEVICE_CONTEXT* c, const std::uint8_t* data, std::size_t length) {
  WDFREQUEST parked;
  if (!NT_SUCCESS(WdfIoQueueRetrieveNextRequest(c->parked, &parked))) return;
  void* buffer = nullptr;
  std::size_t size = 0;
  if (!NT_SUCCESS(WdfRequestRetrieveInputBuffer(parked, 4, &buffer, &size))) {
    WdfRequestComplete(parked, STATUS_INVALID_PARAMETER);
    return;
  }
  const auto n = static_cast<std::uint32_t>(std::min(length, size - 4));
  std::memcpy(buffer, &n, 4);
  std::memcpy(static_cast<std::uint8_t*>(buffer) + 4, data, n);
  WdfRequestCompleteWithInformation(parked, STATUS_SUCCESS, size);
}

void onReadComplete(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
  auto* c = static_cast<DEVICE_CONTEXT*>(context);
  const NTSTATUS status = params->IoStatus.Status;
  if (NT_SUCCESS(status)) deliver(c, c->readBuffer, params->Parameters.Usb.Completion->Parameters.PipeRead.Length);
  if (NT_SUCCESS(status) && !c->stopping && NT_SUCCESS(sendRead(c))) {
    // A stop that came meanwhile may have missed the new read.
    if (c->stopping) WdfRequestCancelSentRequest(c->read);
    return;
  }
  kernel::eventSet(c->readIdle);
}

// ---- requests --------------------------------------------------------------------------

NTSTATUS sendToPipe(DEVICE_CONTEXT* c, const void* data, std::size_t length) {
  void* copy = kernel::allocate(length);
  if (!copy) return STATUS_NO_MEMORY;
  kernel::copy(copy, data, length);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = c->out;
  WDFREQUEST request;
  NTSTATUS status = WdfRequestCreate(&attributes, WdfUsbTargetPipeGetIoTarget(c->out), &request);
  if (NT_SUCCESS(status)) {
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = request;
    WDFMEMORY memory;
    status = WdfMemoryCreatePreallocated(&attributes, copy, length, &memory);
    if (NT_SUCCESS(status)) status = WdfUsbTargetPipeFormatRequestForWrite(c->out, request, memory, nullptr);
    if (NT_SUCCESS(status)) {
      WDF_REQUEST_SEND_OPTIONS options;
      WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
      WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(1000));
      WdfRequestSend(request, WdfUsbTargetPipeGetIoTarget(c->out), &options);
      status = WdfRequestGetStatus(request);
    }
    WdfObjectDelete(request);
  }
  kernel::free(copy);
  return status;
}

void onWork(WDFWORKITEM item) {
  auto* c = DeviceContext(WdfWorkItemGetParentObject(item));
  WDFREQUEST request = c->workRequest;
  c->workRequest = nullptr;
  ++c->works;
  void* buffer;
  std::size_t size;
  if (request && NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 8, &buffer, &size))) {
    std::memcpy(static_cast<std::uint8_t*>(buffer) + 4, &c->works, 4);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, size);
  } else if (request) {
    WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
  }
}

// A held request ends when it is cancelled: its record says the routine ran.
void onCancelHeld(WDFREQUEST request) {
  void* buffer = nullptr;
  std::size_t size = 0;
  if (NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 4, &buffer, &size))) {
    const std::uint32_t ran = 1;
    std::memcpy(buffer, &ran, 4);
  }
  WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, size);
}

void onDeviceControl(WDFQUEUE queue, WDFREQUEST request, std::size_t, std::size_t inputLength, ULONG code) {
  auto* c = DeviceContext(WdfIoQueueGetDevice(queue));
  void* buffer = nullptr;
  std::size_t size = 0;
  NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 0, &buffer, &size);
  if (!NT_SUCCESS(status)) {
    WdfRequestComplete(request, status);
    return;
  }
  auto* record = static_cast<std::uint8_t*>(buffer);
  switch (code) {
    case kIoctlInfo: {
      std::uint8_t info[4 + 5 * 4 + 32 + 32] = {};
      kernel::spinLockAcquire(c->lock);
      const ULONG words[5] = {c->number, c->opens, c->cleanups, c->closes, c->works};
      std::memcpy(info + 4, words, sizeof words);
      std::memcpy(info + 24, c->log, sizeof c->log);
      kernel::spinLockRelease(c->lock);
      std::memcpy(info + 56, c->product, sizeof c->product);
      const std::size_t n = std::min(size, sizeof info);
      std::memcpy(record, info, n);
      WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, n);
      return;
    }
    case kIoctlEcho:
      WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, inputLength);
      return;
    case kIoctlPark:
      status = WdfRequestForwardToIoQueue(request, c->parked);
      if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);
      return;
    case kIoctlSend:
      if (size < 4) break;
      status = sendToPipe(c, record + 4, size - 4);
      std::memcpy(record, &status, 4);
      WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, size);
      return;
    case kIoctlWork:
      c->workRequest = request;
      WdfWorkItemEnqueue(c->work);
      return;
    case kIoctlHold:
      if (WdfRequestMarkCancelableEx(request, onCancelHeld) == STATUS_CANCELLED)
        WdfRequestComplete(request, STATUS_CANCELLED);
      return;
    default:
      break;
  }
  WdfRequestComplete(request, code == kIoctlSend ? STATUS_INVALID_PARAMETER : STATUS_INVALID_DEVICE_REQUEST);
}

void onCanceledOnQueue(WDFQUEUE, WDFREQUEST request) { WdfRequestComplete(request, STATUS_CANCELLED); }

// ---- handles ---------------------------------------------------------------------------

void onFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT file) {
  auto* c = DeviceContext(device);
  WDF_REQUEST_PARAMETERS params;
  WDF_REQUEST_PARAMETERS_INIT(&params);
  WdfRequestGetParameters(request, &params);
  const ACCESS_MASK access = params.Parameters.Create.SecurityContext->DesiredAccess;
  const bool read = (access & 0x120089u) == 0x120089u;
  const bool write = (access & 0x120116u) == 0x120116u;
  const bool exclusive = params.Parameters.Create.ShareAccess != 1;
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, FILE_CONTEXT);
  FILE_CONTEXT* fc = nullptr;
  NTSTATUS status = WdfObjectAllocateContext(file, &attributes, reinterpret_cast<PVOID*>(&fc));
  if (NT_SUCCESS(status) && !write && (!read || exclusive)) status = STATUS_INVALID_PARAMETER;
  if (NT_SUCCESS(status)) {
    kernel::spinLockAcquire(c->lock);
    if ((exclusive && c->opens > 0) || (write && c->writers > 0)) {
      status = STATUS_ACCESS_DENIED;
    } else {
      ++c->opens;
      if (write) ++c->writers;
      fc->write = write;
    }
    kernel::spinLockRelease(c->lock);
  }
  if (NT_SUCCESS(status)) logEvent(c, 'O');
  WdfRequestComplete(request, status);
}

void onFileCleanup(WDFFILEOBJECT file) {
  auto* c = DeviceContext(WdfFileObjectGetDevice(file));
  kernel::spinLockAcquire(c->lock);
  ++c->cleanups;
  kernel::spinLockRelease(c->lock);
  logEvent(c, 'U');
}

void onFileClose(WDFFILEOBJECT file) {
  auto* c = DeviceContext(WdfFileObjectGetDevice(file));
  kernel::spinLockAcquire(c->lock);
  ++c->closes;
  --c->opens;
  if (FileContext(file)->write) --c->writers;
  kernel::spinLockRelease(c->lock);
  logEvent(c, 'C');
}

// ---- plug and play ----------------------------------------------------------------------

NTSTATUS onPrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST) {
  auto* c = DeviceContext(device);
  WDF_USB_DEVICE_CREATE_CONFIG config;
  WDF_USB_DEVICE_CREATE_CONFIG_INIT(&config, USBD_CLIENT_CONTRACT_VERSION_602);
  NTSTATUS status = WdfUsbTargetDeviceCreateWithParameters(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &c->usb);
  if (!NT_SUCCESS(status)) return status;
  USB_DEVICE_DESCRIPTOR descriptor;
  WdfUsbTargetDeviceGetDeviceDescriptor(c->usb, &descriptor);
  USHORT chars = 0;
  status = WdfUsbTargetDeviceQueryString(c->usb, nullptr, nullptr, nullptr, &chars, descriptor.iProduct, 0x0409);
  if (NT_SUCCESS(status) && chars > 0 && chars < 32) {
    USHORT text[32];
    WdfUsbTargetDeviceQueryString(c->usb, nullptr, nullptr, text, &chars, descriptor.iProduct, 0x0409);
    for (USHORT i = 0; i < chars; ++i) c->product[i] = static_cast<char>(text[i]);
  }
  WDF_OBJECT_ATTRIBUTES pipeAttributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&pipeAttributes, PIPE_CONTEXT);
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
  status = WdfUsbTargetDeviceSelectConfig(c->usb, &pipeAttributes, &params);
  if (!NT_SUCCESS(status)) return status;
  WDFUSBINTERFACE iface = WdfUsbTargetDeviceGetInterface(c->usb, 0);
  for (UCHAR i = 0; i < WdfUsbInterfaceGetNumConfiguredPipes(iface); ++i) {
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(iface, i, &info);
    if (info.PipeType != WdfUsbPipeTypeBulk) continue;
    WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(pipe);
    PipeContext(pipe)->maximumPacketSize = info.MaximumPacketSize;
    (WdfUsbTargetPipeIsInEndpoint(pipe) ? c->in : c->out) = pipe;
  }
  if (!c->in || !c->out) return STATUS_UNSUCCESSFUL;
  c->readBuffer = static_cast<std::uint8_t*>(kernel::allocate(kReadSize));
  c->readIdle = kernel::eventCreate();
  if (!c->readBuffer || !c->readIdle) return STATUS_NO_MEMORY;
  kernel::eventInitialize(c->readIdle, kernel::kNotificationEvent, kernel::kSignalled);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = c->in;
  status = WdfRequestCreate(&attributes, WdfUsbTargetPipeGetIoTarget(c->in), &c->read);
  if (!NT_SUCCESS(status)) return status;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = c->read;
  return WdfMemoryCreatePreallocated(&attributes, c->readBuffer, kReadSize, &c->readMemory);
}

NTSTATUS onReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
  auto* c = DeviceContext(device);
  if (c->usb) WdfObjectDelete(c->usb);  // pipes, the read and its memory go with it
  c->usb = nullptr;
  c->in = c->out = nullptr;
  c->read = nullptr;
  kernel::free(c->readBuffer);
  c->readBuffer = nullptr;
  kernel::eventFree(c->readIdle);
  c->readIdle = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS onD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  auto* c = DeviceContext(device);
  c->stopping = false;
  return sendRead(c);
}

NTSTATUS onD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
  auto* c = DeviceContext(device);
  c->stopping = true;
  WdfRequestCancelSentRequest(c->read);
  kernel::eventWait(c->readIdle, 5000);
  return STATUS_SUCCESS;
}

void onDeviceCleanup(WDFOBJECT device) {
  auto* c = DeviceContext(device);
  kernel::spinLockFree(c->lock);
  c->lock = nullptr;
}

NTSTATUS onDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDevicePrepareHardware = onPrepareHardware;
  pnp.EvtDeviceReleaseHardware = onReleaseHardware;
  pnp.EvtDeviceD0Entry = onD0Entry;
  pnp.EvtDeviceD0Exit = onD0Exit;
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  WDF_FILEOBJECT_CONFIG files;
  WDF_FILEOBJECT_CONFIG_INIT(&files, onFileCreate, onFileClose, onFileCleanup);
  WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DEVICE_CONTEXT);
  attributes.EvtCleanupCallback = onDeviceCleanup;
  WDFDEVICE device;
  NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* c = DeviceContext(device);
  c->lock = kernel::spinLockCreate();
  if (!c->lock) return STATUS_NO_MEMORY;
  kernel::spinLockInitialize(c->lock);
  c->number = nextNumber++;

  char16_t link[32];
  status = kernel::formatWide(link, sizeof link, u"\\DosDevices\\%ws-%02u", u"TAVREN_u3vcore", c->number);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, link);
  status = WdfDeviceCreateSymbolicLink(device, &name);
  if (!NT_SUCCESS(status)) return status;

  WDF_IO_QUEUE_CONFIG queue;
  WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
  queue.EvtIoDeviceControl = onDeviceControl;
  status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
  if (!NT_SUCCESS(status)) return status;
  WDF_IO_QUEUE_CONFIG_INIT(&queue, WdfIoQueueDispatchManual);
  queue.EvtIoCanceledOnQueue = onCanceledOnQueue;
  status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, &c->parked);
  if (!NT_SUCCESS(status)) return status;

  WDF_WORKITEM_CONFIG work;
  WDF_WORKITEM_CONFIG_INIT(&work, onWork);
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.ParentObject = device;
  return WdfWorkItemCreate(&work, &attributes, &c->work);
}

void onDriverCleanup(WDFOBJECT) {
  kernel::free(driverState);
  driverState = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DriverEntry(void* driver, const char* registryPath) {
  driverState = kernel::allocate(16);
  WDF_OBJECT_ATTRIBUTES attributes;
  WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
  attributes.EvtCleanupCallback = onDriverCleanup;
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, onDeviceAdd);
  const NTSTATUS status = WdfDriverCreate(driver, registryPath, &attributes, &config, WDF_NO_HANDLE);
  if (!NT_SUCCESS(status)) {
    kernel::free(driverState);
    driverState = nullptr;
  }
  return status;
}
