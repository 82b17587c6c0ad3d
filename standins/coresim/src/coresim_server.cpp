// The CoreSim door: server of the stream pipe, client of the host's event
// pipe, reader of the shared memory that carries long host containers and
// writer of the one that carries the rest of long containers for the host.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "coresim/usbcore_device.h"
#include "platform/named_pipe.h"
#include "platform/shared_memory.h"
#include "wirelink/core_protocol.h"

namespace coresim {

using namespace std::chrono_literals;

namespace {

// The longest a long container waits for the host to take the last one's
// rest; past it the host is gone or gave up, and the container goes whole
// through the pipe.
constexpr auto kTakeWaitMost = 2000ms;

// The up-stream section: the rest of each long container for the host.
class UpStream {
 public:
  // A new host: no rest is pending.
  void reset() {
    if (!memory_) return;
    std::atomic_ref(control()->ready).store(0, std::memory_order_relaxed);
    std::atomic_ref(control()->taken).store(0, std::memory_order_release);
    sequence_ = 0;
  }

  // Writes the container's bytes from kStagingBytes on into the section once
  // the host took the last rest; false: the whole container goes through the pipe.
  bool put(const Container& c, const std::atomic<bool>& stop, const std::atomic<bool>& ended) {
    const std::size_t rest = c.length() - core::kStagingBytes;
    if (memory_) {
      const auto deadline = std::chrono::steady_clock::now() + kTakeWaitMost;
      for (int spins = 0; std::atomic_ref(control()->taken).load(std::memory_order_acquire) != sequence_; ++spins) {
        if (stop || ended || std::chrono::steady_clock::now() >= deadline) return false;
        if (spins < 64)
          std::this_thread::yield();
        else
          std::this_thread::sleep_for(100us);
      }
    }
    if (!memory_ || memory_->size() < core::kSimUpStreamData + rest) {
      // Grown in place: a host's shorter mapping of it maps it again.
      auto grown = platform::SharedMemory::create(core::kSimUpStreamMemory, core::kSimUpStreamData + rest);
      if (!grown) return false;
      memory_ = std::move(grown);
    }
    // While written the section names no container.
    std::atomic_ref(control()->ready).store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    c.copyPayload(memory_->data() + core::kSimUpStreamData, core::kStagingBytes - core::kHeaderBytes, rest);
    std::memcpy(control()->header, c.header, core::kHeaderBytes);
    std::atomic_ref(control()->ready).store(++sequence_, std::memory_order_release);
    return true;
  }

 private:
  core::SimUpStreamControl* control() const { return reinterpret_cast<core::SimUpStreamControl*>(memory_->data()); }

  std::unique_ptr<platform::SharedMemory> memory_;
  std::uint64_t sequence_ = 0;  // of the last rest written
};

}  // namespace

struct CoreSimServer::Impl {
  std::shared_ptr<UsbCoreDevice> device;
  std::unique_ptr<platform::NamedPipe> stream;
  std::atomic<bool> stop{false};
  std::atomic<int> sessions{0};
  UpStream upStream;
  std::thread thread;

  // Reads exactly n bytes unless the host goes or the server stops.
  bool readExact(std::uint8_t* p, std::size_t n, const std::atomic<bool>& ended) {
    while (n) {
      std::size_t got = 0;
      const auto status = stream->read(p, n, &got, 100ms);
      if (status == platform::IoStatus::Pending) {
        if (stop || ended) return false;
        continue;
      }
      if (status != platform::IoStatus::Success) return false;
      p += got;
      n -= got;
    }
    return true;
  }

  void run() {
    while (!stop) {
      platform::Event connected(platform::Event::Reset::Manual);
      platform::Overlapped overlapped{&connected, nullptr};
      stream->connect(overlapped);
      while (!stop && !connected.wait(100ms)) {
      }
      if (stop) {
        // The pending connect must not outlive its event.
        platform::DeviceHandle::cancel(overlapped);
        break;
      }
      if (platform::DeviceHandle::result(overlapped, nullptr, false) != platform::IoStatus::Success) continue;
      ++sessions;
      serve();
      stream->disconnect();
    }
  }

  void serve() {
    device->resetLink();
    upStream.reset();
    std::atomic<bool> ended{false};
    std::thread toHost([&] { sendContainers(ended); });
    std::thread events([&] { sendEvents(ended); });
    std::vector<std::uint8_t> container;
    std::uint8_t staging[core::kStagingBytes];
    while (!stop && !ended) {
      if (!readExact(staging, core::kHeaderBytes, ended)) break;
      std::uint32_t total;
      std::memcpy(&total, staging, 4);
      if (total < core::kHeaderBytes) break;  // the stream lost its place: the host must reconnect
      const std::uint32_t inPipe = std::min(total, core::kStagingBytes);
      if (!readExact(staging + core::kHeaderBytes, inPipe - core::kHeaderBytes, ended)) break;
      if (total <= core::kStagingBytes) {
        device->hostWrite(staging, total);
        continue;
      }
      // Only the first part came through the pipe: the whole container is in the shared memory.
      auto memory = platform::SharedMemory::open(core::kSimDownStreamMemory);
      if (!memory || memory->size() < total) continue;
      container.assign(memory->data(), memory->data() + total);
      device->hostWrite(container.data(), container.size());
    }
    ended = true;
    device->wake();
    toHost.join();
    events.join();
  }

