// The framework called directly by a driver inside the test: control devices,
// sequential and manual queues, object deletion, work items and the USB target.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kmdf/bus.h"
#include "kmdf/wdf.h"
#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "scripted_bus.h"

using namespace std::chrono_literals;
using platform::DeviceHandle;
using platform::IoStatus;

namespace {

// What the in-test driver's callbacks saw.
struct Seen {
  std::mutex mutex;
  std::vector<WDFREQUEST> presented;
  std::vector<std::string> events;
  std::atomic<int> inCallback{0}, maxInCallback{0};
  WDFQUEUE manual = nullptr;
  WDFDEVICE device = nullptr;
  void note(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<std::string> eventsNow() {
    std::lock_guard lock(mutex);
    return events;
  }
};
Seen* seen = nullptr;

void onControl(WDFQUEUE, WDFREQUEST request, std::size_t, std::size_t, ULONG code) {
  const int now = ++seen->inCallback;
  int max = seen->maxInCallback;
  while (now > max && !seen->maxInCallback.compare_exchange_weak(max, now)) {
  }
  if (code == 2) {
    const NTSTATUS status = WdfRequestForwardToIoQueue(request, seen->manual);
    if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);  // still ours when refused
  } else {
    std::lock_guard lock(seen->mutex);
    seen->presented.push_back(request);  // completed later by the test
  }
  --seen->inCallback;
}

void onPurged(WDFQUEUE, WDFCONTEXT context) { static_cast<Seen*>(context)->note("purged"); }

struct ObjectsTest : ::testing::Test {
  void SetUp() override {
    seen = &s;
    driverObject.name = "unit";
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    ASSERT_EQ(WdfDriverCreate(&driverObject, "unit", WDF_NO_OBJECT_ATTRIBUTES, &config, &driver), STATUS_SUCCESS);
  }
  void TearDown() override {
    if (driverObject.unload) driverObject.unload(&driverObject);
    seen = nullptr;
  }
  // A control device "\\.\QzUnitControl" with a sequential default queue and a manual one.
  void makeControlDevice() {
    UNICODE_STRING sddl, name, link;
    RtlInitUnicodeString(&sddl, u"D:P(A;;GA;;;SY)");
    PWDFDEVICE_INIT init = WdfControlDeviceInitAllocate(driver, &sddl);
    ASSERT_NE(init, nullptr);
    WdfDeviceInitSetExclusive(init, FALSE);
    RtlInitUnicodeString(&name, u"\\Device\\QzUnitControl");
    ASSERT_EQ(WdfDeviceInitAssignName(init, &name), STATUS_SUCCESS);
    ASSERT_EQ(WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &s.device), STATUS_SUCCESS);
    EXPECT_EQ(init, nullptr);
    RtlInitUnicodeString(&link, u"\\DosDevices\\QzUnitControl");
    ASSERT_EQ(WdfDeviceCreateSymbolicLink(s.device, &link), STATUS_SUCCESS);
    EXPECT_EQ(WdfDeviceCreateSymbolicLink(s.device, &link), STATUS_OBJECT_NAME_COLLISION);
    WDF_IO_QUEUE_CONFIG q;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&q, WdfIoQueueDispatchSequential);
    q.EvtIoDeviceControl = onControl;
    ASSERT_EQ(WdfIoQueueCreate(s.device, &q, WDF_NO_OBJECT_ATTRIBUTES, nullptr), STATUS_SUCCESS);
    WDF_IO_QUEUE_CONFIG_INIT(&q, WdfIoQueueDispatchManual);
    ASSERT_EQ(WdfIoQueueCreate(s.device, &q, WDF_NO_OBJECT_ATTRIBUTES, &s.manual), STATUS_SUCCESS);
    WdfControlFinishInitializing(s.device);
    EXPECT_EQ(WdfDeviceGetDriver(s.device), driver);
    EXPECT_EQ(WdfIoQueueGetDevice(WdfDeviceGetDefaultQueue(s.device)), s.device);
  }
  std::vector<WDFREQUEST> presented() {
    std::lock_guard lock(s.mutex);
    return s.presented;
  }
  bool waitPresented(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (presented().size() < n)
      if (std::chrono::steady_clock::now() > deadline) return false;
      else std::this_thread::sleep_for(1ms);
    return true;
  }

  Seen s;
  platform::DriverObject driverObject;
  WDFDRIVER driver = nullptr;
};

