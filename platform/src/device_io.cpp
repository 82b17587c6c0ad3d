#include "platform/device_io.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "platform/installed_drivers.h"

namespace platform {

std::uint32_t mapGenericAccess(std::uint32_t desiredAccess) {
  std::uint32_t access = desiredAccess & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
  if (desiredAccess & kGenericRead) access |= kFileGenericRead;
  if (desiredAccess & kGenericWrite) access |= kFileGenericWrite;
  if (desiredAccess & kGenericExecute) access |= kFileGenericExecute;
  if (desiredAccess & kGenericAll) access |= kFileAllAccess;
  return access;
}

std::uint32_t systemErrorOf(std::int32_t status) {
  if (status >= 0) return 0;
  switch (static_cast<std::uint32_t>(status)) {
    case 0x80000005u: return 234;  // buffer overflow: more data
    case 0x80000011u: return 170;  // device busy
    case 0xC0000001u: return kErrorGenFailure;
    case 0xC0000002u: return 1;     // not implemented: invalid function
    case 0xC000000Du: return kErrorInvalidParameter;
    case 0xC000000Eu: return kErrorFileNotFound;  // no such device
    case 0xC0000010u: return 1;     // invalid device request
    case 0xC0000017u: return 8;     // no memory
    case 0xC0000022u: return kErrorAccessDenied;
    case 0xC0000023u: return 122;   // buffer too small: insufficient buffer
    case 0xC0000034u: return kErrorFileNotFound;  // object name not found
    case 0xC0000043u: return 32;    // sharing violation
    case 0xC000009Au: return 1450;  // insufficient resources
    case 0xC000009Du: return 1167;  // device not connected
    case 0xC00000B5u: return 121;   // i/o timeout: semaphore timeout
    case 0xC00000BBu: return kErrorNotSupported;
    case 0xC0000120u: return kErrorOperationAborted;
    case 0xC0000184u: return 1;     // invalid device state
    default: return 317;            // no message for the status
  }
}

namespace {

std::uint32_t errorOfIoStatus(IoStatus status) {
  switch (status) {
    case IoStatus::Success:
    case IoStatus::Pending: return 0;
    case IoStatus::InvalidParameter: return kErrorInvalidParameter;
    case IoStatus::Cancelled: return kErrorOperationAborted;
    case IoStatus::NotFound: return kErrorFileNotFound;
    case IoStatus::Busy: return kErrorAccessDenied;
    case IoStatus::TimedOut: return kErrorSemTimeout;
    case IoStatus::Failed: break;
  }
  return kErrorGenFailure;
}

IoStatus ioStatusOf(std::int32_t status) {
  if (status >= 0) return IoStatus::Success;
  switch (static_cast<std::uint32_t>(status)) {
    case 0xC000000Du: return IoStatus::InvalidParameter;
    case 0xC0000120u: return IoStatus::Cancelled;
    default: return IoStatus::Failed;
  }
}

}  // namespace

IoRequest::IoRequest(Kind kind, std::uint32_t code, std::span<const std::uint8_t> input, void* output,
                     std::size_t outputSize, Event* event, std::string pipe, std::uint64_t file)
    : kind_(kind),
      code_(code),
      input_(input.begin(), input.end()),
      output_(output),
      outputSize_(output ? outputSize : 0),
      event_(event),
      pipe_(std::move(pipe)),
      file_(file) {}

bool IoRequest::complete(IoStatus status, std::span<const std::uint8_t> output) {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  const std::size_t n = std::min(output.size(), outputSize_);
  if (n) std::memcpy(output_, output.data(), n);
  return finishLocked(status, n);
}

bool IoRequest::completeStatus(std::int32_t status, std::span<const std::uint8_t> output) {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  const std::size_t n = std::min(output.size(), outputSize_);
  if (n) std::memcpy(output_, output.data(), n);
  return finishLocked(ioStatusOf(status), n, systemErrorOf(status));
}

bool IoRequest::finishLocked(IoStatus status, std::size_t transferred, std::uint32_t systemError) {
  done_ = true;
  status_ = status == IoStatus::Pending ? IoStatus::Success : status;
  systemError_ = systemError == kNoError ? errorOfIoStatus(status_) : systemError;
  transferred_ = transferred;
  cancelRoutine_ = nullptr;
  // Signalled under the lock: once a cancel has returned, nothing touches the
  // caller's buffer or event any more.
  if (event_) event_->set();
  ended_.notify_all();
  return true;
}

bool IoRequest::cancel() {
  std::function<bool()> routine;
  {
    std::unique_lock lock(mutex_);
    if (done_) return false;
    if (cancelRequested_) {  // a cancel is under way already
      ended_.wait(lock, [this] { return done_; });
      return true;
    }
    cancelRequested_ = true;
    routine = std::move(cancelRoutine_);
    cancelRoutine_ = nullptr;
    if (!routine) return finishLocked(IoStatus::Cancelled, 0);
  }
  // The routine may have completed it; if not, and the device does not keep
  // it, it ends here all the same. A kept request ends with the device's own
  // completion, which is waited for: nothing touches the caller's buffer once
  // cancel has returned.
  const bool kept = routine();
  std::unique_lock lock(mutex_);
  if (!done_ && !kept) finishLocked(IoStatus::Cancelled, 0);
  ended_.wait(lock, [this] { return done_; });
  return true;
}

bool IoRequest::setCancelRoutine(std::function<void()> routine) {
  return setHoldingCancelRoutine([routine = std::move(routine)] {
    routine();
    return false;
  });
}

bool IoRequest::setHoldingCancelRoutine(std::function<bool()> routine) {
  std::lock_guard lock(mutex_);
  if (done_ || cancelRequested_) return false;
  cancelRoutine_ = std::move(routine);
  return true;
}

bool IoRequest::cancelRequested() const {
  std::lock_guard lock(mutex_);
  return cancelRequested_;
}

std::uint32_t IoRequest::systemError() const {
  std::lock_guard lock(mutex_);
  return done_ ? systemError_ : 0;
}

bool IoRequest::isDone() const {
  std::lock_guard lock(mutex_);
  return done_;
}

IoStatus IoRequest::status() const {
  std::lock_guard lock(mutex_);
  return done_ ? status_ : IoStatus::Pending;
}

std::size_t IoRequest::transferred() const {
  std::lock_guard lock(mutex_);
  return transferred_;
}

DeviceObject::~DeviceObject() = default;

namespace {

struct DeviceRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<DeviceObject>> devices;
  std::set<std::string> open;
  std::vector<std::pair<std::string, std::string>> interfaces;  // (class, path)
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

DeviceRegistry& devices() {
  static DeviceRegistry* r = new DeviceRegistry;  // outlives handles closed at exit
  return *r;
}

}  // namespace

bool registerDevice(const std::string& name, std::shared_ptr<DeviceObject> device) {
  if (!device) return false;
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  return r.devices.emplace(name, std::move(device)).second;
}

void unregisterDevice(const std::string& name) {
  std::shared_ptr<DeviceObject> gone;  // released outside the lock
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  auto it = r.devices.find(name);
  if (it == r.devices.end()) return;
  gone = std::move(it->second);
  r.devices.erase(it);
}

bool registerDeviceInterface(const std::string& classGuid, const std::string& path) {
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  std::pair<std::string, std::string> entry{upper(classGuid), path};
  if (std::find(r.interfaces.begin(), r.interfaces.end(), entry) != r.interfaces.end()) return false;
  r.interfaces.push_back(std::move(entry));
  return true;
}

void unregisterDeviceInterface(const std::string& classGuid, const std::string& path) {
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  std::erase(r.interfaces, std::pair<std::string, std::string>{upper(classGuid), path});
}

std::vector<std::string> deviceInterfaces(const std::string& classGuid) {
  loadInstalledDrivers();  // their devices join the enumeration
  const std::string wanted = upper(classGuid);
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> paths;
  for (const auto& [cls, path] : r.interfaces)
    if (cls == wanted) paths.push_back(path);
  return paths;
}

namespace {

// The device and pipe a name stands for; none when no device holds it.
std::shared_ptr<DeviceObject> resolve(DeviceRegistry& r, const std::string& name, std::string& pipe) {
  std::lock_guard lock(r.mutex);
  pipe.clear();
  auto it = r.devices.find(name);
  if (it != r.devices.end()) return it->second;
  // "<device>\<pipe>": a pipe the device offers.
  const auto slash = name.rfind('\\');
  if (slash == std::string::npos || slash + 1 >= name.size()) return nullptr;
  it = r.devices.find(name.substr(0, slash));
  if (it == r.devices.end() || !it->second->hasPipe(name.substr(slash + 1))) return nullptr;
  pipe = name.substr(slash + 1);
  return it->second;
}

std::atomic<std::uint64_t> nextFile{1};

}  // namespace

std::unique_ptr<DeviceHandle> DeviceHandle::open(const std::string& name, IoStatus* why) {
  std::uint32_t error = 0;
  auto handle = open(name, kGenericRead | kGenericWrite, 0, &error);
  if (why) {
    *why = error == 0                    ? IoStatus::Success
           : error == kErrorFileNotFound ? IoStatus::NotFound
           : error == kErrorAccessDenied ? IoStatus::Busy
                                         : IoStatus::Failed;
  }
  return handle;
}

std::unique_ptr<DeviceHandle> DeviceHandle::open(const std::string& name, std::uint32_t desiredAccess,
                                                 std::uint32_t shareMode, std::uint32_t* systemError) {
  auto& r = devices();
  std::string pipe;
  auto device = resolve(r, name, pipe);
  if (!device) {
    loadInstalledDrivers();  // an installed driver may register the name
    device = resolve(r, name, pipe);
  }
  auto fail = [&](std::uint32_t error) {
    if (systemError) *systemError = error;
    return nullptr;
  };
  if (!device) return fail(kErrorFileNotFound);
  const bool counted = !device->sharesHandles();
  if (counted) {
    std::lock_guard lock(r.mutex);
    if (!r.open.insert(name).second) return fail(kErrorAccessDenied);
  }
  const std::uint64_t file = nextFile.fetch_add(1);
  // The device's own admission runs with no lock of ours held: it may call back in.
  const std::int32_t status = device->create(FileOpen{file, mapGenericAccess(desiredAccess), shareMode, pipe});
  if (status < 0) {
    if (counted) {
      std::lock_guard lock(r.mutex);
      r.open.erase(name);
    }
    return fail(systemErrorOf(status));
  }
  if (systemError) *systemError = 0;
  return std::unique_ptr<DeviceHandle>(new DeviceHandle(name, std::move(pipe), std::move(device), file, counted));
}

DeviceHandle::DeviceHandle(std::string name, std::string pipe, std::shared_ptr<DeviceObject> device,
                           std::uint64_t file, bool counted)
    : name_(std::move(name)), pipe_(std::move(pipe)), device_(std::move(device)), file_(file), counted_(counted) {}

DeviceHandle::~DeviceHandle() {
  if (pipe_.empty()) device_->closed();
  device_->cleanup(file_);
  cancel();
  device_->close(file_);
  if (!counted_) return;
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  r.open.erase(name_);
}

IoStatus DeviceHandle::start(const std::shared_ptr<IoRequest>& request) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [](const Started& s) { return s.request->isDone(); });
    pending_.push_back({request, std::this_thread::get_id(), std::chrono::steady_clock::now()});
  }
  if (device_->submit(request)) return IoStatus::Pending;
  return request->status();
}

