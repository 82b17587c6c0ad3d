// The device door: the simulated camera as the kernel driver's device with
// its three pipes, served with the transfer rules of a USB bulk pipe.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>

#include "coresim/usbcore_device.h"
#include "platform/device_io.h"
#include "wirelink/core_protocol.h"

namespace coresim {

using namespace std::chrono_literals;

class DeviceDoor : public platform::DeviceObject {
 public:
  DeviceDoor(std::shared_ptr<UsbCoreDevice> device, std::string path, std::uint32_t packetSize)
      : device_(std::move(device)), path_(std::move(path)), packetSize_(packetSize) {
    dataPump_ = std::thread([this] { pump(dataReads_, true); });
    eventPump_ = std::thread([this] { pump(eventReads_, false); });
  }

  ~DeviceDoor() override {
    stop_ = true;
    device_->wake();
    cv_.notify_all();
    dataPump_.join();
    eventPump_.join();
  }

  bool hasPipe(const std::string& pipe) const override {
    return pipe == "PIPE00" || pipe == "PIPE01" || pipe == "PIPE02";
  }

  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    using Kind = platform::IoRequest::Kind;
    if (r->kind() == Kind::Control && r->pipe().empty() && r->code() == core::kIoctlPacketSize) {
      if (device_->takeFault(Fault::PacketSizeQuery)) {
        r->complete(platform::IoStatus::Failed);
      } else {
        std::uint8_t out[4];
        std::memcpy(out, &packetSize_, 4);
        r->complete(platform::IoStatus::Success, out);
      }
      return false;
    }
    if (r->kind() == Kind::Write && r->pipe() == "PIPE00") {
      device_->hostWrite(r->input().data(), r->input().size());
      r->finishWith([&](void*, std::size_t) { return std::pair{platform::IoStatus::Success, r->input().size()}; });
      return false;
    }
    if (r->kind() == Kind::Read && (r->pipe() == "PIPE01" || r->pipe() == "PIPE02")) {
      {
        std::lock_guard lock(mutex_);
        (r->pipe() == "PIPE01" ? dataReads_ : eventReads_).push_back(r);
      }
      cv_.notify_all();
      return true;
    }
    r->complete(platform::IoStatus::InvalidParameter);
    return false;
  }

  void closed() override {
    std::lock_guard lock(mutex_);
    current_.reset();
    zlpPending_ = false;
    device_->resetLink();
  }

  const std::string& path() const { return path_; }

 private:
  using Reads = std::deque<std::shared_ptr<platform::IoRequest>>;

  std::shared_ptr<platform::IoRequest> nextRead(Reads& reads) {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!reads.empty() && reads.front()->isDone()) reads.pop_front();
      if (!reads.empty() || stop_) return stop_ ? nullptr : reads.front();
      cv_.wait_for(lock, 50ms);
    }
  }

  void pump(Reads& reads, bool data) {
    while (!stop_) {
      auto read = nextRead(reads);
      if (!read) return;
      if (data ? serveData(*read) : serveEvent(*read)) {
        std::lock_guard lock(mutex_);
        if (!reads.empty() && reads.front() == read) reads.pop_front();
      }
    }
  }

  // One transfer: never past the end of a container; a container of whole
  // packets is followed by a zero-length transfer.
  bool serveData(platform::IoRequest& read) {
    std::unique_lock lock(mutex_);
    if (zlpPending_) {
      if (read.complete(platform::IoStatus::Success)) zlpPending_ = false;
      return true;
    }
    if (!current_) {
      lock.unlock();
      auto next = device_->takeContainer(50ms);
      lock.lock();
      if (!next) return read.isDone();
      current_ = std::move(next);
      offset_ = 0;
    }
    const std::uint32_t length = current_->length();
    // A paced frame: no transfer past its hold until released, one piece each interval.
    std::size_t most = SIZE_MAX;
    if (const auto pace = current_->pace) {
      if (pace->holdAt && offset_ == pace->holdAt && !pace->released()) {
        lock.unlock();
        pace->waitReleased(50ms);
        return read.isDone();
      }
      const auto now = std::chrono::steady_clock::now();
      if (pace->pieceBytes && now < nextPieceAt_) {
        lock.unlock();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nextPieceAt_ - now, 50ms));
        return read.isDone();
      }
      if (pace->holdAt && offset_ < pace->holdAt) most = pace->holdAt - offset_;
      if (pace->pieceBytes) {
        most = std::min(most, pace->pieceBytes);
        nextPieceAt_ = now + pace->interval;
      }
    }
    read.completeWith(platform::IoStatus::Success, [&](void* out, std::size_t asked) {
      const std::size_t size = std::min(asked, most);
      std::size_t n = 0;
      auto* dst = static_cast<std::uint8_t*>(out);
      while (n < size && offset_ < length) {
        if (offset_ < 12) {
          const std::size_t k = std::min<std::size_t>(12 - offset_, size - n);
          std::memcpy(dst + n, current_->header + offset_, k);
          n += k;
          offset_ += static_cast<std::uint32_t>(k);
        } else {
          const std::size_t k = std::min<std::size_t>(length - offset_, size - n);
          current_->copyPayload(dst + n, offset_ - 12, k);
          n += k;
          offset_ += static_cast<std::uint32_t>(k);
        }
      }
      return n;
    });
    if (offset_ >= length) {
      zlpPending_ = length % packetSize_ == 0;
      current_.reset();
    }
    return true;
  }

  bool serveEvent(platform::IoRequest& read) {
    auto event = device_->takeEvent(50ms);
    if (!event) return read.isDone();
    // A read cancelled meanwhile leaves the event for the next one.
    if (!read.complete(platform::IoStatus::Success, *event)) device_->putBackEvent(std::move(*event));
    return true;
  }

  const std::shared_ptr<UsbCoreDevice> device_;
  const std::string path_;
  const std::uint32_t packetSize_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Reads dataReads_, eventReads_;
  std::optional<Container> current_;
  std::uint32_t offset_ = 0;
  bool zlpPending_ = false;
  std::chrono::steady_clock::time_point nextPieceAt_{};
  std::atomic<bool> stop_{false};
  std::thread dataPump_, eventPump_;
};

std::shared_ptr<DeviceDoor> installDevice(std::shared_ptr<UsbCoreDevice> device, std::uint32_t serial,
                                          std::uint32_t packetSize) {
  char path[160];
  const std::uint32_t productId = 0x0660;
  std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%04x&pid_%04x#%08x#%s", 0x2a5cu, productId, serial,
                "{00873fdf-61a8-11d1-aa5e-00c04fb1728b}");
  // The registry keeps the door; the pointer handed out takes it away when dropped.
  struct Installation {
    std::shared_ptr<DeviceDoor> door;
    ~Installation() {
      if (!door) return;
      platform::unregisterDeviceInterface(core::kDeviceInterfaceClass, door->path());
      platform::unregisterDevice(door->path());
    }
  };
  auto door = std::make_shared<DeviceDoor>(std::move(device), path, packetSize);
  if (!platform::registerDevice(path, door)) return nullptr;
  platform::registerDeviceInterface(core::kDeviceInterfaceClass, path);
  auto installation = std::make_shared<Installation>();
  installation->door = door;
  return std::shared_ptr<DeviceDoor>(installation, door.get());
}

std::string devicePath(const DeviceDoor& door) { return door.path(); }

}  // namespace coresim
