#pragma once
// The driver framework the USB3 Vision driver is written against: the
// operations it calls, with their names and arguments, over devices served
// through platform device handles and USB devices on an abstract bus
// (kmdf/bus.h). Completions run on bus threads; there are no interrupt levels.
//
// Objects are handles; each has a parent and is deleted with it, carries
// typed contexts, and is freed only after its running callbacks returned.

#include <cstddef>
#include <cstdint>

#include "kernel/status.h"
#include "kmdf/export.h"

using BOOLEAN = std::uint8_t;
using UCHAR = std::uint8_t;
using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using ACCESS_MASK = std::uint32_t;
using USBD_STATUS = std::int32_t;
using PVOID = void*;
using WCHAR = char16_t;
using PWSTR = char16_t*;
using PCWSTR = const char16_t*;
inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

struct UNICODE_STRING {
  USHORT Length;         // bytes, without terminator
  USHORT MaximumLength;  // bytes
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;
QZ_KMDF_API void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);

// ---- handles ------------------------------------------------------------------

using WDFOBJECT = void*;
#define QZ_WDF_HANDLE(name) \
  struct name##__;          \
  using name = name##__*
QZ_WDF_HANDLE(WDFDRIVER);
QZ_WDF_HANDLE(WDFDEVICE);
QZ_WDF_HANDLE(WDFQUEUE);
QZ_WDF_HANDLE(WDFREQUEST);
QZ_WDF_HANDLE(WDFFILEOBJECT);
QZ_WDF_HANDLE(WDFMEMORY);
QZ_WDF_HANDLE(WDFWORKITEM);
QZ_WDF_HANDLE(WDFIOTARGET);
QZ_WDF_HANDLE(WDFUSBDEVICE);
QZ_WDF_HANDLE(WDFUSBINTERFACE);
QZ_WDF_HANDLE(WDFUSBPIPE);
QZ_WDF_HANDLE(WDFCMRESLIST);
#undef QZ_WDF_HANDLE
using WDFCONTEXT = void*;
struct WDFDEVICE_INIT;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;
using PDRIVER_OBJECT = void*;  // the platform's driver object given to DriverEntry

enum WDF_TRI_STATE { WdfFalse = 0, WdfTrue = 1, WdfUseDefault = 2 };
enum WDF_EXECUTION_LEVEL { WdfExecutionLevelInvalid = 0, WdfExecutionLevelInheritFromParent, WdfExecutionLevelPassive, WdfExecutionLevelDispatch };
enum WDF_SYNCHRONIZATION_SCOPE { WdfSynchronizationScopeInvalid = 0, WdfSynchronizationScopeInheritFromParent, WdfSynchronizationScopeDevice, WdfSynchronizationScopeQueue, WdfSynchronizationScopeNone };

// ---- objects and contexts ----------------------------------------------------------

using PFN_WDF_OBJECT_CONTEXT_CLEANUP = void (*)(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_DESTROY = void (*)(WDFOBJECT object);

struct WDF_OBJECT_CONTEXT_TYPE_INFO {
  ULONG Size;
  const char* ContextName;
  std::size_t ContextSize;
  const WDF_OBJECT_CONTEXT_TYPE_INFO* UniqueType;  // the identity of the type
  void* EvtDriverGetUniqueContextType;
};
using PCWDF_OBJECT_CONTEXT_TYPE_INFO = const WDF_OBJECT_CONTEXT_TYPE_INFO*;

struct WDF_OBJECT_ATTRIBUTES {
  ULONG Size;
  PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
  PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
  WDF_EXECUTION_LEVEL ExecutionLevel;
  WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
  WDFOBJECT ParentObject;
  std::size_t ContextSizeOverride;
  PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
};
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;
inline constexpr PWDF_OBJECT_ATTRIBUTES WDF_NO_OBJECT_ATTRIBUTES = nullptr;
inline constexpr std::nullptr_t WDF_NO_HANDLE = nullptr;

inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES a) {
  *a = WDF_OBJECT_ATTRIBUTES{};
  a->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
  a->ExecutionLevel = WdfExecutionLevelInheritFromParent;
  a->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

#define WDF_TYPE_NAME_TO_TYPE_INFO(type) _WDF_##type##_TYPE_INFO
// Declares the type's context information and its typed accessor.
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, accessor)                                                \
  inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_TYPE_NAME_TO_TYPE_INFO(type) = {                         \
      sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type), &WDF_TYPE_NAME_TO_TYPE_INFO(type), nullptr}; \
  inline type* accessor(WDFOBJECT handle) {                                                               \
    return static_cast<type*>(WdfObjectGetTypedContextWorker(handle, &WDF_TYPE_NAME_TO_TYPE_INFO(type))); \
  }