// Two requests from one handle forwarded to the manual queue.
struct TwoInManualQueue {
  std::unique_ptr<DeviceHandle> h = DeviceHandle::open("\\\\.\\QzUnitControl", platform::kGenericRead, 0, nullptr);
  platform::Event e1{platform::Event::Reset::Manual}, e2{platform::Event::Reset::Manual};
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint32_t r1 = 11, r2 = 22;
  bool sent() {
    return h && h->ioControl(2, &r1, 4, &r1, 4, a) == IoStatus::Pending &&
           h->ioControl(2, &r2, 4, &r2, 4, b) == IoStatus::Pending;
  }
};

TEST_F(ObjectsTest, SequentialQueuePresentsOneRequestAtATime) {
  makeControlDevice();
  auto h = DeviceHandle::open("\\\\.\\QzUnitControl", platform::kGenericRead, 0, nullptr);
  ASSERT_TRUE(h);
  platform::Event e1(platform::Event::Reset::Manual), e2(platform::Event::Reset::Manual);
  platform::Overlapped a{&e1, nullptr}, b{&e2, nullptr};
  std::uint32_t r1 = 1, r2 = 2;
  ASSERT_EQ(h->ioControl(1, &r1, 4, &r1, 4, a), IoStatus::Pending);
  ASSERT_EQ(h->ioControl(1, &r2, 4, &r2, 4, b), IoStatus::Pending);
  ASSERT_TRUE(waitPresented(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(presented().size(), 1u);  // the second waits for the first
  WdfRequestCompleteWithInformation(presented()[0], STATUS_SUCCESS, 4);
  ASSERT_TRUE(waitPresented(2));
  EXPECT_TRUE(e1.isSet());
  WdfRequestComplete(presented()[1], STATUS_NOT_SUPPORTED);
  ASSERT_TRUE(e2.wait(5000ms));
  EXPECT_EQ(DeviceHandle::systemError(b), 50u);
  EXPECT_EQ(s.maxInCallback.load(), 1);
}

TEST_F(ObjectsTest, ManualQueueRequeuesAtTheHeadAndPurgeRefusesNewRequests) {
  makeControlDevice();
  TwoInManualQueue two;
  ASSERT_TRUE(two.sent());
  auto& [h, e1, e2, a, b, r1, r2] = two;
  WDFREQUEST first = nullptr, again = nullptr;
  ASSERT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &first), STATUS_SUCCESS);
  ASSERT_EQ(WdfRequestRequeue(first), STATUS_SUCCESS);
  ASSERT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &again), STATUS_SUCCESS);
  EXPECT_EQ(again, first);  // back at the head
  void* buffer = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(WdfRequestRetrieveInputBuffer(again, 4, &buffer, &length), STATUS_SUCCESS);
  EXPECT_EQ(*static_cast<std::uint32_t*>(buffer), 11u);
  EXPECT_EQ(WdfRequestRetrieveInputBuffer(again, 5, &buffer, &length), STATUS_BUFFER_TOO_SMALL);
  WdfRequestCompleteWithInformation(again, STATUS_SUCCESS, 4);
  EXPECT_TRUE(e1.isSet());

  WdfIoQueuePurge(s.manual, onPurged, &s);  // the one still queued is cancelled
  EXPECT_TRUE(e2.isSet());
  EXPECT_EQ(DeviceHandle::systemError(b), 995u);
  EXPECT_EQ(s.eventsNow(), std::vector<std::string>{"purged"});
  WDFREQUEST none = nullptr;
  EXPECT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &none), STATUS_NO_MORE_ENTRIES);
  // Forwarding into the purged queue is refused; the driver completes the request itself.
  std::uint32_t error = 0;
  std::size_t n = 0;
  std::uint32_t r3 = 33;
  EXPECT_EQ(h->ioControl(2, &r3, 4, &r3, 4, &n, &error), IoStatus::Failed);
  EXPECT_EQ(error, 1u);
}

