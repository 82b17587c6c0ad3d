// Camera bring-up: from a USB device to a USB3 Vision camera with its control
// channel open, its registers read and its stream and event channels prepared.
#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

constexpr NTSTATUS STATUS_CONFIG_MISMATCH = static_cast<NTSTATUS>(0xC0100007u);
constexpr NTSTATUS STATUS_PIPE_COUNT = static_cast<NTSTATUS>(0xC0100008u);

struct PIPE_CONTEXT {
  ULONG maximumPacketSize;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(PIPE_CONTEXT, PipeContext)

NTSTATUS readConfiguration(U3vDevice* d) {
  USHORT size = 0;
  NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(d->usb, nullptr, &size);
  if (status != STATUS_BUFFER_TOO_SMALL) return status;
  if (size <= 8) return STATUS_BUFFER_OVERFLOW;
  auto* buffer = static_cast<std::uint8_t*>(kernel::allocate(size));
  if (!buffer) return STATUS_BUFFER_OVERFLOW;
  status = WdfUsbTargetDeviceRetrieveConfigDescriptor(d->usb, buffer, &size);
  if (!NT_SUCCESS(status)) {
    kernel::free(buffer);
    return status;
  }
  kernel::free(d->configuration);
  d->configuration = buffer;
  d->configurationLength = size;
  return STATUS_SUCCESS;
}

NTSTATUS readStrings(U3vDevice* d) {
  const std::uint8_t* info = d->analysis.deviceInfo;
  if (!info) return STATUS_SUCCESS;
  NTSTATUS status = ReadStringDescriptor(d, 0, 0, &d->strings[kLanguages]);
  if (!NT_SUCCESS(status)) return status;
  if (d->strings[kLanguages].length < 2) return STATUS_SUCCESS;
  const std::uint16_t language = d->strings[kLanguages].buffer[0];
  for (std::uint32_t s = 0; s < 8; ++s) ReadStringDescriptor(d, info[11 + s], language, &d->strings[kGuid + s]);
  return STATUS_SUCCESS;
}

// The interface and pipe slots of one located interface.
NTSTATUS takePipes(U3vDevice* d, WDFUSBINTERFACE iface, InterfaceSlot which) {
  const UCHAR expected = which == kControlInterface ? 2 : 1;
  if (WdfUsbInterfaceGetNumConfiguredPipes(iface) != expected) return STATUS_PIPE_COUNT;
  for (UCHAR p = 0; p < expected; ++p) {
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(iface, p, &info);
    if (!pipe) {
      if (which == kControlInterface) d->pipes[kControlIn] = d->pipes[kControlOut] = nullptr;
      return STATUS_UNSUCCESSFUL;
    }
    WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(pipe);
    if (info.PipeType != WdfUsbPipeTypeBulk) continue;
    if (auto* context = PipeContext(pipe)) context->maximumPacketSize = info.MaximumPacketSize;
    const bool in = WdfUsbTargetPipeIsInEndpoint(pipe) != 0;
    if (which == kControlInterface) {
      WDFUSBPIPE& slot = d->pipes[in ? kControlIn : kControlOut];
      if (slot) {
        d->pipes[kControlIn] = d->pipes[kControlOut] = nullptr;
        return STATUS_UNSUCCESSFUL;
      }
      slot = pipe;
    } else {
      if (!in) return STATUS_UNSUCCESSFUL;
      d->pipes[which == kStreamInterface ? kStreamIn : kEventIn] = pipe;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS selectConfiguration(U3vDevice* d) {
  const DescriptorAnalysis& a = d->analysis;
  const UCHAR n = WdfUsbTargetDeviceGetNumInterfaces(d->usb);
  if (n < a.count) return STATUS_CONFIG_MISMATCH;
  auto* pairs = static_cast<WDF_USB_INTERFACE_SETTING_PAIR*>(
      kernel::poolAllocate(sizeof(WDF_USB_INTERFACE_SETTING_PAIR) * (a.count ? a.count : 1), kernel::kTagPairs,
                           kernel::PoolType::Paged));
  if (!pairs) return STATUS_INSUFFICIENT_RESOURCES;
  kernel::zero(pairs, sizeof(WDF_USB_INTERFACE_SETTING_PAIR) * (a.count ? a.count : 1));
  const std::uint8_t* located[kInterfaceSlots] = {a.control, a.stream, a.event};
  std::uint32_t found = 0;
  NTSTATUS status = STATUS_SUCCESS;
  for (UCHAR j = 0; j < n && NT_SUCCESS(status); ++j) {
    WDFUSBINTERFACE iface = WdfUsbTargetDeviceGetInterface(d->usb, j);
    if (found == a.count) {
      status = STATUS_CONFIG_MISMATCH;  // an interface after the last USB3 Vision one
      break;
    }
    for (std::uint32_t slot = 0; slot < kInterfaceSlots; ++slot) {
      if (!located[slot] || located[slot][2] != j) continue;
      pairs[found++] = {iface, 0};
      d->interfaces[slot] = iface;
      break;
    }
  }
  if (NT_SUCCESS(status) && found != a.count) status = STATUS_CONFIG_MISMATCH;
  if (NT_SUCCESS(status)) {
    WDF_OBJECT_ATTRIBUTES pipeAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&pipeAttributes, PIPE_CONTEXT);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, static_cast<UCHAR>(found),
                                                                 found ? pairs : nullptr);
    status = WdfUsbTargetDeviceSelectConfig(d->usb, &pipeAttributes, &params);
    if (NT_SUCCESS(status)) d->interfaceCount = params.Types.MultiInterface.NumberOfConfiguredInterfaces;
  }
  kernel::poolFree(pairs);
  if (!NT_SUCCESS(status)) return status;
  const std::uint32_t adds[kInterfaceSlots] = {2, 1, 1};
  for (InterfaceSlot slot : {kControlInterface, kStreamInterface, kEventInterface}) {
    if (!located[slot] || !d->interfaces[slot]) continue;
    status = takePipes(d, d->interfaces[slot], slot);
    if (!NT_SUCCESS(status)) return status;
    d->pipeCount += adds[slot];
  }
  return STATUS_SUCCESS;
}

NTSTATUS openControl(U3vDevice* d) {
  NTSTATUS status = CtrlCh_Init(&d->control, d);
  if (!NT_SUCCESS(status)) return status;
  status = CtrlCh_Open(&d->control);
  if (!NT_SUCCESS(status)) CtrlCh_Close(&d->control);
  return status;
}

NTSTATUS configureControl(U3vDevice* d) {
  CtrlCh_Close(&d->control);
  const ControlConfig config{getLe<std::uint32_t>(d->bootstrap.abrm + 0x1CC), getLe<std::uint32_t>(d->bootstrap.sbrm + 0x14),
                             getLe<std::uint32_t>(d->bootstrap.sbrm + 0x18)};
  NTSTATUS status = CtrlCh_Configure(&d->control, config);
  if (NT_SUCCESS(status)) status = CtrlCh_Open(&d->control);
  return status;
}

}  // namespace

NTSTATUS ReadStringDescriptor(U3vDevice* d, std::uint8_t index, std::uint16_t language, kernel::CountedString* out) {
  kernel::countedStringFree(out);
  WDF_REQUEST_SEND_OPTIONS options;
  WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
  WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(100));
  USHORT chars = 0;
  NTSTATUS status = WdfUsbTargetDeviceQueryString(d->usb, nullptr, &options, nullptr, &chars, index, language);
  if (NT_SUCCESS(status)) status = STATUS_BUFFER_OVERFLOW;  // no buffer yet: this was the size
  if (status != STATUS_BUFFER_OVERFLOW) return status;
  const std::uint32_t capacity = chars ? chars * 2u : 2u;
  status = kernel::countedStringCreate(out, nullptr, capacity);
  if (!NT_SUCCESS(status)) return status;
  kernel::zero(out->buffer, capacity + 2);
  if (chars == 0) return STATUS_SUCCESS;
  status = WdfUsbTargetDeviceQueryString(d->usb, nullptr, &options, reinterpret_cast<USHORT*>(out->buffer), &chars,
                                         index, language);
  if (!NT_SUCCESS(status)) {
    kernel::countedStringFree(out);
    return status;
  }
  out->length = static_cast<std::uint16_t>(chars * 2u < capacity ? chars * 2u : capacity);
  return STATUS_SUCCESS;
}

