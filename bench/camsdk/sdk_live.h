#pragma once
// Live frames through the SDK's callback as an application takes them: each
// frame handed back from inside the callback. Shared by the camera benchmarks.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camsdk/camapi.h"

namespace sdklive {

inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct LiveApp {
  explicit LiveApp(std::size_t bufferBytes) : buffer(bufferBytes) {}
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t frames = 0;
  uint64_t failed = 0;
  bool initDone = false;
  bool started = false;
  std::vector<uint8_t> buffer;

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

// Creates and starts camera `id`, applies `beforeLive` (sizes), starts live
// view into a buffer of `bufferBytes`, and times one frame per iteration from
// frame `warmup` on; reports fps, process CPU per frame and failed frames.
inline void MeasureLiveFrames(benchmark::State& state, const char* id, std::size_t bufferBytes, uint64_t warmup,
                              const std::function<bool(CAM_HANDLE)>& beforeLive = {}) {
  LiveApp app(bufferBytes);
  CAM_HANDLE camera = CAM_CreateCameraEx(id, 1);
  if (camera == nullptr) return state.SkipWithError("no camera");
  CAM_RegisterCallbackEx(camera, LiveApp::callback, &app);
  CAM_InitCameraEx(camera, 0, nullptr);
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(60), [&] { return app.initDone; });
  }
  if (!app.started || (beforeLive && !beforeLive(camera)) || CAM_LV_StartMovieEx(camera, 0, app.buffer.data()) == 0) {
    CAM_DeleteCameraEx(camera, 1);
    return state.SkipWithError("no live view");
  }
  uint64_t seen = 0;
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames >= warmup; });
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
  const auto frames = static_cast<double>(seen - first);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1e3 / frames : 0.0;
  state.counters["failed"] = static_cast<double>(app.failed);
}

}  // namespace sdklive
