// Memory objects, requests the driver creates and sends, and the USB target
// device, its interfaces and pipes over the bus.
#include <algorithm>
#include <cstring>

#include "fx.h"

namespace kmdf {

struct FxSend {
  std::shared_ptr<bus::Transfer> transfer;
  std::shared_ptr<bus::UsbDevice> usb;
  std::atomic<std::uint64_t> timer{0};
  std::atomic<bool> timedOut{false};
};

namespace {

std::chrono::milliseconds timeoutOf(PWDF_REQUEST_SEND_OPTIONS options, std::chrono::milliseconds fallback) {
  if (!options || !(options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) || options->Timeout == 0) return fallback;
  // Relative times are negative 100 ns counts; an absolute one is taken as relative too.
  const LONGLONG t = options->Timeout < 0 ? -options->Timeout : options->Timeout;
  return std::chrono::milliseconds(std::max<LONGLONG>(1, t / 10000));
}

constexpr auto kNoTimeout = std::chrono::milliseconds(-1);

FxDriver* driverOfTarget(FxPipe* pipe) {
  FxDevice* device = pipe ? deviceOf(pipe) : nullptr;
  return device ? device->driver : nullptr;
}

// Parses the configuration into interfaces (setting 0) and their endpoints.
void parseInterfaces(FxUsbDevice* u) {
  const auto& c = u->configuration;
  FxUsbInterface* current = nullptr;
  for (std::size_t i = 0; i + 2 <= c.size();) {
    const std::uint8_t length = c[i];
    if (length < 2 || i + length > c.size()) break;
    const std::uint8_t type = c[i + 1];
    if (type == 4 && length >= 9) {
      current = nullptr;
      if (c[i + 3] == 0) {  // setting 0
        auto* iface = new FxUsbInterface;
        iface->owner = u;
        std::memcpy(&iface->descriptor, &c[i], sizeof(USB_INTERFACE_DESCRIPTOR));
        if (NT_SUCCESS(initObject(iface, nullptr, u))) {
          u->interfaces.push_back(iface);
          current = iface;
        } else {
          discard(iface);
        }
      }
    } else if (type == 5 && length >= 7 && current) {
      current->endpoints.push_back(FxEndpoint{c[i + 2], c[i + 3], static_cast<std::uint16_t>(c[i + 4] | c[i + 5] << 8),
                                              c[i + 6]});
    }
    i += length;
  }
}

WDF_USB_PIPE_TYPE pipeTypeOf(std::uint8_t attributes) {
  switch (attributes & 3) {
    case 0: return WdfUsbPipeTypeControl;
    case 1: return WdfUsbPipeTypeIsochronous;
    case 2: return WdfUsbPipeTypeBulk;
    default: return WdfUsbPipeTypeInterrupt;
  }
}

// Ends a sent request: its status, completion parameters and routine.
void finishSend(FxRequest* r, const std::shared_ptr<FxSend>& send, const bus::Completion& c, bool synchronous) {
  if (const auto timer = send->timer.load()) cancelTimer(timer);
  PFN_WDF_REQUEST_COMPLETION_ROUTINE routine;
  WDFCONTEXT context;
  {
    std::lock_guard lock(r->mutex);
    r->status = send->timedOut && c.status == STATUS_CANCELLED ? STATUS_IO_TIMEOUT : c.status;
    r->usbParams.UsbdStatus = c.usbdStatus;
    r->usbParams.Type = r->format;
    if (r->format == WdfUsbRequestTypePipeRead) {
      r->usbParams.Parameters.PipeRead.Buffer = handleOf<WDFMEMORY>(r->memory);
      r->usbParams.Parameters.PipeRead.Length = c.length;
      r->usbParams.Parameters.PipeRead.Offset = r->hasOffset ? r->offset.BufferOffset : 0;
    } else {
      r->usbParams.Parameters.PipeWrite.Buffer = handleOf<WDFMEMORY>(r->memory);
      r->usbParams.Parameters.PipeWrite.Length = c.length;
      r->usbParams.Parameters.PipeWrite.Offset = r->hasOffset ? r->offset.BufferOffset : 0;
    }
    WDF_REQUEST_COMPLETION_PARAMS_INIT(&r->completionParams);
    r->completionParams.Type = WdfRequestTypeUsb;
    r->completionParams.IoStatus.Status = r->status;
    r->completionParams.IoStatus.Information = c.length;
    r->completionParams.Parameters.Usb.Completion = &r->usbParams;
    r->information = c.length;
    r->send.reset();
    routine = synchronous ? nullptr : r->completionRoutine;
    context = r->completionContext;
  }
  if (routine) routine(handleOf<WDFREQUEST>(r), handleOf<WDFIOTARGET>(r->target), &r->completionParams, context);
}

}  // namespace
}  // namespace kmdf

