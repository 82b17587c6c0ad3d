// Real USB3 Vision cameras through libusb-1.0: hotplug for devices with a
// USB3 Vision control interface, descriptors, strings and control transfers
// on the default pipe, claimed interfaces, and asynchronous bulk transfers
// completed on the back end's event thread.
#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "kmdf/bus.h"
#include "u3vusb/backend.h"

namespace u3vusb {
namespace {

using kmdf::bus::Completion;

constexpr std::int32_t kUsbdStall = static_cast<std::int32_t>(0xC0000004u);
constexpr std::int32_t kUsbdCancelled = static_cast<std::int32_t>(0xC0010000u);

Completion fromLibusb(int error, std::uint32_t length) {
  switch (error) {
    case LIBUSB_SUCCESS: return {STATUS_SUCCESS, 0, length};
    case LIBUSB_ERROR_TIMEOUT: return {STATUS_IO_TIMEOUT, 0, length};
    case LIBUSB_ERROR_PIPE: return {STATUS_UNSUCCESSFUL, kUsbdStall, length};
    case LIBUSB_ERROR_NO_DEVICE: return {STATUS_DEVICE_NOT_CONNECTED, 0, 0};
    default: return {STATUS_UNSUCCESSFUL, 0, length};
  }
}

Completion fromTransfer(const libusb_transfer* t) {
  const auto length = static_cast<std::uint32_t>(t->actual_length);
  switch (t->status) {
    case LIBUSB_TRANSFER_COMPLETED: return {STATUS_SUCCESS, 0, length};
    case LIBUSB_TRANSFER_CANCELLED: return {STATUS_CANCELLED, kUsbdCancelled, length};
    case LIBUSB_TRANSFER_STALL: return {STATUS_UNSUCCESSFUL, kUsbdStall, length};
    case LIBUSB_TRANSFER_NO_DEVICE: return {STATUS_DEVICE_NOT_CONNECTED, 0, 0};
    case LIBUSB_TRANSFER_TIMED_OUT: return {STATUS_IO_TIMEOUT, 0, length};
    default: return {STATUS_UNSUCCESSFUL, 0, length};
  }
}

bool isU3vCamera(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) return false;
  bool found = false;
  for (int i = 0; i < config->bNumInterfaces && !found; ++i)
    for (int a = 0; a < config->interface[i].num_altsetting && !found; ++a) {
      const auto& d = config->interface[i].altsetting[a];
      found = d.bInterfaceClass == 0xEF && d.bInterfaceSubClass == 0x05 && d.bInterfaceProtocol == 0x00;
    }
  libusb_free_config_descriptor(config);
  return found;
}

class LibusbDevice : public kmdf::bus::UsbDevice {
 public:
  explicit LibusbDevice(libusb_device_handle* handle) : handle_(handle) {}
  ~LibusbDevice() override {
    for (int i : claimed_) libusb_release_interface(handle_, i);
    libusb_close(handle_);
  }

  std::vector<std::uint8_t> deviceDescriptor() override {
    std::vector<std::uint8_t> d(18);
    const int n = libusb_get_descriptor(handle_, LIBUSB_DT_DEVICE, 0, d.data(), static_cast<int>(d.size()));
    d.resize(n > 0 ? n : 0);
    return d;
  }
  std::vector<std::uint8_t> configurationDescriptor() override {
    std::vector<std::uint8_t> d(9);
    int n = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, 0, d.data(), 9);
    if (n < 9) return {};
    d.resize(d[2] | (d[3] << 8));
    n = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, 0, d.data(), static_cast<int>(d.size()));
    d.resize(n > 0 ? n : 0);
    return d;
  }
  NTSTATUS selectConfiguration(std::uint8_t value) override {
    int current = 0;
    if (libusb_get_configuration(handle_, &current) == LIBUSB_SUCCESS && current != value &&
        libusb_set_configuration(handle_, value) != LIBUSB_SUCCESS)
      return STATUS_UNSUCCESSFUL;
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != LIBUSB_SUCCESS)
      return STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const auto& d = config->interface[i].altsetting[0];
      if (d.bInterfaceClass != 0xEF || d.bInterfaceSubClass != 0x05) continue;
      if (libusb_claim_interface(handle_, d.bInterfaceNumber) != LIBUSB_SUCCESS) {
        status = STATUS_ACCESS_DENIED;
        break;
      }
      claimed_.push_back(d.bInterfaceNumber);
    }
    libusb_free_config_descriptor(config);
    return status;
  }
  Completion control(const kmdf::bus::SetupPacket& s, std::uint8_t* data, std::chrono::milliseconds timeout) override {
    if (!connected_) return {STATUS_DEVICE_NOT_CONNECTED, 0, 0};
    const int n = libusb_control_transfer(handle_, s.requestType, s.request, s.value, s.index, data, s.length,
                                          static_cast<unsigned>(timeout.count()));
    return n >= 0 ? Completion{STATUS_SUCCESS, 0, static_cast<std::uint32_t>(n)} : fromLibusb(n, 0);
  }
  void submit(const std::shared_ptr<kmdf::bus::Transfer>& transfer) override {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) {
      transfer->complete({STATUS_INSUFFICIENT_RESOURCES, 0, 0});
      return;
    }
    auto* entry = new Entry{this, transfer};
    libusb_fill_bulk_transfer(t, handle_, transfer->endpoint(), transfer->data(), static_cast<int>(transfer->length()),
                              &LibusbDevice::done, entry, 0);
    {
      std::lock_guard lock(mutex_);
      inFlight_[transfer.get()] = t;
    }
    const int error = connected_ ? libusb_submit_transfer(t) : LIBUSB_ERROR_NO_DEVICE;
    if (error != LIBUSB_SUCCESS) {
      {
        std::lock_guard lock(mutex_);
        inFlight_.erase(transfer.get());
      }
      delete entry;
      libusb_free_transfer(t);
      transfer->complete(fromLibusb(error, 0));
    }
  }
  void cancel(const std::shared_ptr<kmdf::bus::Transfer>& transfer) override {
    std::lock_guard lock(mutex_);
    auto it = inFlight_.find(transfer.get());
    if (it != inFlight_.end()) libusb_cancel_transfer(it->second);
  }
  NTSTATUS resetPipe(std::uint8_t endpoint) override {
    return libusb_clear_halt(handle_, endpoint) == LIBUSB_SUCCESS ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
  NTSTATUS abortPipe(std::uint8_t endpoint) override {
    std::lock_guard lock(mutex_);
    for (auto& [transfer, t] : inFlight_)
      if (transfer->endpoint() == endpoint) libusb_cancel_transfer(t);
    return STATUS_SUCCESS;
  }
  bool connected() override { return connected_; }
  void gone() { connected_ = false; }

 private:
  struct Entry {
    LibusbDevice* device;
    std::shared_ptr<kmdf::bus::Transfer> transfer;
  };
  static void LIBUSB_CALL done(libusb_transfer* t) {
    std::unique_ptr<Entry> entry(static_cast<Entry*>(t->user_data));
    {
      std::lock_guard lock(entry->device->mutex_);
      entry->device->inFlight_.erase(entry->transfer.get());
    }
    const Completion c = fromTransfer(t);
    libusb_free_transfer(t);
    entry->transfer->complete(c);
  }

  libusb_device_handle* const handle_;
  std::atomic<bool> connected_{true};
  std::mutex mutex_;
  std::map<kmdf::bus::Transfer*, libusb_transfer*> inFlight_;
  std::vector<int> claimed_;
};