// A cancel reaches a request the driver holds only through the driver: it
// ends with what the driver completes it with, or as cancelled once the driver
// puts it back in a queue.
TEST_F(ObjectsTest, ACancelledRequestTheDriverHoldsEndsWithTheDriversCompletion) {
  makeControlDevice();
  TwoInManualQueue two;
  ASSERT_TRUE(two.sent());
  auto& [h, e1, e2, a, b, r1, r2] = two;
  WDFREQUEST first = nullptr, second = nullptr;
  ASSERT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &first), STATUS_SUCCESS);
  ASSERT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &second), STATUS_SUCCESS);
  // The cancels return once the driver has ended the requests.
  std::thread cancels([&] {
    EXPECT_TRUE(DeviceHandle::cancel(a));
    EXPECT_TRUE(DeviceHandle::cancel(b));
  });
  for (int i = 0; i < 5000 && !a.request->cancelRequested(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(a.request->cancelRequested());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(DeviceHandle::result(a, nullptr, false), IoStatus::Pending);
  void* buffer = nullptr;
  ASSERT_EQ(WdfRequestRetrieveOutputBuffer(first, 4, &buffer, nullptr), STATUS_SUCCESS);
  *static_cast<std::uint32_t*>(buffer) = 77;
  WdfRequestCompleteWithInformation(first, STATUS_SUCCESS, 4);
  ASSERT_TRUE(e1.wait(5000ms));
  EXPECT_EQ(DeviceHandle::result(a, nullptr, false), IoStatus::Success);
  EXPECT_EQ(r1, 77u);
  for (int i = 0; i < 5000 && !b.request->cancelRequested(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(DeviceHandle::result(b, nullptr, false), IoStatus::Pending);
  ASSERT_EQ(WdfRequestRequeue(second), STATUS_SUCCESS);
  cancels.join();
  ASSERT_TRUE(e2.wait(5000ms));
  EXPECT_EQ(DeviceHandle::systemError(b), 995u);
  EXPECT_EQ(r2, 22u);
  WDFREQUEST none = nullptr;
  EXPECT_EQ(WdfIoQueueRetrieveNextRequest(s.manual, &none), STATUS_NO_MORE_ENTRIES);
}

struct PARENT_CONTEXT {
  int value;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(PARENT_CONTEXT, ParentContext)

TEST_F(ObjectsTest, ChildrenGoFirstAndEveryCleanupRunsOnce) {
  static std::vector<std::string>* order;
  std::vector<std::string> log;
  order = &log;
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, PARENT_CONTEXT);
  a.EvtCleanupCallback = [](WDFOBJECT) { order->push_back("parent cleanup"); };
  a.EvtDestroyCallback = [](WDFOBJECT) { order->push_back("parent destroy"); };
  WDFREQUEST parent;
  ASSERT_EQ(WdfRequestCreate(&a, nullptr, &parent), STATUS_SUCCESS);
  ASSERT_NE(ParentContext(parent), nullptr);
  EXPECT_EQ(ParentContext(parent)->value, 0);  // zero-filled
  PVOID again = nullptr;
  EXPECT_EQ(WdfObjectAllocateContext(parent, &a, &again), STATUS_OBJECT_NAME_EXISTS);
  EXPECT_EQ(again, ParentContext(parent));
  static std::uint8_t bytes[8];
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.ParentObject = parent;
  a.EvtCleanupCallback = [](WDFOBJECT) { order->push_back("child cleanup"); };
  WDFMEMORY child;
  ASSERT_EQ(WdfMemoryCreatePreallocated(&a, bytes, sizeof bytes, &child), STATUS_SUCCESS);
  std::size_t size = 0;
  EXPECT_EQ(WdfMemoryGetBuffer(child, &size), bytes);
  EXPECT_EQ(size, sizeof bytes);
  WdfObjectReference(parent);  // a holder keeps it past its deletion
  WdfObjectDelete(parent);
  EXPECT_EQ(log, (std::vector<std::string>{"child cleanup", "parent cleanup"}));
  WdfObjectDelete(parent);  // deleting twice does nothing
  WdfObjectDereference(parent);
  EXPECT_EQ(log, (std::vector<std::string>{"child cleanup", "parent cleanup", "parent destroy"}));
}

// A child being deleted on one thread (a work item deleting itself) while its
// parent is deleted on another: the parent passes over the child already
// going, and must still be there when the child leaves its list.
TEST_F(ObjectsTest, AParentDeletedBesideItsChildsDeletionLivesUntilTheChildHasLeftIt) {
  static std::atomic<bool> inChildCleanup, parentDeleted;
  static std::atomic<int> parentCleanups, childCleanups;
  inChildCleanup = parentDeleted = false;
  parentCleanups = childCleanups = 0;
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.EvtCleanupCallback = [](WDFOBJECT) { ++parentCleanups; };
  WDFREQUEST parent;
  ASSERT_EQ(WdfRequestCreate(&a, nullptr, &parent), STATUS_SUCCESS);
  static std::uint8_t bytes[8];
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.ParentObject = parent;
  a.EvtCleanupCallback = [](WDFOBJECT) {
    ++childCleanups;
    inChildCleanup = true;
    for (int i = 0; i < 500 && !parentDeleted; ++i) std::this_thread::sleep_for(2ms);
  };
  WDFMEMORY child;
  ASSERT_EQ(WdfMemoryCreatePreallocated(&a, bytes, sizeof bytes, &child), STATUS_SUCCESS);
  std::thread deleting([child] { WdfObjectDelete(child); });
  for (int i = 0; i < 500 && !inChildCleanup; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(inChildCleanup);
  WdfObjectDelete(parent);
  parentDeleted = true;
  deleting.join();
  EXPECT_EQ(parentCleanups.load(), 1);
  EXPECT_EQ(childCleanups.load(), 1);
}

// ---- a device on the bus, driven from the test ------------------------------------

std::atomic<int> workRuns{0};
std::atomic<int> workCleanups{0};
WDFDEVICE busDevice = nullptr;

NTSTATUS addBusDevice(WDFDRIVER, PWDFDEVICE_INIT init) { return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &busDevice); }

struct Completed {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  NTSTATUS status = 0;
  std::size_t length = 0;
};

void onReadDone(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
  auto* c = static_cast<Completed*>(context);
  std::lock_guard lock(c->mutex);
  c->status = params->IoStatus.Status;
  c->length = params->Parameters.Usb.Completion->Parameters.PipeRead.Length;
  c->done = true;
  c->cv.notify_all();
}

TEST_F(ObjectsTest, UsbTargetOperationsReachTheBus) {
  // A second driver that takes devices of the bus.
  platform::DriverObject busDriverObject;
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, addBusDevice);
  ASSERT_EQ(WdfDriverCreate(&busDriverObject, "bus", WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr), STATUS_SUCCESS);
  auto camera = std::make_shared<kmdftest::ScriptedUsbDevice>();
  const auto id = kmdf::bus::attach(camera);
  ASSERT_NE(busDevice, nullptr);
  WDFUSBDEVICE usb;
  ASSERT_EQ(WdfUsbTargetDeviceCreateWithParameters(busDevice, nullptr, WDF_NO_OBJECT_ATTRIBUTES, &usb), STATUS_SUCCESS);
  USHORT length = 0;
  EXPECT_EQ(WdfUsbTargetDeviceRetrieveConfigDescriptor(usb, nullptr, &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 32);
  USHORT chars = 4;
  USHORT text[4];
  EXPECT_EQ(WdfUsbTargetDeviceQueryString(usb, nullptr, nullptr, text, &chars, 2, 0x409), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(chars, 15);  // "Scripted camera"

  WDF_USB_CONTROL_SETUP_PACKET setup{};
  setup.Packet.bm.Byte = 0x02;
  setup.Packet.bRequest = 3;
  setup.Packet.wIndex.Value = 0x81;
  ULONG moved = 99;
  EXPECT_EQ(WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, nullptr, &setup, nullptr, &moved),
            STATUS_SUCCESS);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(camera->lastSetup().request, 3);
  EXPECT_EQ(camera->lastSetup().index, 0x81);

  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
  WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
  ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usb, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
  EXPECT_EQ(params.Types.MultiInterface.NumberOfConfiguredInterfaces, 1);
  WDFUSBINTERFACE iface = WdfUsbTargetDeviceGetInterface(usb, 0);
  ASSERT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(iface), 2);
  WDF_USB_PIPE_INFORMATION info;
  WDFUSBPIPE in = WdfUsbInterfaceGetConfiguredPipe(iface, 0, &info);
  EXPECT_EQ(info.EndpointAddress, 0x81);
  EXPECT_EQ(info.MaximumPacketSize, 512u);
  EXPECT_EQ(WdfUsbTargetPipeGetType(in), WdfUsbPipeTypeBulk);
  EXPECT_TRUE(WdfUsbTargetPipeIsInEndpoint(in));

  // A read with a time-out and no data ends timed out; one cut by an abort ends cancelled.
  static std::uint8_t buffer[16];
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.ParentObject = in;
  WDFREQUEST read;
  ASSERT_EQ(WdfRequestCreate(&a, WdfUsbTargetPipeGetIoTarget(in), &read), STATUS_SUCCESS);
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.ParentObject = read;
  WDFMEMORY memory;
  ASSERT_EQ(WdfMemoryCreatePreallocated(&a, buffer, sizeof buffer, &memory), STATUS_SUCCESS);
  for (const bool abort : {false, true}) {
    Completed c;
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    ASSERT_EQ(WdfRequestReuse(read, &reuse), STATUS_SUCCESS);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(in, read, memory, nullptr), STATUS_SUCCESS);
    WdfRequestSetCompletionRoutine(read, onReadDone, &c);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    if (!abort) WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(30));
    ASSERT_TRUE(WdfRequestSend(read, WdfUsbTargetPipeGetIoTarget(in), &options));
    if (abort) {
      while (camera->waitingReads() == 0) std::this_thread::sleep_for(1ms);
      EXPECT_EQ(WdfUsbTargetPipeAbortSynchronously(in, nullptr, nullptr), STATUS_SUCCESS);
    }
    std::unique_lock lock(c.mutex);
    ASSERT_TRUE(c.cv.wait_for(lock, 5s, [&] { return c.done; }));
    EXPECT_EQ(c.status, abort ? STATUS_CANCELLED : STATUS_IO_TIMEOUT);
    EXPECT_EQ(c.length, 0u);
  }
  // Synchronous with a time-out and no data: the send fails timed out, no routine runs.
  {
    Completed c;
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    ASSERT_EQ(WdfRequestReuse(read, &reuse), STATUS_SUCCESS);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(in, read, memory, nullptr), STATUS_SUCCESS);
    WdfRequestSetCompletionRoutine(read, onReadDone, &c);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(20));
    EXPECT_FALSE(WdfRequestSend(read, WdfUsbTargetPipeGetIoTarget(in), &options));
    EXPECT_EQ(WdfRequestGetStatus(read), STATUS_IO_TIMEOUT);
    EXPECT_FALSE(c.done);
    // Sent and forgotten: the data arrives, nobody is called, the request is free again.
    ASSERT_EQ(WdfRequestReuse(read, &reuse), STATUS_SUCCESS);
    ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(in, read, memory, nullptr), STATUS_SUCCESS);
    WdfRequestSetCompletionRoutine(read, onReadDone, &c);
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET);
    EXPECT_TRUE(WdfRequestSend(read, WdfUsbTargetPipeGetIoTarget(in), &options));
    EXPECT_FALSE(WdfRequestSend(read, WdfUsbTargetPipeGetIoTarget(in), &options));  // still out
    camera->push({9, 8, 7});
    ASSERT_TRUE(camera->drain(5s));
    EXPECT_EQ(buffer[0], 9);
    EXPECT_FALSE(c.done);
    EXPECT_EQ(WdfRequestReuse(read, &reuse), STATUS_SUCCESS);
  }
  EXPECT_EQ(WdfUsbTargetDeviceIsConnectedSynchronous(usb), STATUS_SUCCESS);
  camera->unplug();
  EXPECT_EQ(WdfUsbTargetDeviceIsConnectedSynchronous(usb), STATUS_DEVICE_NOT_CONNECTED);

  // A work item that deletes itself from its own callback.
  WDF_WORKITEM_CONFIG work;
  WDF_WORKITEM_CONFIG_INIT(&work, [](WDFWORKITEM item) {
    ++workRuns;
    WdfObjectDelete(item);
  });
  WDF_OBJECT_ATTRIBUTES_INIT(&a);
  a.ParentObject = in;
  a.EvtCleanupCallback = [](WDFOBJECT) { ++workCleanups; };
  WDFWORKITEM item;
  ASSERT_EQ(WdfWorkItemCreate(&work, &a, &item), STATUS_SUCCESS);
  EXPECT_EQ(WdfWorkItemGetParentObject(item), static_cast<WDFOBJECT>(in));
  WdfWorkItemEnqueue(item);
  for (int i = 0; i < 500 && workCleanups == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(workRuns.load(), 1);
  EXPECT_EQ(workCleanups.load(), 1);

  kmdf::bus::detach(id);
  busDriverObject.unload(&busDriverObject);
  busDevice = nullptr;
}

