// Frames per second of a simulated camera through the SDK callback, the
// simulator running as fast as frames are handed back (no frame interval).
// Each iteration is one delivered frame: rendered by the simulator, posted to
// the frame thread, copied into the application's buffer and handed to the
// callback, which returns the buffer with ContinueLVMovie.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "camsdk/camapi.h"
#include "qzsim/camerasimulator.h"
#include "entry/sdkframe.h"

namespace {

struct Frames {
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t count = 0;
  bool initialised = false;
  std::vector<unsigned char> buffer;
};

void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR, void* user) {
  auto* f = static_cast<Frames*>(user);
  if (id == kCAM_1FRAMETRANSFEREX) CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, f->buffer.data());
  std::lock_guard lock(f->mutex);
  if (id == kCAM_INITCAMERAEX) f->initialised = true;
  if (id == kCAM_1FRAMETRANSFEREX) ++f->count;
  f->arrived.notify_all();
}

// Args: model (0 QZ430, 1 QZ420, 2 QZ660), half live size (1) or the start-up size (0).
void BM_LiveFramesThroughCallback(benchmark::State& state) {
  static const char* kNames[] = {"QZ430:1", "QZ420:1", "QZ660:1"};
  static const int kFull[][2] = {{3088, 2076}, {1920, 1440}, {2048, 1500}};
  const auto model = static_cast<std::size_t>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() / "qz-simcam-bench";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Sencor.ini") << "[QZ430]\nSimulator=1\n[QZ420]\nSimulator=1\n[QZ660]\nSimulator=1\n";
  sdkframe::loadSettings(dir / "Sencor.ini");
  QzSimControl_Reset();
  QzSimControl_SetFrameInterval(0);

  Frames frames;
  CAM_HANDLE camera = CAM_CreateCameraEx(kNames[model], 1);
  if (camera == nullptr) {
    state.SkipWithError("no simulated camera");
    return;
  }
  CAM_RegisterCallbackEx(camera, &callback, &frames);
  CAM_InitCameraEx(camera, 0, nullptr);
  {
    std::unique_lock lock(frames.mutex);
    frames.arrived.wait(lock, [&] { return frames.initialised; });
  }
  int32_t width = kFull[model][0], height = kFull[model][1];
  if (state.range(1) == 1 && CAM_LV_SetImageSizeEx(camera, 1, width / 2, height / 2) != 1) {
    state.SkipWithError("the model has no half-size live view");
    CAM_DeleteCameraEx(camera, 1);
    return;
  }
  // The buffer holds what the camera will deliver.
  CAM_LV_GetImageSizeEx(camera, 1, &width, &height);
  frames.buffer.assign(static_cast<std::size_t>(width) * height * 4, 0);
  CAM_LV_StartMovieEx(camera, 0, frames.buffer.data());
  uint64_t seen = 0;
  for (auto _ : state) {
    std::unique_lock lock(frames.mutex);
    frames.arrived.wait(lock, [&] { return frames.count > seen; });
    seen = frames.count;
  }
  CAM_LV_StopMovieEx(camera, 1);
  CAM_DeleteCameraEx(camera, 1);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
  state.counters["width"] = width;
  state.counters["height"] = height;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LiveFramesThroughCallback)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->ArgNames({"model", "half"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