#define WDF_DECLARE_CONTEXT_TYPE(type) WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, WdfObjectGet_##type)
#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type) \
  (attributes)->ContextTypeInfo = &WDF_TYPE_NAME_TO_TYPE_INFO(type)
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type) \
  (WDF_OBJECT_ATTRIBUTES_INIT(attributes), WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type))

extern "C" {
QZ_KMDF_API void* WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo);
// A further context on an existing object; STATUS_OBJECT_NAME_EXISTS (a
// success) hands back the one the object has already.
QZ_KMDF_API NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context);
QZ_KMDF_API void WdfObjectDelete(WDFOBJECT object);
QZ_KMDF_API void WdfObjectReference(WDFOBJECT object);
QZ_KMDF_API void WdfObjectDereference(WDFOBJECT object);
}
inline constexpr NTSTATUS STATUS_OBJECT_NAME_EXISTS = 0x40000000;

// ---- driver ------------------------------------------------------------------------

using PFN_WDF_DRIVER_DEVICE_ADD = NTSTATUS (*)(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit);
using PFN_WDF_DRIVER_UNLOAD = void (*)(WDFDRIVER driver);

struct WDF_DRIVER_CONFIG {
  ULONG Size;
  PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
  PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
  ULONG DriverInitFlags;
  ULONG DriverPoolTag;
};
using PWDF_DRIVER_CONFIG = WDF_DRIVER_CONFIG*;
inline void WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG c, PFN_WDF_DRIVER_DEVICE_ADD add) {
  *c = WDF_DRIVER_CONFIG{};
  c->Size = sizeof(WDF_DRIVER_CONFIG);
  c->EvtDriverDeviceAdd = add;
}

// ---- devices -------------------------------------------------------------------------

enum WDF_POWER_DEVICE_STATE {
  WdfPowerDeviceInvalid = 0,
  WdfPowerDeviceD0,
  WdfPowerDeviceD1,
  WdfPowerDeviceD2,
  WdfPowerDeviceD3,
  WdfPowerDeviceD3Final,
  WdfPowerDevicePrepareForHibernation,
  WdfPowerDeviceMaximum,
};

using PFN_WDF_DEVICE_D0_ENTRY = NTSTATUS (*)(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState);
using PFN_WDF_DEVICE_D0_EXIT = NTSTATUS (*)(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState);
using PFN_WDF_DEVICE_PREPARE_HARDWARE = NTSTATUS (*)(WDFDEVICE device, WDFCMRESLIST raw, WDFCMRESLIST translated);
using PFN_WDF_DEVICE_RELEASE_HARDWARE = NTSTATUS (*)(WDFDEVICE device, WDFCMRESLIST translated);
using PFN_WDF_DEVICE_SURPRISE_REMOVAL = void (*)(WDFDEVICE device);

struct WDF_PNPPOWER_EVENT_CALLBACKS {
  ULONG Size;
  PFN_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
  PFN_WDF_DEVICE_D0_EXIT EvtDeviceD0Exit;
  PFN_WDF_DEVICE_PREPARE_HARDWARE EvtDevicePrepareHardware;
  PFN_WDF_DEVICE_RELEASE_HARDWARE EvtDeviceReleaseHardware;
  PFN_WDF_DEVICE_SURPRISE_REMOVAL EvtDeviceSurpriseRemoval;
};
using PWDF_PNPPOWER_EVENT_CALLBACKS = WDF_PNPPOWER_EVENT_CALLBACKS*;
inline void WDF_PNPPOWER_EVENT_CALLBACKS_INIT(PWDF_PNPPOWER_EVENT_CALLBACKS c) {
  *c = WDF_PNPPOWER_EVENT_CALLBACKS{};
  c->Size = sizeof(WDF_PNPPOWER_EVENT_CALLBACKS);
}