// A control device that lives while handles are open: its last close deletes it.
std::atomic<int> controlHandles{0};
WDFDEVICE lastControl = nullptr;

TEST_F(ObjectsTest, ControlDeviceDeletedFromItsLastCloseGoesCleanly) {
  PWDFDEVICE_INIT init = WdfControlDeviceInitAllocate(driver, nullptr);
  ASSERT_NE(init, nullptr);
  WDF_FILEOBJECT_CONFIG files;
  WDF_FILEOBJECT_CONFIG_INIT(
      &files,
      [](WDFDEVICE, WDFREQUEST request, WDFFILEOBJECT) {
        ++controlHandles;
        WdfRequestComplete(request, STATUS_SUCCESS);
      },
      [](WDFFILEOBJECT file) {
        if (--controlHandles == 0) {
          WDFDEVICE device = WdfFileObjectGetDevice(file);
          WdfIoQueuePurge(WdfDeviceGetDefaultQueue(device), nullptr, nullptr);
          WdfObjectDelete(device);
          lastControl = nullptr;
        }
      },
      nullptr);
  WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
  ASSERT_EQ(WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &lastControl), STATUS_SUCCESS);
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\??\\QzUnitLastClose");
  ASSERT_EQ(WdfDeviceCreateSymbolicLink(lastControl, &link), STATUS_SUCCESS);
  WDF_IO_QUEUE_CONFIG q;
  WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&q, WdfIoQueueDispatchSequential);
  q.EvtIoDeviceControl = [](WDFQUEUE, WDFREQUEST request, std::size_t, std::size_t, ULONG) {
    WdfRequestComplete(request, STATUS_SUCCESS);
  };
  ASSERT_EQ(WdfIoQueueCreate(lastControl, &q, WDF_NO_OBJECT_ATTRIBUTES, nullptr), STATUS_SUCCESS);
  WdfControlFinishInitializing(lastControl);

  auto a = DeviceHandle::open("\\\\.\\QzUnitLastClose", platform::kGenericRead, 0, nullptr);
  auto b = DeviceHandle::open("\\\\.\\QzUnitLastClose", platform::kGenericRead, 0, nullptr);
  ASSERT_TRUE(a && b);
  a.reset();
  EXPECT_NE(lastControl, nullptr);
  std::uint32_t word = 0;
  EXPECT_EQ(b->ioControl(0x222000, &word, 4, &word, 4), IoStatus::Success);
  b.reset();  // the last one: the device goes from inside its close
  EXPECT_EQ(lastControl, nullptr);
  std::uint32_t error = 0;
  EXPECT_FALSE(DeviceHandle::open("\\\\.\\QzUnitLastClose", platform::kGenericRead, 0, &error));
  EXPECT_EQ(error, 2u);
}