std::shared_ptr<IoRequest> DeviceHandle::make(IoRequest::Kind kind, std::uint32_t code, const void* input,
                                              std::size_t inputSize, void* output, std::size_t outputSize,
                                              Event* event) {
  return std::make_shared<IoRequest>(
      kind, code, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(input), input ? inputSize : 0),
      output, outputSize, event, pipe_, file_);
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, std::size_t* returned, std::uint32_t* systemError) {
  return ioControl(code, input, inputSize, output, outputSize, kInfinite, returned, systemError);
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, std::chrono::milliseconds timeout, std::size_t* returned,
                                 std::uint32_t* systemError) {
  Event done(Event::Reset::Manual);
  auto request = make(IoRequest::Kind::Control, code, input, inputSize, output, outputSize, &done);
  start(request);
  // A request the device ends as the time runs out keeps its own outcome.
  if (!done.wait(timeout) && request->cancel()) {
    if (returned) *returned = 0;
    if (systemError) *systemError = kErrorSemTimeout;
    return IoStatus::TimedOut;
  }
  if (returned) *returned = request->transferred();
  if (systemError) *systemError = request->systemError();
  return request->status();
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request = make(IoRequest::Kind::Control, code, input, inputSize, output, outputSize, overlapped.event);
  return start(overlapped.request);
}