using PFN_WDF_DEVICE_FILE_CREATE = void (*)(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT file);
using PFN_WDF_FILE_CLOSE = void (*)(WDFFILEOBJECT file);
using PFN_WDF_FILE_CLEANUP = void (*)(WDFFILEOBJECT file);
enum WDF_FILEOBJECT_CLASS {
  WdfFileObjectInvalid = 0,
  WdfFileObjectNotRequired,
  WdfFileObjectWdfCanUseFsContext,
  WdfFileObjectWdfCanUseFsContext2,
  WdfFileObjectWdfCannotUseFsContexts,
};

struct WDF_FILEOBJECT_CONFIG {
  ULONG Size;
  PFN_WDF_DEVICE_FILE_CREATE EvtDeviceFileCreate;
  PFN_WDF_FILE_CLOSE EvtFileClose;
  PFN_WDF_FILE_CLEANUP EvtFileCleanup;
  WDF_TRI_STATE AutoForwardCleanupClose;
  WDF_FILEOBJECT_CLASS FileObjectClass;
};
using PWDF_FILEOBJECT_CONFIG = WDF_FILEOBJECT_CONFIG*;
inline void WDF_FILEOBJECT_CONFIG_INIT(PWDF_FILEOBJECT_CONFIG c, PFN_WDF_DEVICE_FILE_CREATE create,
                                       PFN_WDF_FILE_CLOSE close, PFN_WDF_FILE_CLEANUP cleanup) {
  *c = WDF_FILEOBJECT_CONFIG{};
  c->Size = sizeof(WDF_FILEOBJECT_CONFIG);
  c->EvtDeviceFileCreate = create;
  c->EvtFileClose = close;
  c->EvtFileCleanup = cleanup;
  c->AutoForwardCleanupClose = WdfUseDefault;
  c->FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
}

struct WDF_DEVICE_PNP_CAPABILITIES {
  ULONG Size;
  WDF_TRI_STATE LockSupported, EjectSupported, Removable, DockDevice, UniqueID, SilentInstall,
      SurpriseRemovalOK, HardwareDisabled, NoDisplayInUI;
  ULONG Address;
  ULONG UINumber;
};
using PWDF_DEVICE_PNP_CAPABILITIES = WDF_DEVICE_PNP_CAPABILITIES*;
inline void WDF_DEVICE_PNP_CAPABILITIES_INIT(PWDF_DEVICE_PNP_CAPABILITIES c) {
  c->Size = sizeof(WDF_DEVICE_PNP_CAPABILITIES);
  c->LockSupported = c->EjectSupported = c->Removable = c->DockDevice = c->UniqueID = c->SilentInstall =
      c->SurpriseRemovalOK = c->HardwareDisabled = c->NoDisplayInUI = WdfUseDefault;
  c->Address = c->UINumber = 0xFFFFFFFFu;
}

// ---- queues and requests ------------------------------------------------------------------

enum WDF_IO_QUEUE_DISPATCH_TYPE {
  WdfIoQueueDispatchInvalid = 0,
  WdfIoQueueDispatchSequential,
  WdfIoQueueDispatchParallel,
  WdfIoQueueDispatchManual,
};

using PFN_WDF_IO_QUEUE_IO_DEFAULT = void (*)(WDFQUEUE queue, WDFREQUEST request);
using PFN_WDF_IO_QUEUE_IO_READ = void (*)(WDFQUEUE queue, WDFREQUEST request, std::size_t length);
using PFN_WDF_IO_QUEUE_IO_WRITE = void (*)(WDFQUEUE queue, WDFREQUEST request, std::size_t length);
using PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL = void (*)(WDFQUEUE queue, WDFREQUEST request, std::size_t outputBufferLength,
                                                    std::size_t inputBufferLength, ULONG ioControlCode);
using PFN_WDF_IO_QUEUE_IO_STOP = void (*)(WDFQUEUE queue, WDFREQUEST request, ULONG actionFlags);
using PFN_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE = void (*)(WDFQUEUE queue, WDFREQUEST request);
using PFN_WDF_IO_QUEUE_STATE = void (*)(WDFQUEUE queue, WDFCONTEXT context);