using namespace kmdf;

// ---- memory -----------------------------------------------------------------------

NTSTATUS WdfMemoryCreatePreallocated(PWDF_OBJECT_ATTRIBUTES attributes, PVOID buffer, std::size_t bufferSize,
                                     WDFMEMORY* memory) {
  if (!buffer || bufferSize == 0 || !memory) return STATUS_INVALID_PARAMETER;
  auto* m = new FxMemory;
  m->buffer = buffer;
  m->size = bufferSize;
  const NTSTATUS status = initObject(m, attributes, nullptr);
  if (!NT_SUCCESS(status)) {
    discard(m);
    return status;
  }
  *memory = handleOf<WDFMEMORY>(m);
  return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryAssignBuffer(WDFMEMORY memory, PVOID buffer, std::size_t bufferSize) {
  auto* m = objectOf<FxMemory>(memory, FxType::Memory);
  if (!m || !buffer || bufferSize == 0) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(m->mutex);
  m->buffer = buffer;
  m->size = bufferSize;
  return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY memory, std::size_t* bufferSize) {
  auto* m = objectOf<FxMemory>(memory, FxType::Memory);
  if (!m) return nullptr;
  std::lock_guard lock(m->mutex);
  if (bufferSize) *bufferSize = m->size;
  return m->buffer;
}

// ---- requests the driver creates ---------------------------------------------------------

NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFIOTARGET target, WDFREQUEST* request) {
  if (!request) return STATUS_INVALID_PARAMETER;
  auto* pipe = objectOf<FxPipe>(target, FxType::UsbPipe);
  auto* r = new FxRequest;
  r->target = pipe;
  const NTSTATUS status = initObject(r, attributes, driverOfTarget(pipe));
  if (!NT_SUCCESS(status)) {
    discard(r);
    return status;
  }
  *request = handleOf<WDFREQUEST>(r);
  return STATUS_SUCCESS;
}

NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS params) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r || r->io) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(r->mutex);
  if (r->send) return STATUS_INVALID_DEVICE_REQUEST;  // still sent
  r->status = params ? params->Status : STATUS_SUCCESS;
  r->format = WdfUsbRequestTypeInvalid;
  r->memory = nullptr;
  r->hasOffset = false;
  r->completionRoutine = nullptr;
  r->completionContext = nullptr;
  r->information = 0;
  r->completionParams = WDF_REQUEST_COMPLETION_PARAMS{};
  r->usbParams = WDF_USB_REQUEST_COMPLETION_PARAMS{};
  return STATUS_SUCCESS;
}

void WdfRequestSetCompletionRoutine(WDFREQUEST request, PFN_WDF_REQUEST_COMPLETION_ROUTINE routine, WDFCONTEXT context) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return;
  std::lock_guard lock(r->mutex);
  r->completionRoutine = routine;
  r->completionContext = context;
}

