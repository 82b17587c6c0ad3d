#pragma once
// The framework's objects behind the handles.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kmdf/bus.h"
#include "kmdf/wdf.h"
#include "platform/device_io.h"
#include "platform/installed_drivers.h"

namespace kmdf {

enum class FxType { Driver, Device, Queue, Request, File, Memory, WorkItem, UsbDevice, UsbInterface, UsbPipe };

struct FxContext {
  PCWDF_OBJECT_CONTEXT_TYPE_INFO type;  // none for attributes without a context
  void* memory;
  PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup;
  PFN_WDF_OBJECT_CONTEXT_DESTROY destroy;
};

// Every object: parent and children, contexts, and a count of references.
// The creation reference goes at delete; callbacks in progress hold their
// own, so an object is freed only after they returned.
class FxObject {
 public:
  explicit FxObject(FxType t) : type(t) {}
  virtual ~FxObject();
  FxObject(const FxObject&) = delete;
  FxObject& operator=(const FxObject&) = delete;

  // Before the children go (stop new work) and after them (own teardown).
  virtual void beforeChildrenDeleted() {}
  virtual void afterChildrenDeleted() {}

  const FxType type;
  std::atomic<int> refs{1};
  FxObject* parent = nullptr;        // guarded by treeMutex()
  std::vector<FxObject*> children;   // guarded by treeMutex()
  bool deleting = false;             // guarded by treeMutex()
  std::mutex contextMutex;
  std::vector<FxContext> contexts;
};

std::recursive_mutex& treeMutex();
// Parent, contexts and callbacks from the attributes (their parent, or the default one).
NTSTATUS initObject(FxObject* object, PWDF_OBJECT_ATTRIBUTES attributes, FxObject* defaultParent);
// Frees an object whose creation failed, without its callbacks.
void discard(FxObject* object);
void addRef(FxObject* object);
void release(FxObject* object);
void deleteObject(FxObject* object);
// The device an object belongs to (itself for a device), or none.
class FxDevice;
FxDevice* deviceOf(FxObject* object);

template <class H>
H handleOf(FxObject* o) {
  return reinterpret_cast<H>(o);
}
template <class T>
T* objectOf(const void* handle, FxType type) {
  auto* o = static_cast<FxObject*>(const_cast<void*>(handle));
  return o && o->type == type ? static_cast<T*>(o) : nullptr;
}

// Keeps an object alive for a scope.
struct FxRef {
  explicit FxRef(FxObject* o) : object(o) {
    if (object) addRef(object);
  }
  ~FxRef() {
    if (object) release(object);
  }
  FxRef(const FxRef&) = delete;
  FxRef& operator=(const FxRef&) = delete;
  FxObject* object;
};

class FxQueue;
class FxFile;
class FxPipe;
class FxMemory;

class FxDriver : public FxObject {
 public:
  FxDriver() : FxObject(FxType::Driver) {}
  platform::DriverObject* object = nullptr;
  WDF_DRIVER_CONFIG config{};
  std::mutex devicesMutex;
  std::vector<FxDevice*> devices;  // bus devices added by this driver
};

// Serialised work: one thread per device runs its work items in order.
class FxExecutor {
 public:
  ~FxExecutor();
  // False once stopped: the work is not run.
  bool post(std::function<void()> work);
  void stop();
  bool onThread() const;

 private:
  // Shared with the thread, which may outlive the executor when a work item
  // took its own device down.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    std::thread::id threadId{};
  };
  static void run(std::shared_ptr<State> state);
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // guarded by state_->mutex
};

// The device as the platform sees it, outliving the framework device while
// handles keep it.
class FxDoor;

class FxDevice : public FxObject {
 public:
  FxDevice() : FxObject(FxType::Device) {}
  void beforeChildrenDeleted() override;
  void afterChildrenDeleted() override;

  FxDriver* driver = nullptr;
  bool control = false;
  bool exclusive = false;
  std::shared_ptr<bus::UsbDevice> usb;
  std::uint64_t busId = 0;
  WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
  WDF_FILEOBJECT_CONFIG fileConfig{};
  WDF_OBJECT_ATTRIBUTES fileAttributes{};
  bool hasFileAttributes = false;
  std::u16string name;
  std::shared_ptr<FxDoor> door;
  std::mutex linksMutex;
  std::vector<std::string> links;  // platform names registered
  std::atomic<FxQueue*> defaultQueue{nullptr};
  std::mutex filesMutex;
  std::map<std::uint64_t, FxFile*> files;
  std::atomic<bool> removed{false};
  bool started = false;
  FxExecutor executor;

  void unregisterLinks();
};

class FxFile : public FxObject {
 public:
  FxFile() : FxObject(FxType::File) {}
  FxDevice* device = nullptr;
  std::uint64_t id = 0;
};

class FxMemory : public FxObject {
 public:
  FxMemory() : FxObject(FxType::Memory) {}
  std::mutex mutex;
  void* buffer = nullptr;
  std::size_t size = 0;
};

class FxRequest;

class FxQueue : public FxObject {
 public:
  FxQueue() : FxObject(FxType::Queue) {}
  void afterChildrenDeleted() override;

  // Takes a request in (the queue holds a reference on itself for it).
  NTSTATUS enqueue(FxRequest* request, bool atHead = false);
  void dispatch();
  void present(FxRequest* request);
  // A request of this queue leaves the driver's hands (completed or forwarded).
  void released(FxRequest* request);
  // A cancel reached a request that may still wait in the queue; false when
  // it had left it for the driver.
  bool cancelQueued(FxRequest* request);
  NTSTATUS retrieveNext(FxRequest** request);
  void purge(PFN_WDF_IO_QUEUE_STATE done, WDFCONTEXT context, bool wait);

