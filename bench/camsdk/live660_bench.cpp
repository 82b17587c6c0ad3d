// Live frames per second and CPU time per frame of the USB-core QZ660 at
// 4096 x 3000 through the SDK's callback, with the simulated camera behind
// the in-process device door or the CoreSim pipes sending frames as fast as
// they are asked for, beside memcpy of a frame's output bytes. The CPU time is the whole
// process's: the simulated camera's share is counted in it too, about one copy
// of each frame, since its rows are rendered straight into the buffer (or the
// shared memory) they are sent from.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"
#include "entry/sdkframe.h"
#include "platform/shared_memory.h"
#include "wirelink/core_protocol.h"
#include "sdk_live.h"

namespace {

constexpr long kW = 4096, kH = 3000;

// Arg 0: the in-process device door; 1: the CoreSim program's pipes and
// shared memory (the simulator selected in the settings).
void BM_QZ660LiveFramesThroughTheCallback(benchmark::State& state) {
  const bool coreSim = state.range(0) == 1;
  const auto folder = std::filesystem::temp_directory_path() / ("qz-live660-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto ini = folder / "Sencor.ini";
  std::ofstream(ini) << "[QZDIO]\nMonitorErrorInterval=0\n" << (coreSim ? "Simulator=2\n" : "");
  sdkframe::loadSettings(ini);
  // Pipe names of this process only.
  if (setenv("QZ_IPC_NAMESPACE", ("l660b" + std::to_string(getpid())).c_str(), 1) != 0)
    return state.SkipWithError("no namespace");
  auto device = std::make_shared<coresim::UsbCoreDevice>(7);
  auto controls = coresim::playQz660(*device, 7);
  std::shared_ptr<coresim::DeviceDoor> door;
  std::unique_ptr<coresim::CoreSimServer> server;
  if (coreSim)
    server = coresim::CoreSimServer::start(device);
  else
    door = coresim::installDevice(device, 0x660001);
  if (!door && !server) return state.SkipWithError("no door");

  // The first frames fill the transport's queue: counted from the third on.
  sdklive::MeasureLiveFrames(state, "QZ660:1", static_cast<std::size_t>(kW) * kH * 4, 3,
                             [](CAM_HANDLE camera) { return CAM_LV_SetImageSizeEx(camera, 1, kW, kH) != 0; });
  server.reset();
  door.reset();
  platform::SharedMemory::remove(core::kSimDownStreamMemory);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_QZ660LiveFramesThroughTheCallback)
    ->ArgName("coresim")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

// For scale: a scripted test frame of 4096 x 3000 built in fresh memory, page
// faults and all; live frames skip that by rendering into the buffer they go out from.
void BM_SimulatedCameraBuildsAFrame(benchmark::State& state) {
  uint32_t seed = 0;
  for (auto _ : state) {
    auto frame = coresim::makeQz660Frame(kW, kH, ++seed);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_SimulatedCameraBuildsAFrame)->Unit(benchmark::kMillisecond);

// The least a frame costs: one memcpy of its 32-bit output pixels.
void BM_Memcpy660_Frame(benchmark::State& state) {
  std::vector<uint8_t> src(static_cast<std::size_t>(kW) * kH * 4, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy660_Frame)->Unit(benchmark::kMillisecond);

}  // namespace