// ---- power ---------------------------------------------------------------------------

std::vector<std::string>* powerLog = nullptr;
bool failPrepare = false;

NTSTATUS addPowerDevice(WDFDRIVER, PWDFDEVICE_INIT init) {
  WDF_PNPPOWER_EVENT_CALLBACKS pnp;
  WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
  pnp.EvtDevicePrepareHardware = [](WDFDEVICE, WDFCMRESLIST, WDFCMRESLIST) {
    powerLog->push_back("prepare");
    return failPrepare ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  };
  pnp.EvtDeviceD0Entry = [](WDFDEVICE, WDF_POWER_DEVICE_STATE from) {
    powerLog->push_back("D0 from " + std::to_string(from));
    return STATUS_SUCCESS;
  };
  pnp.EvtDeviceD0Exit = [](WDFDEVICE, WDF_POWER_DEVICE_STATE to) {
    powerLog->push_back("D" + std::to_string(to) + " exit");
    return STATUS_SUCCESS;
  };
  pnp.EvtDeviceSurpriseRemoval = [](WDFDEVICE) { powerLog->push_back("surprise"); };
  pnp.EvtDeviceReleaseHardware = [](WDFDEVICE, WDFCMRESLIST) {
    powerLog->push_back("release");
    return STATUS_SUCCESS;
  };
  WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
  WDFDEVICE device;
  return WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
}