  FxDevice* device = nullptr;
  WDF_IO_QUEUE_CONFIG config{};
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<FxRequest*> pending;
  unsigned presented = 0;
  bool accepting = true;
  bool dispatching = false;
  PFN_WDF_IO_QUEUE_STATE purgeDone = nullptr;
  WDFCONTEXT purgeContext = nullptr;
};

// What a sent request waits for.
struct FxSend;

class FxRequest : public FxObject {
 public:
  FxRequest() : FxObject(FxType::Request) {}
  ~FxRequest() override;

  WDF_REQUEST_TYPE requestType = WdfRequestTypeOther;
  // From a handle: the caller's request and the buffered copy of its data.
  std::shared_ptr<platform::IoRequest> io;
  std::vector<std::uint8_t> systemBuffer;
  std::size_t inputLength = 0, outputLength = 0;
  ULONG ioControlCode = 0;
  FxFile* file = nullptr;
  // A create: what was asked and where the answer goes.
  ACCESS_MASK desiredAccess = 0;
  USHORT shareAccess = 0;
  IO_SECURITY_CONTEXT security{};
  std::function<void(NTSTATUS)> onCreateDone;

  std::mutex mutex;
  FxQueue* queue = nullptr;   // the queue that owns it now
  bool inQueue = false;       // waiting in the queue, not presented
  bool completed = false;
  ULONG_PTR information = 0;
  // The driver's cancel routine while it holds the request marked cancelable.
  PFN_WDF_REQUEST_CANCEL evtCancel = nullptr;
  bool cancelRunning = false, cancelRan = false;
  std::condition_variable cancelDone;
  // Cancel routines find the request through this while it lives.
  struct Alive {
    explicit Alive(FxRequest* r) : request(r) {}
    std::mutex mutex;
    FxRequest* request;
  };
  std::shared_ptr<Alive> alive = std::make_shared<Alive>(this);

  // Created by the driver for a target.
  FxPipe* target = nullptr;
  WDF_USB_REQUEST_TYPE format = WdfUsbRequestTypeInvalid;
  FxMemory* memory = nullptr;
  WDFMEMORY_OFFSET offset{};
  bool hasOffset = false;
  PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine = nullptr;
  WDFCONTEXT completionContext = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  WDF_REQUEST_COMPLETION_PARAMS completionParams{};
  WDF_USB_REQUEST_COMPLETION_PARAMS usbParams{};
  std::shared_ptr<FxSend> send;  // while sent
};

// Completes a request from a handle; nothing for one completed already.
void completeRequest(FxRequest* request, NTSTATUS status, ULONG_PTR information);
// A request from a handle waiting in a queue ends as cancelled.
void watchCancel(FxRequest* request);

class FxUsbInterface;

class FxUsbDevice : public FxObject {
 public:
  FxUsbDevice() : FxObject(FxType::UsbDevice) {}
  FxDevice* device = nullptr;
  std::shared_ptr<bus::UsbDevice> usb;
  std::vector<std::uint8_t> deviceDescriptor;
  std::vector<std::uint8_t> configuration;
  std::vector<FxUsbInterface*> interfaces;
};

struct FxEndpoint {
  std::uint8_t address;
  std::uint8_t attributes;
  std::uint16_t maxPacket;
  std::uint8_t interval;
};

class FxUsbInterface : public FxObject {
 public:
  FxUsbInterface() : FxObject(FxType::UsbInterface) {}
  FxUsbDevice* owner = nullptr;
  USB_INTERFACE_DESCRIPTOR descriptor{};
  std::vector<FxEndpoint> endpoints;  // of setting 0
  std::mutex mutex;
  std::vector<FxPipe*> pipes;         // configured
};

class FxPipe : public FxObject {
 public:
  FxPipe() : FxObject(FxType::UsbPipe) {}
  // A pipe goes only after the requests sent on it ended and their routines returned.
  void beforeChildrenDeleted() override;
  FxUsbInterface* owner = nullptr;
  std::mutex sendsMutex;
  std::condition_variable sendsIdle;
  std::vector<std::shared_ptr<FxSend>> sends;
  std::map<std::thread::id, int> completing;  // routines running now, by thread
  std::shared_ptr<bus::UsbDevice> usb;
  WDF_USB_PIPE_INFORMATION info{};
  std::atomic<bool> noMaximumPacketSizeCheck{false};
};

class FxWorkItem : public FxObject {
 public:
  FxWorkItem() : FxObject(FxType::WorkItem) {}
  void beforeChildrenDeleted() override;
  WDF_WORKITEM_CONFIG config{};
  FxDevice* device = nullptr;
  std::mutex mutex;
  std::condition_variable idle;
  bool queued = false;
  bool running = false;
  std::thread::id runner{};
};

// Runs the callbacks after the deadline unless cancelled first.
std::uint64_t scheduleTimer(std::chrono::steady_clock::time_point deadline, std::function<void()> fire);
bool cancelTimer(std::uint64_t id);

// "\DosDevices\NAME" (or "\??\NAME") as the platform names it: "\\.\NAME".
std::string platformNameOfLink(PCUNICODE_STRING link);

// Bus arrivals for a driver that has just been created.
void offerAttachedDevices(FxDriver* driver);
void unloadDriver(FxDriver* driver);

}  // namespace kmdf
