// Live frames per second and CPU time per frame of the USB-core QZ660 at
// 4096 x 3000 through the SDK's callback, with the simulated camera behind
// the in-process device door sending frames as fast as they are asked for,
// beside memcpy of a frame's output bytes. The CPU time is the whole
// process's: the simulated camera's share (building and sending each frame)
// is counted in it too: the SDK's own cost is that figure less the
// simulated camera's frame, measured on its own below.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "camsdk/camapi.h"
#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"
#include "entry/sdkframe.h"

namespace {

constexpr long kW = 4096, kH = 3000;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct LiveApp {
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t frames = 0;
  uint64_t failed = 0;
  bool initDone = false;
  bool started = false;

  std::vector<uint8_t> buffer = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH * 4);

  // Each frame is handed back from inside the callback, as an application does.
  static void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* app = static_cast<LiveApp*>(user);
    {
      std::lock_guard guard(app->lock);
      if (id == kCAM_INITCAMERAEX) {
        app->initDone = true;
        app->started = error == kCAM_NO_ERROR;
      } else if (id == kCAM_1FRAMETRANSFEREX) {
        ++(error == kCAM_NO_ERROR ? app->frames : app->failed);
      }
      app->arrived.notify_all();
    }
    if (id == kCAM_1FRAMETRANSFEREX)
      CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, app->buffer.data());
  }
};

void BM_QZ660LiveFramesThroughTheCallback(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "qz-live660-bench";
  std::filesystem::create_directories(folder);
  const auto ini = folder / "Sencor.ini";
  std::ofstream(ini) << "[QZDIO]\nMonitorErrorInterval=0\n";
  sdkframe::loadSettings(ini);
  auto device = std::make_shared<coresim::UsbCoreDevice>(7);
  auto controls = coresim::playQz660(*device, 7);
  auto door = coresim::installDevice(device, 0x660001);
  if (!door) return state.SkipWithError("no device door");

  LiveApp app;
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ660:1", 1);
  if (camera == nullptr) return state.SkipWithError("no camera");
  CAM_RegisterCallbackEx(camera, LiveApp::callback, &app);
  CAM_InitCameraEx(camera, 0, nullptr);
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(60), [&] { return app.initDone; });
  }
  if (!app.started || CAM_LV_SetImageSizeEx(camera, 1, kW, kH) == 0 ||
      CAM_LV_StartMovieEx(camera, 0, app.buffer.data()) == 0) {
    CAM_DeleteCameraEx(camera, 1);
    return state.SkipWithError("no live view");
  }
  // The first frames fill the transport's queue: counted from the third on.
  uint64_t seen = 0;
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames >= 3; });
    seen = app.frames;
  }
  const uint64_t first = seen;
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    std::unique_lock guard(app.lock);
    if (!app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames > seen; })) {
      state.SkipWithError(("no frame within 30 s (" + std::to_string(app.frames) + " frames, " +
                           std::to_string(app.failed) + " failed)")
                              .c_str());
      break;
    }
    seen = app.frames;
  }
  const double cpu = processCpuSeconds() - cpuStart;
  CAM_LV_StopMovieEx(camera, 1);
  CAM_DeleteCameraEx(camera, 1);
  door.reset();
  const auto frames = static_cast<double>(seen - first);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1e3 / frames : 0.0;
  state.counters["failed"] = static_cast<double>(app.failed);
}
BENCHMARK(BM_QZ660LiveFramesThroughTheCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The simulated camera's share of a frame: building one 4096 x 3000 frame,
// to take away from the CPU per frame above.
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