struct WDF_IO_QUEUE_CONFIG {
  ULONG Size;
  WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
  WDF_TRI_STATE PowerManaged;
  BOOLEAN AllowZeroLengthRequests;
  BOOLEAN DefaultQueue;
  PFN_WDF_IO_QUEUE_IO_DEFAULT EvtIoDefault;
  PFN_WDF_IO_QUEUE_IO_READ EvtIoRead;
  PFN_WDF_IO_QUEUE_IO_WRITE EvtIoWrite;
  PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
  PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoInternalDeviceControl;
  PFN_WDF_IO_QUEUE_IO_STOP EvtIoStop;
  PFN_WDF_IO_QUEUE_IO_STOP EvtIoResume;
  PFN_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE EvtIoCanceledOnQueue;
  struct {
    struct {
      ULONG NumberOfPresentedRequests;  // 0: no limit
    } Parallel;
  } Settings;
};
using PWDF_IO_QUEUE_CONFIG = WDF_IO_QUEUE_CONFIG*;
inline void WDF_IO_QUEUE_CONFIG_INIT(PWDF_IO_QUEUE_CONFIG c, WDF_IO_QUEUE_DISPATCH_TYPE dispatch) {
  *c = WDF_IO_QUEUE_CONFIG{};
  c->Size = sizeof(WDF_IO_QUEUE_CONFIG);
  c->DispatchType = dispatch;
  c->PowerManaged = WdfUseDefault;
  c->Settings.Parallel.NumberOfPresentedRequests = 0xFFFFFFFFu;
}
inline void WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(PWDF_IO_QUEUE_CONFIG c, WDF_IO_QUEUE_DISPATCH_TYPE dispatch) {
  WDF_IO_QUEUE_CONFIG_INIT(c, dispatch);
  c->DefaultQueue = TRUE;
}

enum WDF_REQUEST_TYPE {
  WdfRequestTypeCreate = 0x0,
  WdfRequestTypeClose = 0x2,
  WdfRequestTypeRead = 0x3,
  WdfRequestTypeWrite = 0x4,
  WdfRequestTypeDeviceControl = 0xE,
  WdfRequestTypeDeviceControlInternal = 0xF,
  WdfRequestTypeCleanup = 0x12,
  WdfRequestTypeUsb = 0x100,
  WdfRequestTypeOther = 0x101,
};

struct IO_SECURITY_CONTEXT {
  void* SecurityQos;
  void* AccessState;
  ACCESS_MASK DesiredAccess;
  ULONG FullCreateOptions;
};
using PIO_SECURITY_CONTEXT = IO_SECURITY_CONTEXT*;

