#include "platform/device_io.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace platform {

IoRequest::IoRequest(Kind kind, std::uint32_t code, std::span<const std::uint8_t> input, void* output,
                     std::size_t outputSize, Event* event)
    : kind_(kind),
      code_(code),
      input_(input.begin(), input.end()),
      output_(output),
      outputSize_(output ? outputSize : 0),
      event_(event) {}

bool IoRequest::complete(IoStatus status, std::span<const std::uint8_t> output) {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  const std::size_t n = std::min(output.size(), outputSize_);
  if (n) std::memcpy(output_, output.data(), n);
  return finishLocked(status, n);
}

bool IoRequest::finishLocked(IoStatus status, std::size_t transferred) {
  done_ = true;
  status_ = status == IoStatus::Pending ? IoStatus::Success : status;
  transferred_ = transferred;
  // Signalled under the lock: once a cancel has returned, nothing touches the
  // caller's buffer or event any more.
  if (event_) event_->set();
  return true;
}

bool IoRequest::cancel() {
  std::lock_guard lock(mutex_);
  if (done_) return false;
  return finishLocked(IoStatus::Cancelled, 0);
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
};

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

std::unique_ptr<DeviceHandle> DeviceHandle::open(const std::string& name, IoStatus* why) {
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  auto it = r.devices.find(name);
  if (it == r.devices.end()) {
    if (why) *why = IoStatus::NotFound;
    return nullptr;
  }
  if (!r.open.insert(name).second) {
    if (why) *why = IoStatus::Busy;
    return nullptr;
  }
  if (why) *why = IoStatus::Success;
  return std::unique_ptr<DeviceHandle>(new DeviceHandle(name, it->second));
}

DeviceHandle::DeviceHandle(std::string name, std::shared_ptr<DeviceObject> device)
    : name_(std::move(name)), device_(std::move(device)) {}

DeviceHandle::~DeviceHandle() {
  device_->closed();
  std::vector<std::shared_ptr<IoRequest>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& r : pending) r->cancel();
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  r.open.erase(name_);
}

IoStatus DeviceHandle::start(const std::shared_ptr<IoRequest>& request) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [](const auto& r) { return r->isDone(); });
    pending_.push_back(request);
  }
  if (device_->submit(request)) return IoStatus::Pending;
  return request->status();
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, std::size_t* returned) {
  Event done(Event::Reset::Manual);
  auto request = std::make_shared<IoRequest>(
      IoRequest::Kind::Control, code,
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(input), input ? inputSize : 0), output,
      outputSize, &done);
  start(request);
  done.wait();
  if (returned) *returned = request->transferred();
  return request->status();
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request = std::make_shared<IoRequest>(
      IoRequest::Kind::Control, code,
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(input), input ? inputSize : 0), output,
      outputSize, overlapped.event);
  return start(overlapped.request);
}

IoStatus DeviceHandle::read(void* buffer, std::size_t size, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request =
      std::make_shared<IoRequest>(IoRequest::Kind::Read, 0, std::span<const std::uint8_t>(), buffer, size,
                                  overlapped.event);
  return start(overlapped.request);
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
