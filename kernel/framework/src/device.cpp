// Driver, devices, file objects, the platform door of each device, and the
// plug-and-play sequence that bus arrivals and removals run.
#include <algorithm>

#include "fx.h"

struct WDFDEVICE_INIT {
  kmdf::FxDriver* driver = nullptr;
  bool control = false;
  std::shared_ptr<kmdf::bus::UsbDevice> usb;
  std::uint64_t busId = 0;
  WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
  WDF_FILEOBJECT_CONFIG fileConfig{};
  WDF_OBJECT_ATTRIBUTES fileAttributes{};
  bool hasFileAttributes = false;
  bool exclusive = false;
  std::u16string name;
  kmdf::FxDevice** created = nullptr;  // where device add learns of the device
};

namespace kmdf {

// ---- executor ------------------------------------------------------------------

FxExecutor::~FxExecutor() { stop(); }

bool FxExecutor::post(std::function<void()> work) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return false;
  state_->work.push_back(std::move(work));
  if (!thread_.joinable()) thread_ = std::thread(&FxExecutor::run, state_);
  state_->cv.notify_one();
  return true;
}

void FxExecutor::run(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  state->threadId = std::this_thread::get_id();
  for (;;) {
    state->cv.wait(lock, [&] { return state->stopping || !state->work.empty(); });
    if (state->work.empty()) return;
    auto work = std::move(state->work.front());
    state->work.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
}

void FxExecutor::stop() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = std::move(thread_);
  }
  state_->cv.notify_all();
  if (!thread.joinable()) return;
  // Never wait for ourselves: a work item may take its own device down.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

bool FxExecutor::onThread() const {
  std::lock_guard lock(state_->mutex);
  return state_->threadId == std::this_thread::get_id();
}

// ---- the door -------------------------------------------------------------------

class FxDoor : public platform::DeviceObject {
 public:
  explicit FxDoor(FxDevice* device) : device_(device) {}

  bool sharesHandles() const override { return true; }
  std::int32_t create(const platform::FileOpen& open) override;
  void cleanup(std::uint64_t file) override;
  void close(std::uint64_t file) override;
  bool submit(const std::shared_ptr<platform::IoRequest>& request) override;

  // No call enters after this; it returns once the calls of other threads left.
  void detach() {
    std::unique_lock lock(mutex_);
    device_ = nullptr;
    const auto self = std::this_thread::get_id();
    cv_.wait(lock, [&] {
      for (const auto& [thread, n] : active_)
        if (thread != self && n > 0) return false;
      return true;
    });
  }

 private:
  FxDevice* enter() {
    std::lock_guard lock(mutex_);
    if (!device_) return nullptr;
    ++active_[std::this_thread::get_id()];
    addRef(device_);
    return device_;
  }
  void leave(FxDevice* device) {
    release(device);
    std::lock_guard lock(mutex_);
    auto it = active_.find(std::this_thread::get_id());
    if (--it->second == 0) active_.erase(it);
    cv_.notify_all();
  }
  struct Call {
    FxDoor* door;
    FxDevice* device;
    explicit Call(FxDoor* d) : door(d), device(d->enter()) {}
    ~Call() {
      if (device) door->leave(device);
    }
  };

  std::mutex mutex_;
  std::condition_variable cv_;
  FxDevice* device_;
  std::map<std::thread::id, int> active_;
};

namespace {

FxFile* findFile(FxDevice* device, std::uint64_t id) {
  std::lock_guard lock(device->filesMutex);
  auto it = device->files.find(id);
  return it == device->files.end() ? nullptr : it->second;
}

}  // namespace