void FillRecordTexts(U3vDevice* d) {
  for (std::uint32_t s = kGuid; s < kStringCount; ++s) {
    const std::uint32_t offset = s == kGuid ? kRecGuid : kRecTexts + (s - kVendorName) * kRecTextSize;
    const std::uint32_t size = s == kGuid ? kRecTexts - kRecGuid : kRecTextSize;
    auto* field = reinterpret_cast<char*>(d->record + offset);
    kernel::zero(field, size);
    if (d->strings[s].buffer) kernel::format(field, size, "%S", d->strings[s].buffer);  // cut texts stay terminated
  }
}

NTSTATUS BringUp(U3vDevice* d) {
  if (d->usb) return STATUS_SUCCESS;
  WDF_USB_DEVICE_CREATE_CONFIG config;
  WDF_USB_DEVICE_CREATE_CONFIG_INIT(&config, USBD_CLIENT_CONTRACT_VERSION_602);
  NTSTATUS status = WdfUsbTargetDeviceCreateWithParameters(d->device, &config, WDF_NO_OBJECT_ATTRIBUTES, &d->usb);
  if (!NT_SUCCESS(status)) return status;
  WdfUsbTargetDeviceGetDeviceDescriptor(d->usb, &d->deviceDescriptor);
  status = readConfiguration(d);
  if (!NT_SUCCESS(status)) return status;
  d->analysis = AnalyseDescriptors(d->configuration, d->configurationLength, (d->deviceDescriptor.bcdUSB >> 8) == 3);
  status = readStrings(d);
  if (!NT_SUCCESS(status)) return status;
  FillRecordTexts(d);
  status = selectConfiguration(d);
  if (!NT_SUCCESS(status)) return status;
  status = openControl(d);
  if (!NT_SUCCESS(status)) return status;
  status = ReadAllRegisters(d);
  if (!NT_SUCCESS(status)) return status;
  SetRecordWord(d, kRecStreamChannels, getLe<std::uint32_t>(d->bootstrap.sbrm + 0x1C));
  SetRecordWord(d, kRecEventChannel, d->eventAvailable ? 1 : 0);
  status = configureControl(d);
  if (!NT_SUCCESS(status)) return status;
  if (d->streamAvailable) StreamChannel_Setup(d);
  if (d->eventAvailable) EventChannel_Setup(d);
  if (d->eventAvailable) {
    std::uint8_t eirm[kEirmSize] = {};
    status = ReadEirm(d, eirm);
    if (NT_SUCCESS(status)) {
      status = EventChannel_Start(d, getLe<std::uint32_t>(eirm), getLe<std::uint32_t>(eirm + 4),
                                  getLe<std::uint32_t>(eirm + 8));
    }
    if (!NT_SUCCESS(status)) {
      EventChannel_Stop(d);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

}  // namespace u3v