IoStatus DeviceHandle::read(void* buffer, std::size_t size, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request = make(IoRequest::Kind::Read, 0, nullptr, 0, buffer, size, overlapped.event);
  return start(overlapped.request);
}

IoStatus DeviceHandle::write(const void* data, std::size_t size, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request = make(IoRequest::Kind::Write, 0, data, size, nullptr, 0, overlapped.event);
  return start(overlapped.request);
}

void DeviceHandle::cancel() {
  std::vector<Started> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& s : pending) s.request->cancel();
}

void DeviceHandle::cancel(std::thread::id thread) { cancel(thread, std::chrono::steady_clock::time_point::max()); }

void DeviceHandle::cancel(std::thread::id thread, std::chrono::steady_clock::time_point startedBefore) {
  std::vector<std::shared_ptr<IoRequest>> theirs;
  {
    std::lock_guard lock(mutex_);
    for (const Started& s : pending_)
      if (s.thread == thread && s.at < startedBefore) theirs.push_back(s.request);
  }
  // Without the lock: a cancel may wait for the device's own completion.
  for (auto& r : theirs) r->cancel();
}

bool DeviceHandle::cancel(const Overlapped& overlapped) {
  return overlapped.request && overlapped.request->cancel();
}

bool DeviceHandle::wait(const Overlapped& overlapped, std::chrono::milliseconds timeout) {
  if (!overlapped.request) return false;
  if (!overlapped.event) return overlapped.request->isDone();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!overlapped.request->isDone()) {
    auto step = std::chrono::milliseconds(50);
    if (timeout >= std::chrono::milliseconds::zero()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) return overlapped.request->isDone();
      step = std::min(step, left + std::chrono::milliseconds(1));
    }
    overlapped.event->wait(step);
  }
  return true;
}

IoStatus DeviceHandle::result(const Overlapped& overlapped, std::size_t* transferred, bool wait) {
  if (!overlapped.request) return IoStatus::InvalidParameter;
  if (wait && overlapped.event) {
    while (!overlapped.request->isDone()) overlapped.event->wait(std::chrono::milliseconds(50));
  }
  if (transferred) *transferred = overlapped.request->transferred();
  return overlapped.request->status();
}

}  // namespace platform

namespace platform {

std::uint32_t DeviceHandle::systemError(const Overlapped& overlapped) {
  return overlapped.request ? overlapped.request->systemError() : kErrorInvalidParameter;
}

}  // namespace platform
