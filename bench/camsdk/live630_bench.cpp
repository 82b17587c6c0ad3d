// Live frames per second of the QZ630 at 1360 x 1024 through the SDK's
// callback, with the simulated board playing the camera head: each frame is
// handed back from inside the callback, as an application does.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "camsdk/camapi.h"
#include "entry/sdkframe.h"

namespace {

constexpr long kW = 1360, kH = 1024;

struct LiveApp {
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t frames = 0;
  bool initDone = false;
  bool started = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH * 4);

  static void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* app = static_cast<LiveApp*>(user);
    if (id == kCAM_INITCAMERAEX) {
      std::lock_guard guard(app->lock);
      app->initDone = true;
      app->started = error == kCAM_NO_ERROR;
      app->arrived.notify_all();
      return;
    }
    if (id != kCAM_1FRAMETRANSFEREX) return;
    if (error == kCAM_NO_ERROR) {
      std::lock_guard guard(app->lock);
      ++app->frames;
    }
    app->arrived.notify_all();
    CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, app->buffer.data());
  }
};

void BM_QZ630LiveFramesThroughTheCallback(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "qz-live630-bench";
  std::filesystem::create_directories(folder);
  const auto ini = folder / "Sencor.ini";
  std::ofstream(ini) << "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n";
  sdkframe::loadSettings(ini);
  CCameraBoardQZSimulator::SetSettingsFile(ini);
  LiveApp app;
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ630:1", 1);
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
  uint64_t seen = 0;
  for (auto _ : state) {
    std::unique_lock guard(app.lock);
    if (!app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames > seen; })) {
      state.SkipWithError("no frame within 30 s");
      break;
    }
    seen = app.frames;
  }
  CAM_LV_StopMovieEx(camera, 1);
  CAM_DeleteCameraEx(camera, 1);
  CCameraBoardQZSimulator::SetSettingsFile({});
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QZ630LiveFramesThroughTheCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

// The least a frame costs: one memcpy of its 32-bit pixels.
void BM_Memcpy630_Frame(benchmark::State& state) {
  std::vector<uint8_t> src(static_cast<std::size_t>(kW) * kH * 4, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy630_Frame)->Unit(benchmark::kMillisecond);

}  // namespace