struct WDF_REQUEST_PARAMETERS {
  USHORT Size;
  UCHAR MinorFunction;
  WDF_REQUEST_TYPE Type;
  union {
    struct {
      PIO_SECURITY_CONTEXT SecurityContext;
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
      ULONG EaLength;
    } Create;
    struct {
      std::size_t Length;
      ULONG Key;
      LONGLONG DeviceOffset;
    } Read;
    struct {
      std::size_t Length;
      ULONG Key;
      LONGLONG DeviceOffset;
    } Write;
    struct {
      std::size_t OutputBufferLength;
      std::size_t InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
};
using PWDF_REQUEST_PARAMETERS = WDF_REQUEST_PARAMETERS*;
inline void WDF_REQUEST_PARAMETERS_INIT(PWDF_REQUEST_PARAMETERS p) {
  *p = WDF_REQUEST_PARAMETERS{};
  p->Size = sizeof(WDF_REQUEST_PARAMETERS);
}

// Send options: the flags 1, 2, 4 and 8 and a time-out in 100 ns units (negative: relative).
enum : ULONG {
  WDF_REQUEST_SEND_OPTION_TIMEOUT = 0x1,
  WDF_REQUEST_SEND_OPTION_SYNCHRONOUS = 0x2,
  WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE = 0x4,
  WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET = 0x8,
};
struct WDF_REQUEST_SEND_OPTIONS {
  ULONG Size;
  ULONG Flags;
  LONGLONG Timeout;
};
using PWDF_REQUEST_SEND_OPTIONS = WDF_REQUEST_SEND_OPTIONS*;
inline void WDF_REQUEST_SEND_OPTIONS_INIT(PWDF_REQUEST_SEND_OPTIONS o, ULONG flags) {
  *o = WDF_REQUEST_SEND_OPTIONS{sizeof(WDF_REQUEST_SEND_OPTIONS), flags, 0};
}
inline void WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(PWDF_REQUEST_SEND_OPTIONS o, LONGLONG timeout) {
  o->Flags |= WDF_REQUEST_SEND_OPTION_TIMEOUT;
  o->Timeout = timeout;
}
inline constexpr LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONG ms) { return -10000LL * ms; }

struct WDF_REQUEST_REUSE_PARAMS {
  ULONG Size;
  ULONG Flags;
  NTSTATUS Status;
  void* NewIrp;
};
using PWDF_REQUEST_REUSE_PARAMS = WDF_REQUEST_REUSE_PARAMS*;
inline void WDF_REQUEST_REUSE_PARAMS_INIT(PWDF_REQUEST_REUSE_PARAMS p, ULONG flags, NTSTATUS status) {
  *p = WDF_REQUEST_REUSE_PARAMS{sizeof(WDF_REQUEST_REUSE_PARAMS), flags, status, nullptr};
}
inline constexpr ULONG WDF_REQUEST_REUSE_NO_FLAGS = 0;

enum WDF_USB_REQUEST_TYPE {
  WdfUsbRequestTypeInvalid = 0,
  WdfUsbRequestTypeNoFormat,
  WdfUsbRequestTypeDeviceString,
  WdfUsbRequestTypeDeviceControlTransfer,
  WdfUsbRequestTypeDeviceUrb,
  WdfUsbRequestTypePipeWrite,
  WdfUsbRequestTypePipeRead,
  WdfUsbRequestTypePipeAbort,
  WdfUsbRequestTypePipeReset,
  WdfUsbRequestTypePipeUrb,
};

struct WDF_USB_REQUEST_COMPLETION_PARAMS {
  USBD_STATUS UsbdStatus;
  WDF_USB_REQUEST_TYPE Type;
  union {
    struct {
      WDFMEMORY Buffer;
      std::size_t Length;
      std::size_t Offset;
    } PipeWrite;
    struct {
      WDFMEMORY Buffer;
      std::size_t Length;
      std::size_t Offset;
    } PipeRead;
  } Parameters;
};
using PWDF_USB_REQUEST_COMPLETION_PARAMS = WDF_USB_REQUEST_COMPLETION_PARAMS*;

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

struct WDF_REQUEST_COMPLETION_PARAMS {
  ULONG Size;
  WDF_REQUEST_TYPE Type;
  IO_STATUS_BLOCK IoStatus;
  union {
    struct {
      PWDF_USB_REQUEST_COMPLETION_PARAMS Completion;
    } Usb;
  } Parameters;
};
using PWDF_REQUEST_COMPLETION_PARAMS = WDF_REQUEST_COMPLETION_PARAMS*;
inline void WDF_REQUEST_COMPLETION_PARAMS_INIT(PWDF_REQUEST_COMPLETION_PARAMS p) {
  *p = WDF_REQUEST_COMPLETION_PARAMS{};
  p->Size = sizeof(WDF_REQUEST_COMPLETION_PARAMS);
}

using PFN_WDF_REQUEST_COMPLETION_ROUTINE = void (*)(WDFREQUEST request, WDFIOTARGET target,
                                                    PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context);

struct WDFMEMORY_OFFSET {
  std::size_t BufferOffset;
  std::size_t BufferLength;
};
using PWDFMEMORY_OFFSET = WDFMEMORY_OFFSET*;

enum WDF_MEMORY_DESCRIPTOR_TYPE { WdfMemoryDescriptorTypeInvalid = 0, WdfMemoryDescriptorTypeBuffer, WdfMemoryDescriptorTypeMdl, WdfMemoryDescriptorTypeHandle };
struct WDF_MEMORY_DESCRIPTOR {
  WDF_MEMORY_DESCRIPTOR_TYPE Type;
  union {
    struct {
      PVOID Buffer;
      ULONG Length;
    } BufferType;
    struct {
      WDFMEMORY Memory;
      PWDFMEMORY_OFFSET Offsets;
    } HandleType;
  } u;
};
using PWDF_MEMORY_DESCRIPTOR = WDF_MEMORY_DESCRIPTOR*;
inline void WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(PWDF_MEMORY_DESCRIPTOR d, PVOID buffer, ULONG length) {
  *d = WDF_MEMORY_DESCRIPTOR{};
  d->Type = WdfMemoryDescriptorTypeBuffer;
  d->u.BufferType.Buffer = buffer;
  d->u.BufferType.Length = length;
}

// ---- work items ------------------------------------------------------------------------

using PFN_WDF_WORKITEM = void (*)(WDFWORKITEM workItem);
struct WDF_WORKITEM_CONFIG {
  ULONG Size;
  PFN_WDF_WORKITEM EvtWorkItemFunc;
  BOOLEAN AutomaticSerialization;
};
using PWDF_WORKITEM_CONFIG = WDF_WORKITEM_CONFIG*;
inline void WDF_WORKITEM_CONFIG_INIT(PWDF_WORKITEM_CONFIG c, PFN_WDF_WORKITEM fn) {
  *c = WDF_WORKITEM_CONFIG{sizeof(WDF_WORKITEM_CONFIG), fn, TRUE};
}

// ---- USB ------------------------------------------------------------------------------

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};
struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};
#pragma pack(pop)
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

