#include "platform/device_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace platform {

IoRequest::IoRequest(Kind kind, std::uint32_t code, std::span<const std::uint8_t> input, void* output,
                     std::size_t outputSize, Event* event, std::string pipe)
    : kind_(kind),
      code_(code),
      input_(input.begin(), input.end()),
      output_(output),
      outputSize_(output ? outputSize : 0),
      event_(event),
      pipe_(std::move(pipe)) {}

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
  const std::string wanted = upper(classGuid);
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> paths;
  for (const auto& [cls, path] : r.interfaces)
    if (cls == wanted) paths.push_back(path);
  return paths;
}

std::unique_ptr<DeviceHandle> DeviceHandle::open(const std::string& name, IoStatus* why) {
  auto& r = devices();
  std::lock_guard lock(r.mutex);
  std::string deviceName = name;
  std::string pipe;
  auto it = r.devices.find(name);
  if (it == r.devices.end()) {
    // "<device>\<pipe>": a pipe the device offers.
    const auto slash = name.rfind('\\');
    if (slash != std::string::npos && slash + 1 < name.size()) {
      deviceName = name.substr(0, slash);
      pipe = name.substr(slash + 1);
      it = r.devices.find(deviceName);
      if (it != r.devices.end() && !it->second->hasPipe(pipe)) it = r.devices.end();
    }
  }
  if (it == r.devices.end()) {
    if (why) *why = IoStatus::NotFound;
    return nullptr;
  }
  if (!r.open.insert(name).second) {
    if (why) *why = IoStatus::Busy;
    return nullptr;
  }
  if (why) *why = IoStatus::Success;
  return std::unique_ptr<DeviceHandle>(new DeviceHandle(name, std::move(pipe), it->second));
}

DeviceHandle::DeviceHandle(std::string name, std::string pipe, std::shared_ptr<DeviceObject> device)
    : name_(std::move(name)), pipe_(std::move(pipe)), device_(std::move(device)) {}

DeviceHandle::~DeviceHandle() {
  if (pipe_.empty()) device_->closed();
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

std::shared_ptr<IoRequest> DeviceHandle::make(IoRequest::Kind kind, std::uint32_t code, const void* input,
                                              std::size_t inputSize, void* output, std::size_t outputSize,
                                              Event* event) {
  return std::make_shared<IoRequest>(
      kind, code, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(input), input ? inputSize : 0),
      output, outputSize, event, pipe_);
}

IoStatus DeviceHandle::ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                                 std::size_t outputSize, std::size_t* returned) {
  Event done(Event::Reset::Manual);
  auto request = make(IoRequest::Kind::Control, code, input, inputSize, output, outputSize, &done);
  start(request);
  done.wait();
  if (returned) *returned = request->transferred();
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
  std::vector<std::shared_ptr<IoRequest>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& r : pending) r->cancel();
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