class LibusbBackend : public Backend {
 public:
  explicit LibusbBackend(libusb_context* context) : context_(context) {
    events_ = std::thread([this] {
      while (!stop_) {
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
      }
    });
    // Hotplug callbacks may not block: arrivals and departures go to a thread
    // of their own, where the framework's drivers run.
    arrivals_ = std::thread([this] { serve(); });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
      libusb_hotplug_register_callback(
          context_, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
          LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
          &LibusbBackend::hotplug, this, &hotplug_);
    } else {
      libusb_device** list = nullptr;
      const ssize_t n = libusb_get_device_list(context_, &list);
      for (ssize_t i = 0; i < n; ++i) queue(libusb_ref_device(list[i]), true);
      if (n >= 0) libusb_free_device_list(list, 1);
    }
  }
  ~LibusbBackend() override {
    if (hotplug_) libusb_hotplug_deregister_callback(context_, hotplug_);
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      cv_.notify_all();
    }
    arrivals_.join();
    for (auto& [device, entry] : attached_) {
      kmdf::bus::detach(entry.first, false);
      libusb_unref_device(device);
    }
    attached_.clear();
    stop_ = true;
    libusb_interrupt_event_handler(context_);
    events_.join();
    libusb_exit(context_);
  }
  std::string name() const override { return "libusb"; }
  std::size_t cameras() const override {
    std::lock_guard lock(mutex_);
    return attached_.size();
  }

 private:
  static int LIBUSB_CALL hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    static_cast<LibusbBackend*>(self)->queue(libusb_ref_device(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
  }
  void queue(libusb_device* device, bool arrived) {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(device, arrived);
    cv_.notify_all();
  }
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [&] { return quit_ || !pending_.empty(); });
      if (quit_) break;
      auto [device, arrived] = pending_.front();
      pending_.pop_front();
      lock.unlock();
      if (arrived) arrive(device); else leave(device);
      libusb_unref_device(device);
      lock.lock();
    }
    for (auto& [device, arrived] : pending_) libusb_unref_device(device);
    pending_.clear();
  }
  void arrive(libusb_device* device) {
    libusb_device_handle* handle = nullptr;
    if (!isU3vCamera(device) || libusb_open(device, &handle) != LIBUSB_SUCCESS) return;
    auto usb = std::make_shared<LibusbDevice>(handle);
    const std::uint64_t id = kmdf::bus::attach(usb);
    std::lock_guard lock(mutex_);
    attached_[libusb_ref_device(device)] = {id, usb};
  }
  void leave(libusb_device* device) {
    std::pair<std::uint64_t, std::shared_ptr<LibusbDevice>> entry;
    {
      std::lock_guard lock(mutex_);
      auto it = attached_.find(device);
      if (it == attached_.end()) return;
      entry = it->second;
      libusb_unref_device(it->first);
      attached_.erase(it);
    }
    entry.second->gone();
    kmdf::bus::detach(entry.first, true);
  }

  libusb_context* const context_;
  std::atomic<bool> stop_{false};
  libusb_hotplug_callback_handle hotplug_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool quit_ = false;
  std::deque<std::pair<libusb_device*, bool>> pending_;
  std::map<libusb_device*, std::pair<std::uint64_t, std::shared_ptr<LibusbDevice>>> attached_;
  std::thread events_, arrivals_;
};

}  // namespace

std::unique_ptr<Backend> startLibusb(std::string* error) {
  libusb_context* context = nullptr;
  const int status = libusb_init(&context);
  if (status != LIBUSB_SUCCESS) {
    if (error) *error = std::string("libusb: ") + libusb_error_name(status);
    return nullptr;
  }
  return std::make_unique<LibusbBackend>(context);
}

}  // namespace u3vusb