inline constexpr ULONG USBD_CLIENT_CONTRACT_VERSION_602 = 0x602;
struct WDF_USB_DEVICE_CREATE_CONFIG {
  ULONG Size;
  ULONG USBDClientContractVersion;
};
using PWDF_USB_DEVICE_CREATE_CONFIG = WDF_USB_DEVICE_CREATE_CONFIG*;
inline void WDF_USB_DEVICE_CREATE_CONFIG_INIT(PWDF_USB_DEVICE_CREATE_CONFIG c, ULONG version) {
  *c = WDF_USB_DEVICE_CREATE_CONFIG{sizeof(WDF_USB_DEVICE_CREATE_CONFIG), version};
}

enum WDF_USB_PIPE_TYPE { WdfUsbPipeTypeInvalid = 0, WdfUsbPipeTypeControl, WdfUsbPipeTypeIsochronous, WdfUsbPipeTypeBulk, WdfUsbPipeTypeInterrupt };
struct WDF_USB_PIPE_INFORMATION {
  ULONG Size;
  ULONG MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  UCHAR SettingIndex;
  WDF_USB_PIPE_TYPE PipeType;
  ULONG MaximumTransferSize;
};
using PWDF_USB_PIPE_INFORMATION = WDF_USB_PIPE_INFORMATION*;
inline void WDF_USB_PIPE_INFORMATION_INIT(PWDF_USB_PIPE_INFORMATION i) {
  *i = WDF_USB_PIPE_INFORMATION{};
  i->Size = sizeof(WDF_USB_PIPE_INFORMATION);
}

struct WDF_USB_INTERFACE_SETTING_PAIR {
  WDFUSBINTERFACE UsbInterface;
  UCHAR SettingIndex;
};
using PWDF_USB_INTERFACE_SETTING_PAIR = WDF_USB_INTERFACE_SETTING_PAIR*;

enum WdfUsbTargetDeviceSelectConfigType {
  WdfUsbTargetDeviceSelectConfigTypeInvalid = 0,
  WdfUsbTargetDeviceSelectConfigTypeDeconfig = 1,
  WdfUsbTargetDeviceSelectConfigTypeSingleInterface = 2,
  WdfUsbTargetDeviceSelectConfigTypeMultiInterface = 3,
  WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs = 4,
};
struct WDF_USB_DEVICE_SELECT_CONFIG_PARAMS {
  ULONG Size;
  WdfUsbTargetDeviceSelectConfigType Type;
  struct {
    struct {
      UCHAR NumberInterfaces;
      PWDF_USB_INTERFACE_SETTING_PAIR Pairs;
      UCHAR NumberOfConfiguredInterfaces;
    } MultiInterface;
  } Types;
};
using PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS*;
// With pairs: those interfaces in those settings; without: every interface in setting 0.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS p,
                                                                         UCHAR number,
                                                                         PWDF_USB_INTERFACE_SETTING_PAIR pairs) {
  *p = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS{};
  p->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
  p->Type = pairs ? WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs : WdfUsbTargetDeviceSelectConfigTypeMultiInterface;
  p->Types.MultiInterface.NumberInterfaces = number;
  p->Types.MultiInterface.Pairs = pairs;
}