  void sendContainers(std::atomic<bool>& ended) {
    while (!stop && !ended) {
      auto c = device->takeContainer(100ms);
      if (!c) continue;
      bool ok = true;
      if (c->pace) {
        // A paced frame goes whole through the pipe, so the host waits on it.
        ok = sendPaced(*c, ended);
      } else if (c->length() > core::kStagingBytes && upStream.put(*c, stop, ended)) {
        // The rest is in the section: the pipe brings the first part only.
        std::uint8_t first[core::kStagingBytes];
        std::memcpy(first, c->header, core::kHeaderBytes);
        c->copyPayload(first + core::kHeaderBytes, 0, core::kStagingBytes - core::kHeaderBytes);
        ok = stream->write(first, sizeof first) == platform::IoStatus::Success;
      } else if (c->source) {
        const auto bytes = c->bytes();
        ok = stream->write(bytes.data(), bytes.size()) == platform::IoStatus::Success;
      } else {
        ok = stream->write(c->header, sizeof c->header) == platform::IoStatus::Success;
        if (ok && c->payload && !c->payload->empty()) {
          if (const auto gap = device->answerGap(); gap.count() > 0) std::this_thread::sleep_for(gap);
          ok = stream->write(c->payload->data(), c->payload->size()) == platform::IoStatus::Success;
        }
      }
      if (ok && c->length() % core::kSimPacketSize == 0) {
        // In place of the zero-length packet that ends a transfer of whole packets.
        std::uint8_t filler[core::kHeaderBytes];
        std::memcpy(filler, c->header, sizeof filler);
        const std::uint32_t twelve = core::kHeaderBytes;
        std::memcpy(filler, &twelve, 4);
        ok = stream->write(filler, sizeof filler) == platform::IoStatus::Success;
      }
      if (!ok) ended = true;
    }
  }

  // Writes the container in its pieces, waiting where its pace says.
  bool sendPaced(const Container& c, const std::atomic<bool>& ended) {
    const Pace& pace = *c.pace;
    const auto bytes = c.bytes();
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.size();
      if (pace.holdAt && at < pace.holdAt) end = std::min(end, pace.holdAt);
      if (pace.pieceBytes) end = std::min(end, at + pace.pieceBytes);
      if (stream->write(bytes.data() + at, end - at) != platform::IoStatus::Success) return false;
      at = end;
      if (at >= bytes.size()) break;
      if (at == pace.holdAt) {
        while (!pace.waitReleased(100ms))
          if (stop || ended) return false;
      } else if (pace.pieceBytes) {
        const auto next = std::chrono::steady_clock::now() + pace.interval;
        while (std::chrono::steady_clock::now() < next) {
          if (stop || ended) return false;
          std::this_thread::sleep_for(std::min<std::chrono::microseconds>(pace.interval, 10ms));
        }
      }
    }
    return true;
  }

  void sendEvents(std::atomic<bool>& ended) {
    std::unique_ptr<platform::NamedPipe> pipe;
    while (!stop && !ended) {
      if (!pipe) {
        if (platform::NamedPipe::waitForInstance(core::kSimEventPipe, 100ms)) pipe = platform::NamedPipe::open(core::kSimEventPipe);
        if (!pipe) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
      }
      auto event = device->takeEvent(100ms);
      if (event && pipe->write(event->data(), event->size(), 1000ms) != platform::IoStatus::Success) pipe.reset();
    }
  }
};

std::unique_ptr<CoreSimServer> CoreSimServer::start(std::shared_ptr<UsbCoreDevice> device, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->device = std::move(device);
  impl->stream = platform::NamedPipe::create(core::kSimStreamPipe, error);
  if (!impl->stream) return nullptr;
  // A section left by a simulator that ended without removing it is not this one's.
  platform::SharedMemory::remove(core::kSimUpStreamMemory);
  Impl* raw = impl.get();
  raw->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<CoreSimServer>(new CoreSimServer(std::move(impl)));
}

CoreSimServer::CoreSimServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CoreSimServer::~CoreSimServer() {
  impl_->stop = true;
  impl_->device->wake();
  impl_->thread.join();
  platform::SharedMemory::remove(core::kSimUpStreamMemory);
}

int CoreSimServer::sessions() const { return impl_->sessions; }

}  // namespace coresim