std::int32_t FxDoor::create(const platform::FileOpen& open) {
  Call call(this);
  FxDevice* device = call.device;
  if (!device || device->removed) return STATUS_NO_SUCH_DEVICE;
  {
    std::lock_guard lock(device->filesMutex);
    if (device->exclusive && !device->files.empty()) return STATUS_ACCESS_DENIED;
  }
  auto* file = new FxFile;
  file->device = device;
  file->id = open.file;
  NTSTATUS status = initObject(file, device->hasFileAttributes ? &device->fileAttributes : nullptr, device);
  if (!NT_SUCCESS(status)) {
    discard(file);
    return status;
  }
  if (auto create = device->fileConfig.EvtDeviceFileCreate) {
    auto* request = new FxRequest;
    request->requestType = WdfRequestTypeCreate;
    request->desiredAccess = open.access;
    request->shareAccess = static_cast<USHORT>(open.shareMode);
    request->security.DesiredAccess = open.access;
    request->file = file;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    NTSTATUS result = STATUS_SUCCESS;
    request->onCreateDone = [&](NTSTATUS s) {
      std::lock_guard lock(m);
      result = s;
      done = true;
      cv.notify_all();
    };
    create(handleOf<WDFDEVICE>(device), handleOf<WDFREQUEST>(request), handleOf<WDFFILEOBJECT>(file));
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    status = result;
  }
  if (!NT_SUCCESS(status)) {
    deleteObject(file);
    return status;
  }
  std::lock_guard lock(device->filesMutex);
  device->files[open.file] = file;
  return STATUS_SUCCESS;
}

void FxDoor::cleanup(std::uint64_t id) {
  Call call(this);
  if (!call.device) return;
  std::unique_ptr<FxRef> keep;
  FxFile* file;
  {
    std::lock_guard lock(call.device->filesMutex);
    auto it = call.device->files.find(id);
    file = it == call.device->files.end() ? nullptr : it->second;
    if (file) keep = std::make_unique<FxRef>(file);  // the callback may delete the device and its files
  }
  if (file && call.device->fileConfig.EvtFileCleanup) call.device->fileConfig.EvtFileCleanup(handleOf<WDFFILEOBJECT>(file));
}

void FxDoor::close(std::uint64_t id) {
  Call call(this);
  FxDevice* device = call.device;
  if (!device) return;
  FxFile* file = nullptr;
  {
    std::lock_guard lock(device->filesMutex);
    auto it = device->files.find(id);
    if (it == device->files.end()) return;
    file = it->second;
    device->files.erase(it);
  }
  FxRef keep(file);  // the close callback may delete the device, and the file with it
  if (device->fileConfig.EvtFileClose) device->fileConfig.EvtFileClose(handleOf<WDFFILEOBJECT>(file));
  deleteObject(file);
  bool last;
  {
    std::lock_guard lock(device->filesMutex);
    last = device->files.empty();
  }
  // A removed device goes with its last handle.
  if (last && device->removed) deleteObject(device);
}

bool FxDoor::submit(const std::shared_ptr<platform::IoRequest>& io) {
  Call call(this);
  FxDevice* device = call.device;
  if (!device) {
    io->completeStatus(STATUS_DEVICE_REMOVED);
    return false;
  }
  auto* request = new FxRequest;
  request->io = io;
  switch (io->kind()) {
    case platform::IoRequest::Kind::Control: request->requestType = WdfRequestTypeDeviceControl; break;
    case platform::IoRequest::Kind::Read: request->requestType = WdfRequestTypeRead; break;
    case platform::IoRequest::Kind::Write: request->requestType = WdfRequestTypeWrite; break;
  }
  request->ioControlCode = io->code();
  request->inputLength = io->input().size();
  request->outputLength = io->outputSize();
  // Buffered transfer: one system buffer carries the input in and the output back.
  request->systemBuffer.assign(std::max(request->inputLength, request->outputLength), 0);
  std::copy(io->input().begin(), io->input().end(), request->systemBuffer.begin());
  request->file = findFile(device, io->file());
  FxQueue* queue = device->defaultQueue.load();
  const NTSTATUS status = queue ? queue->enqueue(request) : STATUS_INVALID_DEVICE_REQUEST;
  if (!NT_SUCCESS(status)) completeRequest(request, status, 0);
  return !io->isDone();
}

// ---- devices -----------------------------------------------------------------------