TEST_F(ObjectsTest, PowerAndRemovalRunTheCallbacksInOrder) {
  std::vector<std::string> log;
  powerLog = &log;
  platform::DriverObject powerDriver;
  WDF_DRIVER_CONFIG config;
  WDF_DRIVER_CONFIG_INIT(&config, addPowerDevice);
  ASSERT_EQ(WdfDriverCreate(&powerDriver, "power", WDF_NO_OBJECT_ATTRIBUTES, &config, nullptr), STATUS_SUCCESS);
  auto camera = std::make_shared<kmdftest::ScriptedUsbDevice>();
  const auto id = kmdf::bus::attach(camera);
  kmdf::bus::suspend(id);
  kmdf::bus::suspend(id);  // already down: nothing
  kmdf::bus::resume(id);
  kmdf::bus::detach(id, true);
  // D3Final is 5, D3 is 4.
  EXPECT_EQ(log, (std::vector<std::string>{"prepare", "D0 from 5", "D4 exit", "D0 from 4", "surprise", "D5 exit",
                                           "release"}));

  // A device whose hardware does not come up is released again and never powered.
  log.clear();
  failPrepare = true;
  const auto second = kmdf::bus::attach(camera);
  failPrepare = false;
  EXPECT_EQ(log, (std::vector<std::string>{"prepare", "release"}));
  kmdf::bus::suspend(second);
  kmdf::bus::detach(second);
  EXPECT_EQ(log.size(), 2u);  // nothing left to power down or remove
  powerDriver.unload(&powerDriver);
  powerLog = nullptr;
}

}  // namespace