NTSTATUS WdfRequestAllocateTimer(WDFREQUEST request) {
  return objectOf<FxRequest>(request, FxType::Request) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_SEND_OPTIONS options) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  auto* pipe = objectOf<FxPipe>(target, FxType::UsbPipe);
  if (!r) return FALSE;
  const ULONG flags = options ? options->Flags : 0;
  const bool synchronous = flags & WDF_REQUEST_SEND_OPTION_SYNCHRONOUS;
  const bool forget = flags & WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET;
  auto send = std::make_shared<FxSend>();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::weak_ptr<FxSend> weak = send;
  {
    std::lock_guard lock(r->mutex);
    if (r->send || !pipe || r->format == WdfUsbRequestTypeInvalid || pipe != r->target) {
      r->status = r->send ? STATUS_INVALID_DEVICE_REQUEST : STATUS_INVALID_DEVICE_STATE;
      return FALSE;
    }
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (r->memory) {
      std::lock_guard lockMemory(r->memory->mutex);
      std::size_t start = r->hasOffset ? r->offset.BufferOffset : 0;
      std::size_t size = r->memory->size > start ? r->memory->size - start : 0;
      if (r->hasOffset && r->offset.BufferLength) size = std::min(size, r->offset.BufferLength);
      data = static_cast<std::uint8_t*>(r->memory->buffer) + start;
      length = static_cast<std::uint32_t>(size);
    }
    send->usb = pipe->usb;
    // Complete before anyone sees it: a cancel may look at it from another thread.
    send->transfer = std::make_shared<bus::Transfer>(
        pipe->info.EndpointAddress, data, length,
        [r, pipe, weak, synchronous, forget, &m, &cv, &done](const bus::Completion& c) {
          const auto self = std::this_thread::get_id();
          {
            std::lock_guard lock(pipe->sendsMutex);
            ++pipe->completing[self];
          }
          auto s = weak.lock();
          if (s && !forget) finishSend(r, s, c, synchronous);
          if (s && forget) {
            std::lock_guard lock(r->mutex);
            r->send.reset();
          }
          if (!synchronous) release(r);
          {
            // Our references go before the pipe hears that the send ended: once it
            // has, the pipe and what it holds may go on another thread.
            std::lock_guard lock(pipe->sendsMutex);
            if (s) std::erase(pipe->sends, s);
            s.reset();
            if (--pipe->completing[self] == 0) pipe->completing.erase(self);
            pipe->sendsIdle.notify_all();
          }
          if (synchronous) {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
          }
        });
    r->send = send;
    r->status = STATUS_PENDING;
  }
  addRef(r);  // the framework holds a sent request until it ends
  {
    std::lock_guard lock(pipe->sendsMutex);
    pipe->sends.push_back(send);
  }
  const auto timeout = timeoutOf(options, kNoTimeout);
  if (!synchronous && timeout != kNoTimeout) {
    std::weak_ptr<FxSend> t = send;
    send->timer = scheduleTimer(std::chrono::steady_clock::now() + timeout, [t] {
      if (auto s = t.lock()) {
        s->timedOut = true;
        s->usb->cancel(s->transfer);
      }
    });
  }
  auto transfer = send->transfer;
  pipe->usb->submit(transfer);
  if (!synchronous) return TRUE;
  std::unique_lock lock(m);
  if (timeout == kNoTimeout) {
    cv.wait(lock, [&] { return done; });
  } else if (!cv.wait_for(lock, timeout, [&] { return done; })) {
    send->timedOut = true;
    lock.unlock();
    pipe->usb->cancel(transfer);
    lock.lock();
    cv.wait(lock, [&] { return done; });
  }
  lock.unlock();
  const NTSTATUS status = WdfRequestGetStatus(request);
  release(r);
  return NT_SUCCESS(status) ? TRUE : FALSE;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(r->mutex);
  return r->status;
}

void WdfRequestGetCompletionParams(WDFREQUEST request, PWDF_REQUEST_COMPLETION_PARAMS params) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r || !params) return;
  std::lock_guard lock(r->mutex);
  *params = r->completionParams;
  if (params->Parameters.Usb.Completion) params->Parameters.Usb.Completion = &r->usbParams;
}

BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return FALSE;
  std::shared_ptr<FxSend> send;
  {
    std::lock_guard lock(r->mutex);
    send = r->send;
  }
  if (!send || !send->transfer || send->transfer->completed()) return FALSE;
  send->usb->cancel(send->transfer);
  return TRUE;
}

void kmdf::FxPipe::beforeChildrenDeleted() {
  // Routines running on this thread (one that deletes its own pipe) are not waited for.
  const auto self = std::this_thread::get_id();
  std::unique_lock lock(sendsMutex);
  auto idle = [&] {
    const auto it = completing.find(self);
    const std::size_t own = it == completing.end() ? 0 : static_cast<std::size_t>(it->second);
    return sends.size() <= own && completing.size() <= (own ? 1u : 0u);
  };
  while (!idle()) {
    // Cancelled again each turn: a routine may have sent its request once more.
    const auto sent = sends;
    lock.unlock();
    for (const auto& s : sent)
      if (s->transfer && !s->transfer->completed()) usb->cancel(s->transfer);
    lock.lock();
    sendsIdle.wait_for(lock, std::chrono::milliseconds(20), idle);
  }
}

// ---- USB target device ------------------------------------------------------------------

NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE device, PWDF_USB_DEVICE_CREATE_CONFIG config,
                                                PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice) {
  auto* d = objectOf<FxDevice>(device, FxType::Device);
  if (!d || !usbDevice) return STATUS_INVALID_PARAMETER;
  if (!d->usb) return STATUS_INVALID_DEVICE_REQUEST;  // not a device of the bus
  if (config && config->USBDClientContractVersion != 0 && config->USBDClientContractVersion < 0x600)
    return STATUS_NOT_SUPPORTED;
  auto* u = new FxUsbDevice;
  u->device = d;
  u->usb = d->usb;
  u->deviceDescriptor = d->usb->deviceDescriptor();
  u->configuration = d->usb->configurationDescriptor();
  if (u->deviceDescriptor.size() < sizeof(USB_DEVICE_DESCRIPTOR)) u->deviceDescriptor.resize(sizeof(USB_DEVICE_DESCRIPTOR));
  const NTSTATUS status = initObject(u, attributes, d);
  if (!NT_SUCCESS(status)) {
    discard(u);
    return status;
  }
  parseInterfaces(u);
  *usbDevice = handleOf<WDFUSBDEVICE>(u);
  return STATUS_SUCCESS;
}

void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice, PUSB_DEVICE_DESCRIPTOR descriptor) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (u && descriptor) std::memcpy(descriptor, u->deviceDescriptor.data(), sizeof(USB_DEVICE_DESCRIPTOR));
}

NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID buffer, USHORT* length) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (!u || !length) return STATUS_INVALID_PARAMETER;
  const auto total = static_cast<USHORT>(std::min<std::size_t>(u->configuration.size(), 0xFFFF));
  if (!buffer || *length < total) {
    *length = total;
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, u->configuration.data(), total);
  *length = total;
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS options,
                                       USHORT* string, USHORT* numCharacters, UCHAR stringIndex, USHORT langId) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (!u || !numCharacters) return STATUS_INVALID_PARAMETER;
  std::uint8_t data[255] = {};
  const bus::SetupPacket setup{0x80, 6, static_cast<std::uint16_t>(0x0300 | stringIndex), langId, sizeof data};
  const auto c = u->usb->control(setup, data, timeoutOf(options, kNoTimeout));
  if (!NT_SUCCESS(c.status)) return c.status;
  if (c.length < 2 || data[1] != 3) return STATUS_INVALID_DEVICE_REQUEST;
  const std::size_t bytes = std::min<std::size_t>(data[0], c.length);
  const auto chars = static_cast<USHORT>(bytes >= 2 ? (bytes - 2) / 2 : 0);
  if (!string) {
    *numCharacters = chars;
    return STATUS_SUCCESS;
  }
  if (*numCharacters < chars) {
    *numCharacters = chars;
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(string, data + 2, chars * 2);
  *numCharacters = chars;
  return STATUS_SUCCESS;
}

UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  return u ? static_cast<UCHAR>(u->interfaces.size()) : 0;
}

WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  return u && interfaceIndex < u->interfaces.size() ? handleOf<WDFUSBINTERFACE>(u->interfaces[interfaceIndex]) : nullptr;
}

NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice, PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (!u || !params) return STATUS_INVALID_PARAMETER;
  std::vector<FxUsbInterface*> chosen;
  if (params->Type == WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs) {
    for (UCHAR i = 0; i < params->Types.MultiInterface.NumberInterfaces; ++i) {
      const auto& pair = params->Types.MultiInterface.Pairs[i];
      auto* iface = objectOf<FxUsbInterface>(pair.UsbInterface, FxType::UsbInterface);
      if (!iface || iface->owner != u || pair.SettingIndex != 0) return STATUS_INVALID_PARAMETER;
      chosen.push_back(iface);
    }
  } else if (params->Type == WdfUsbTargetDeviceSelectConfigTypeMultiInterface) {
    chosen = u->interfaces;
  } else {
    return STATUS_NOT_SUPPORTED;
  }
  const std::uint8_t value = u->configuration.size() >= 6 ? u->configuration[5] : 1;
  NTSTATUS status = u->usb->selectConfiguration(value);
  if (!NT_SUCCESS(status)) return status;
  for (FxUsbInterface* iface : chosen) {
    std::vector<FxPipe*> old;
    {
      std::lock_guard lock(iface->mutex);
      old.swap(iface->pipes);
    }
    for (FxPipe* p : old) deleteObject(p);
    std::vector<FxPipe*> pipes;
    for (const auto& ep : iface->endpoints) {
      auto* p = new FxPipe;
      p->owner = iface;
      p->usb = u->usb;
      WDF_USB_PIPE_INFORMATION_INIT(&p->info);
      p->info.EndpointAddress = ep.address;
      p->info.MaximumPacketSize = ep.maxPacket & 0x7FF;
      p->info.Interval = ep.interval;
      p->info.PipeType = pipeTypeOf(ep.attributes);
      p->info.MaximumTransferSize = 0x400000;
      WDF_OBJECT_ATTRIBUTES attrs;
      WDF_OBJECT_ATTRIBUTES_INIT(&attrs);
      if (pipeAttributes) attrs = *pipeAttributes;
      attrs.ParentObject = nullptr;
      status = initObject(p, &attrs, iface);
      if (!NT_SUCCESS(status)) {
        discard(p);
        for (FxPipe* made : pipes) deleteObject(made);
        return status;
      }
      pipes.push_back(p);
    }
    std::lock_guard lock(iface->mutex);
    iface->pipes = std::move(pipes);
  }
  params->Types.MultiInterface.NumberOfConfiguredInterfaces = static_cast<UCHAR>(chosen.size());
  return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceIsConnectedSynchronous(WDFUSBDEVICE usbDevice) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (!u) return STATUS_INVALID_PARAMETER;
  return u->usb->connected() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST,
                                                            PWDF_REQUEST_SEND_OPTIONS options,
                                                            PWDF_USB_CONTROL_SETUP_PACKET setupPacket,
                                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                                            ULONG* bytesTransferred) {
  auto* u = objectOf<FxUsbDevice>(usbDevice, FxType::UsbDevice);
  if (!u || !setupPacket) return STATUS_INVALID_PARAMETER;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  if (memoryDescriptor && memoryDescriptor->Type == WdfMemoryDescriptorTypeBuffer) {
    data = static_cast<std::uint8_t*>(memoryDescriptor->u.BufferType.Buffer);
    length = memoryDescriptor->u.BufferType.Length;
  } else if (memoryDescriptor && memoryDescriptor->Type == WdfMemoryDescriptorTypeHandle) {
    std::size_t size = 0;
    data = static_cast<std::uint8_t*>(WdfMemoryGetBuffer(memoryDescriptor->u.HandleType.Memory, &size));
    length = static_cast<std::uint32_t>(size);
  }
  const bus::SetupPacket setup{setupPacket->Packet.bm.Byte, setupPacket->Packet.bRequest,
                               setupPacket->Packet.wValue.Value, setupPacket->Packet.wIndex.Value,
                               static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF))};
  const auto c = u->usb->control(setup, data, timeoutOf(options, kNoTimeout));
  if (bytesTransferred) *bytesTransferred = c.length;
  return c.status;
}