struct WDF_USB_CONTROL_SETUP_PACKET {
  struct {
    struct {
      BYTE Byte;
    } bm;
    BYTE bRequest;
    struct {
      USHORT Value;
    } wValue;
    struct {
      USHORT Value;
    } wIndex;
    USHORT wLength;
  } Packet;
};
using PWDF_USB_CONTROL_SETUP_PACKET = WDF_USB_CONTROL_SETUP_PACKET*;

// ---- operations ----------------------------------------------------------------------------

extern "C" {
QZ_KMDF_API NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, const char* registryPath,
                                     PWDF_OBJECT_ATTRIBUTES attributes, PWDF_DRIVER_CONFIG config, WDFDRIVER* driver);
QZ_KMDF_API WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device);

QZ_KMDF_API PWDFDEVICE_INIT WdfControlDeviceInitAllocate(WDFDRIVER driver, PCUNICODE_STRING sddl);
QZ_KMDF_API void WdfDeviceInitFree(PWDFDEVICE_INIT init);
QZ_KMDF_API void WdfDeviceInitSetExclusive(PWDFDEVICE_INIT init, BOOLEAN exclusive);
QZ_KMDF_API NTSTATUS WdfDeviceInitAssignName(PWDFDEVICE_INIT init, PCUNICODE_STRING name);
QZ_KMDF_API void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                                  PWDF_OBJECT_ATTRIBUTES fileAttributes);
QZ_KMDF_API void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, PWDF_PNPPOWER_EVENT_CALLBACKS callbacks);
// Takes the init structure on success (the pointer is cleared).
QZ_KMDF_API NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes, WDFDEVICE* device);
QZ_KMDF_API void WdfDeviceSetPnpCapabilities(WDFDEVICE device, PWDF_DEVICE_PNP_CAPABILITIES capabilities);
// "\DosDevices\NAME" makes the device reachable from user mode as "\\.\NAME".
QZ_KMDF_API NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE device, PCUNICODE_STRING linkName);
QZ_KMDF_API void WdfControlFinishInitializing(WDFDEVICE device);
QZ_KMDF_API WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device);
QZ_KMDF_API WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT file);

QZ_KMDF_API NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                                      WDFQUEUE* queue);
QZ_KMDF_API WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue);
// Refuses new requests, cancels the queued ones; the callback runs once the
// driver has completed the requests it holds from this queue.
QZ_KMDF_API void WdfIoQueuePurge(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE purgeComplete, WDFCONTEXT context);
QZ_KMDF_API void WdfIoQueuePurgeSynchronously(WDFQUEUE queue);
QZ_KMDF_API void WdfIoQueueStart(WDFQUEUE queue);
// STATUS_NO_MORE_ENTRIES when the queue holds none.
QZ_KMDF_API NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* request);

QZ_KMDF_API void WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters);
QZ_KMDF_API NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, std::size_t minimumRequiredSize, PVOID* buffer,
                                                   std::size_t* length);
QZ_KMDF_API NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, std::size_t minimumRequiredSize,
                                                    PVOID* buffer, std::size_t* length);
QZ_KMDF_API void WdfRequestComplete(WDFREQUEST request, NTSTATUS status);
QZ_KMDF_API void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information);
QZ_KMDF_API void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information);
QZ_KMDF_API WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request);
// While a request from a handle is marked, a cancel of it calls the routine
// once, on the cancelling thread; the request stays the driver's, and the
// cancel waits for its completion. STATUS_CANCELLED when a cancel came first.
using PFN_WDF_REQUEST_CANCEL = void (*)(WDFREQUEST request);
QZ_KMDF_API NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel);
// Waits for a cancel routine that is running; STATUS_CANCELLED when it ran.
QZ_KMDF_API NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request);
QZ_KMDF_API WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request);
QZ_KMDF_API NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destination);
// Back to the head of the manual queue it was retrieved from.
QZ_KMDF_API NTSTATUS WdfRequestRequeue(WDFREQUEST request);

