// Megabytes per second of live frames through the transport to the frame
// callback, through the in-process device door and through the CoreSim pipes,
// beside memcpy of one frame; USB 3.0 carries about 400 MB/s in practice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "coresim/usbcore_device.h"
#include "platform/shared_memory.h"
#include "wirelink/core_protocol.h"
#include "wirelink/wirelink.h"

namespace {

constexpr std::uint32_t kWidth = 4096, kHeight = 3000, kBytes = 3;

const bool kOwnNamespace = [] {
  return setenv("QZ_IPC_NAMESPACE", ("wlb" + std::to_string(getpid())).c_str(), 1) == 0;
}();

struct Counter {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t frames = 0;
  std::uint64_t errors = 0;
  static void onFrame(std::uint32_t, void* frame, std::uint32_t error, void* user) {
    auto* c = static_cast<Counter*>(user);
    std::lock_guard lock(c->mutex);
    if (frame && !error)
      ++c->frames;
    else
      ++c->errors;
    c->cv.notify_all();
  }
};

// Arg 0: the device door; 1: the CoreSim door.
void BM_LiveFramesToCallback(benchmark::State& state) {
  auto device = std::make_shared<coresim::UsbCoreDevice>();
  device->setGeneratedFrame(kWidth, kHeight, kBytes);
  std::shared_ptr<coresim::DeviceDoor> door;
  std::unique_ptr<coresim::CoreSimServer> server;
  std::string name = "SIM";
  if (state.range(0) == 0) {
    door = coresim::installDevice(device, 1);
    name = "pid_0660#00000001";
  } else {
    server = coresim::CoreSimServer::start(device);
  }
  const std::uint32_t frameBytes = core::kFrameHeaderBytes + coresim::UsbCoreDevice::kInfoBytes + kWidth * kHeight * kBytes;
  CORE_USB_HANDLE h = CORE_USB_Create(name.c_str(), frameBytes, 0);
  if (!kOwnNamespace || !h) {
    state.SkipWithError("no camera");
    return;
  }
  Counter counter;
  CORE_USB_SetCallbacks(h, &Counter::onFrame, nullptr, &counter);
  CORE_USB_StartLiveThread(h);
  std::uint64_t seen = 0;
  for (auto _ : state) {
    std::unique_lock lock(counter.mutex);
    counter.cv.wait(lock, [&] { return counter.frames > seen || counter.errors; });
    if (counter.errors) {
      state.SkipWithError("frame error");
      break;
    }
    seen = counter.frames;
  }
  CORE_USB_StopLiveThread(h);
  CORE_USB_Destroy(h);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frameBytes);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * frameBytes / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.counters["usb3_MB_per_s"] = 400;
  server.reset();
  platform::SharedMemory::remove(core::kSimDownStreamMemory);
}
BENCHMARK(BM_LiveFramesToCallback)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MemcpyOfOneFrame(benchmark::State& state) {
  std::vector<std::uint8_t> from(std::size_t(kWidth) * kHeight * kBytes, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * from.size() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfOneFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