// ---- interfaces and pipes ----------------------------------------------------------------

UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface) {
  auto* i = objectOf<FxUsbInterface>(usbInterface, FxType::UsbInterface);
  return i ? i->descriptor.bInterfaceNumber : 0;
}

UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface) {
  auto* i = objectOf<FxUsbInterface>(usbInterface, FxType::UsbInterface);
  if (!i) return 0;
  std::lock_guard lock(i->mutex);
  return static_cast<UCHAR>(i->pipes.size());
}

WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                            PWDF_USB_PIPE_INFORMATION pipeInfo) {
  auto* i = objectOf<FxUsbInterface>(usbInterface, FxType::UsbInterface);
  if (!i) return nullptr;
  std::lock_guard lock(i->mutex);
  if (pipeIndex >= i->pipes.size()) return nullptr;
  FxPipe* p = i->pipes[pipeIndex];
  if (pipeInfo) *pipeInfo = p->info;
  return handleOf<WDFUSBPIPE>(p);
}

void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE usbInterface, UCHAR settingIndex, PUSB_INTERFACE_DESCRIPTOR descriptor) {
  auto* i = objectOf<FxUsbInterface>(usbInterface, FxType::UsbInterface);
  if (!i || !descriptor) return;
  if (settingIndex == 0) {
    *descriptor = i->descriptor;
  } else {
    *descriptor = USB_INTERFACE_DESCRIPTOR{};
  }
}

void WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInfo) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  if (p && pipeInfo) *pipeInfo = p->info;
}

BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  return p && (p->info.EndpointAddress & 0x80) ? TRUE : FALSE;
}

BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  return p && !(p->info.EndpointAddress & 0x80) ? TRUE : FALSE;
}

WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  return p ? p->info.PipeType : WdfUsbPipeTypeInvalid;
}

void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE pipe) {
  if (auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe)) p->noMaximumPacketSizeCheck = true;
}

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe) { return reinterpret_cast<WDFIOTARGET>(pipe); }

namespace {

NTSTATUS formatPipe(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory, PWDFMEMORY_OFFSET offset, bool read) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!p || !r || r->io) return STATUS_INVALID_PARAMETER;
  if (read != static_cast<bool>(p->info.EndpointAddress & 0x80)) return STATUS_INVALID_DEVICE_REQUEST;
  auto* m = memory ? objectOf<FxMemory>(memory, FxType::Memory) : nullptr;
  if (memory && !m) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(r->mutex);
  if (r->send) return STATUS_INVALID_DEVICE_REQUEST;
  r->target = p;
  r->format = read ? WdfUsbRequestTypePipeRead : WdfUsbRequestTypePipeWrite;
  r->memory = m;
  r->hasOffset = offset != nullptr;
  if (offset) r->offset = *offset;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory,
                                              PWDFMEMORY_OFFSET offset) {
  return formatPipe(pipe, request, memory, offset, true);
}

NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory,
                                               PWDFMEMORY_OFFSET offset) {
  return formatPipe(pipe, request, memory, offset, false);
}

NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  return p ? p->usb->resetPipe(p->info.EndpointAddress) : STATUS_INVALID_PARAMETER;
}

NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS) {
  auto* p = objectOf<FxPipe>(pipe, FxType::UsbPipe);
  return p ? p->usb->abortPipe(p->info.EndpointAddress) : STATUS_INVALID_PARAMETER;
}