QZ_KMDF_API NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFIOTARGET target, WDFREQUEST* request);
QZ_KMDF_API NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS params);
QZ_KMDF_API void WdfRequestSetCompletionRoutine(WDFREQUEST request, PFN_WDF_REQUEST_COMPLETION_ROUTINE routine,
                                                WDFCONTEXT context);
QZ_KMDF_API NTSTATUS WdfRequestAllocateTimer(WDFREQUEST request);
// True when the request went to the target (a synchronous one: and succeeded).
QZ_KMDF_API BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_SEND_OPTIONS options);
QZ_KMDF_API NTSTATUS WdfRequestGetStatus(WDFREQUEST request);
QZ_KMDF_API void WdfRequestGetCompletionParams(WDFREQUEST request, PWDF_REQUEST_COMPLETION_PARAMS params);
QZ_KMDF_API BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST request);

QZ_KMDF_API NTSTATUS WdfMemoryCreatePreallocated(PWDF_OBJECT_ATTRIBUTES attributes, PVOID buffer,
                                                 std::size_t bufferSize, WDFMEMORY* memory);
QZ_KMDF_API NTSTATUS WdfMemoryAssignBuffer(WDFMEMORY memory, PVOID buffer, std::size_t bufferSize);
QZ_KMDF_API PVOID WdfMemoryGetBuffer(WDFMEMORY memory, std::size_t* bufferSize);

QZ_KMDF_API NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                                       WDFWORKITEM* workItem);
QZ_KMDF_API void WdfWorkItemEnqueue(WDFWORKITEM workItem);
QZ_KMDF_API WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem);
// Waits until the item is neither queued nor running (not from the item itself).
QZ_KMDF_API void WdfWorkItemFlush(WDFWORKITEM workItem);

QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE device, PWDF_USB_DEVICE_CREATE_CONFIG config,
                                                            PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice);
QZ_KMDF_API void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice, PUSB_DEVICE_DESCRIPTOR descriptor);
// No buffer, or a short one: STATUS_BUFFER_TOO_SMALL with the size needed.
QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID buffer, USHORT* length);
// No buffer: success with the number of characters needed; a short buffer:
// STATUS_BUFFER_OVERFLOW with that number.
QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                   PWDF_REQUEST_SEND_OPTIONS options, USHORT* string,
                                                   USHORT* numCharacters, UCHAR stringIndex, USHORT langId);
QZ_KMDF_API UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice);
QZ_KMDF_API WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex);
QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice, PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                                    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params);
QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceIsConnectedSynchronous(WDFUSBDEVICE usbDevice);
QZ_KMDF_API NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(
    WDFUSBDEVICE usbDevice, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS options,
    PWDF_USB_CONTROL_SETUP_PACKET setupPacket, PWDF_MEMORY_DESCRIPTOR memoryDescriptor, ULONG* bytesTransferred);

QZ_KMDF_API UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface);
QZ_KMDF_API UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface);
QZ_KMDF_API WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                                         PWDF_USB_PIPE_INFORMATION pipeInfo);
QZ_KMDF_API void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE usbInterface, UCHAR settingIndex,
                                              PUSB_INTERFACE_DESCRIPTOR descriptor);

QZ_KMDF_API void WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInfo);
QZ_KMDF_API BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe);
QZ_KMDF_API BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe);
QZ_KMDF_API WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe);
QZ_KMDF_API void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE pipe);
QZ_KMDF_API WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe);
QZ_KMDF_API NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory,
                                                          PWDFMEMORY_OFFSET offset);
QZ_KMDF_API NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory,
                                                           PWDFMEMORY_OFFSET offset);
QZ_KMDF_API NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                                        PWDF_REQUEST_SEND_OPTIONS options);
QZ_KMDF_API NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                                        PWDF_REQUEST_SEND_OPTIONS options);
}