void FxDevice::unregisterLinks() {
  std::vector<std::string> gone;
  {
    std::lock_guard lock(linksMutex);
    gone.swap(links);
  }
  for (const auto& name : gone) platform::unregisterDevice(name);
}

void FxDevice::beforeChildrenDeleted() {
  unregisterLinks();
  if (door) door->detach();
  if (driver) {
    std::lock_guard lock(driver->devicesMutex);
    std::erase(driver->devices, this);
  }
}

void FxDevice::afterChildrenDeleted() {
  executor.stop();
  std::lock_guard lock(filesMutex);
  files.clear();  // file objects went with the children
}

namespace {

struct BusEntry {
  std::uint64_t id;
  std::shared_ptr<bus::UsbDevice> usb;
};

struct Pnp {
  std::recursive_mutex mutex;  // arrivals, removals, driver loads and unloads, one at a time
  std::vector<BusEntry> attached;
  std::vector<FxDriver*> drivers;
  std::uint64_t nextId = 1;
};

Pnp& pnp() {
  static auto* p = new Pnp;
  return *p;
}

void tearDown(FxDevice* device) {
  if (device->started) {
    if (device->pnp.EvtDeviceD0Exit) device->pnp.EvtDeviceD0Exit(handleOf<WDFDEVICE>(device), WdfPowerDeviceD3Final);
    device->started = false;
  }
  if (device->pnp.EvtDeviceReleaseHardware) device->pnp.EvtDeviceReleaseHardware(handleOf<WDFDEVICE>(device), nullptr);
}

void addDevice(FxDriver* driver, const BusEntry& entry) {
  if (!driver->config.EvtDriverDeviceAdd) return;
  FxDevice* device = nullptr;
  auto* init = new WDFDEVICE_INIT;
  init->driver = driver;
  init->usb = entry.usb;
  init->busId = entry.id;
  init->created = &device;
  const NTSTATUS status = driver->config.EvtDriverDeviceAdd(handleOf<WDFDRIVER>(driver), init);
  if (device == nullptr) delete init;  // never turned into a device
  if (!device) return;
  if (!NT_SUCCESS(status)) {
    deleteObject(device);
    return;
  }
  {
    std::lock_guard lock(driver->devicesMutex);
    driver->devices.push_back(device);
  }
  const auto handle = handleOf<WDFDEVICE>(device);
  NTSTATUS s = device->pnp.EvtDevicePrepareHardware ? device->pnp.EvtDevicePrepareHardware(handle, nullptr, nullptr)
                                                    : STATUS_SUCCESS;
  if (NT_SUCCESS(s)) {
    s = device->pnp.EvtDeviceD0Entry ? device->pnp.EvtDeviceD0Entry(handle, WdfPowerDeviceD3Final) : STATUS_SUCCESS;
    device->started = NT_SUCCESS(s);
  }
  if (!NT_SUCCESS(s)) {
    // A device that does not start is released and removed again.
    tearDown(device);
    device->removed = true;
    deleteObject(device);
  }
}

// Removal: the links go at once; the device object stays while handles are open.
void removeDevice(FxDevice* device, bool surprise, bool force) {
  FxRef keep(device);
  if (surprise && device->pnp.EvtDeviceSurpriseRemoval)
    device->pnp.EvtDeviceSurpriseRemoval(handleOf<WDFDEVICE>(device));
  // Requests waiting in the device's other queues end as cancelled.
  std::vector<FxQueue*> queues;
  {
    std::lock_guard lock(treeMutex());
    for (FxObject* child : device->children)
      if (child->type == FxType::Queue && child != device->defaultQueue.load()) {
        addRef(child);
        queues.push_back(static_cast<FxQueue*>(child));
      }
  }
  for (FxQueue* q : queues) {
    q->purge(nullptr, nullptr, false);
    release(q);
  }
  tearDown(device);
  device->unregisterLinks();
  {
    std::lock_guard lock(device->driver->devicesMutex);
    std::erase(device->driver->devices, device);
  }
  bool noHandles;
  {
    std::lock_guard lock(device->filesMutex);
    device->removed = true;
    noHandles = device->files.empty();
  }
  if (noHandles || force) deleteObject(device);
}

}  // namespace

void offerAttachedDevices(FxDriver* driver) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  p.drivers.push_back(driver);
  const auto attached = p.attached;
  for (const auto& entry : attached) addDevice(driver, entry);
}

void unloadDriver(FxDriver* driver) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  std::erase(p.drivers, driver);
  std::vector<FxDevice*> devices;
  {
    std::lock_guard l(driver->devicesMutex);
    devices = driver->devices;
  }
  for (FxDevice* d : devices) removeDevice(d, false, true);
  if (driver->config.EvtDriverUnload) driver->config.EvtDriverUnload(handleOf<WDFDRIVER>(driver));
  if (driver->object) {
    driver->object->unload = nullptr;
    driver->object->context = nullptr;
  }
  deleteObject(driver);
}

namespace bus {
namespace {

// The devices the drivers made of one bus device.
std::vector<FxDevice*> devicesOf(Pnp& p, std::uint64_t id) {
  std::vector<FxDevice*> devices;
  for (FxDriver* driver : p.drivers) {
    std::lock_guard l(driver->devicesMutex);
    for (FxDevice* d : driver->devices)
      if (d->busId == id) devices.push_back(d);
  }
  return devices;
}

}  // namespace

UsbDevice::~UsbDevice() = default;

Transfer::Transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                   std::function<void(const Completion&)> done)
    : endpoint_(endpoint), data_(data), length_(length), done_(std::move(done)) {}

bool Transfer::complete(const Completion& completion) {
  if (completed_.exchange(true)) return false;
  auto done = std::move(done_);
  if (done) done(completion);
  return true;
}

bool Transfer::completed() const { return completed_.load(); }

std::uint64_t attach(std::shared_ptr<UsbDevice> device) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  BusEntry entry{p.nextId++, std::move(device)};
  p.attached.push_back(entry);
  const auto drivers = p.drivers;
  for (FxDriver* driver : drivers) addDevice(driver, entry);
  return entry.id;
}

void detach(std::uint64_t id, bool surprise) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  std::erase_if(p.attached, [&](const BusEntry& e) { return e.id == id; });
  for (FxDevice* d : devicesOf(p, id)) removeDevice(d, surprise, false);
}

void suspend(std::uint64_t id) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  for (FxDevice* d : devicesOf(p, id)) {
    if (!d->started) continue;
    if (d->pnp.EvtDeviceD0Exit) d->pnp.EvtDeviceD0Exit(handleOf<WDFDEVICE>(d), WdfPowerDeviceD3);
    d->started = false;
  }
}

void resume(std::uint64_t id) {
  auto& p = pnp();
  std::lock_guard lock(p.mutex);
  for (FxDevice* d : devicesOf(p, id)) {
    if (d->started || d->removed) continue;
    d->started = !d->pnp.EvtDeviceD0Entry || NT_SUCCESS(d->pnp.EvtDeviceD0Entry(handleOf<WDFDEVICE>(d), WdfPowerDeviceD3));
  }
}

}  // namespace bus
}  // namespace kmdf

using namespace kmdf;

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, const char* /*registryPath*/, PWDF_OBJECT_ATTRIBUTES attributes,
                         PWDF_DRIVER_CONFIG config, WDFDRIVER* driver) {
  if (!driverObject || !config) return STATUS_INVALID_PARAMETER;
  auto* object = static_cast<platform::DriverObject*>(driverObject);
  if (object->context) return STATUS_OBJECT_NAME_COLLISION;  // one framework driver per driver object
  auto* d = new FxDriver;
  d->object = object;
  d->config = *config;
  const NTSTATUS status = initObject(d, attributes, nullptr);
  if (!NT_SUCCESS(status)) {
    discard(d);
    return status;
  }
  object->context = d;
  object->unload = [](platform::DriverObject* o) {
    if (o->context) unloadDriver(static_cast<FxDriver*>(o->context));
  };
  if (driver) *driver = handleOf<WDFDRIVER>(d);
  offerAttachedDevices(d);
  return STATUS_SUCCESS;
}

WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device) {
  auto* d = objectOf<FxDevice>(device, FxType::Device);
  return d ? handleOf<WDFDRIVER>(d->driver) : nullptr;
}

PWDFDEVICE_INIT WdfControlDeviceInitAllocate(WDFDRIVER driver, PCUNICODE_STRING /*sddl*/) {
  auto* d = objectOf<FxDriver>(driver, FxType::Driver);
  if (!d) return nullptr;
  auto* init = new WDFDEVICE_INIT;
  init->driver = d;
  init->control = true;
  return init;
}

void WdfDeviceInitFree(PWDFDEVICE_INIT init) {
  if (init && init->control) delete init;  // a device add's structure belongs to the framework
}

void WdfDeviceInitSetExclusive(PWDFDEVICE_INIT init, BOOLEAN exclusive) {
  if (init) init->exclusive = exclusive != 0;
}

NTSTATUS WdfDeviceInitAssignName(PWDFDEVICE_INIT init, PCUNICODE_STRING name) {
  if (!init) return STATUS_INVALID_PARAMETER;
  init->name = name && name->Buffer ? std::u16string(name->Buffer, name->Length / 2) : std::u16string();
  return STATUS_SUCCESS;
}

void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                      PWDF_OBJECT_ATTRIBUTES fileAttributes) {
  if (!init || !config) return;
  init->fileConfig = *config;
  init->hasFileAttributes = fileAttributes != nullptr;
  if (fileAttributes) init->fileAttributes = *fileAttributes;
}

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init, PWDF_PNPPOWER_EVENT_CALLBACKS callbacks) {
  if (init && callbacks) init->pnp = *callbacks;
}

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes, WDFDEVICE* device) {
  if (!init || !*init || !device) return STATUS_INVALID_PARAMETER;
  WDFDEVICE_INIT* i = *init;
  auto* d = new FxDevice;
  d->driver = i->driver;
  d->control = i->control;
  d->exclusive = i->exclusive;
  d->usb = i->usb;
  d->busId = i->busId;
  d->pnp = i->pnp;
  d->fileConfig = i->fileConfig;
  d->fileAttributes = i->fileAttributes;
  d->hasFileAttributes = i->hasFileAttributes;
  d->name = i->name;
  const NTSTATUS status = initObject(d, attributes, i->driver);
  if (!NT_SUCCESS(status)) {
    discard(d);
    return status;
  }
  d->door = std::make_shared<FxDoor>(d);
  if (i->created) *i->created = d;
  delete i;
  *init = nullptr;
  *device = handleOf<WDFDEVICE>(d);
  return STATUS_SUCCESS;
}

void WdfDeviceSetPnpCapabilities(WDFDEVICE, PWDF_DEVICE_PNP_CAPABILITIES) {}

NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE device, PCUNICODE_STRING linkName) {
  auto* d = objectOf<FxDevice>(device, FxType::Device);
  const std::string name = platformNameOfLink(linkName);
  if (!d || name.empty()) return STATUS_INVALID_PARAMETER;
  if (!platform::registerDevice(name, d->door)) return STATUS_OBJECT_NAME_COLLISION;
  std::lock_guard lock(d->linksMutex);
  d->links.push_back(name);
  return STATUS_SUCCESS;
}

void WdfControlFinishInitializing(WDFDEVICE) {}

WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device) {
  auto* d = objectOf<FxDevice>(device, FxType::Device);
  return d ? handleOf<WDFQUEUE>(d->defaultQueue.load()) : nullptr;
}

WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT file) {
  auto* f = objectOf<FxFile>(file, FxType::File);
  return f ? handleOf<WDFDEVICE>(f->device) : nullptr;
}
