// Live frames per second of the PCI QZ650 at 1920 x 1200 through the SDK's
// callback over the Korvel64 stand-in (which draws each frame and paces none
// faster than its 5 ms interrupt), and the Bayer development of a 14-bit frame
// beside memcpy of the same bytes.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "camsdk/camapi.h"
#include "entry/sdkframe.h"
#include "korvel/korvel_standin.h"
#include "processing/bayer14.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace {

constexpr long kW = 1920, kH = 1200;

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
    if (id == kCAM_1FRAMETRANSFEREX) CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, app->buffer.data());
  }
};

void BM_QZ650LiveFramesThroughTheCallback(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "qz-live650-bench";
  std::filesystem::create_directories(folder);
  const auto ini = folder / "Sencor.ini";
  std::ofstream(ini) << "[QZ650]\nMonitorErrorTimeInterval=0\n";
  sdkframe::loadSettings(ini);
  korvel::IKorvelControl* board = KorvelStandin_Control();
  board->Reset();
  board->PresentBoard(0, korvel::BoardSetup{});

  LiveApp app;
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ650:1", 1);
  if (camera == nullptr) return state.SkipWithError("no camera");
  CAM_RegisterCallbackEx(camera, LiveApp::callback, &app);
  CAM_InitCameraEx(camera, 0, nullptr);
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(60), [&] { return app.initDone; });
  }
  if (!app.started || CAM_LV_StartMovieEx(camera, 0, app.buffer.data()) == 0) {
    CAM_DeleteCameraEx(camera, 1);
    return state.SkipWithError("no live view");
  }
  uint64_t seen = 0;
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames >= 2; });
    seen = app.frames;
  }
  const uint64_t first = seen;
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    std::unique_lock guard(app.lock);
    if (!app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames > seen; })) {
      state.SkipWithError("no frame within 30 s");
      break;
    }
    seen = app.frames;
  }
  const double cpu = processCpuSeconds() - cpuStart;
  CAM_LV_StopMovieEx(camera, 1);
  CAM_DeleteCameraEx(camera, 1);
  board->Reset();
  const auto frames = static_cast<double>(seen - first);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1e3 / frames : 0.0;
  state.counters["failed"] = static_cast<double>(app.failed);
}
BENCHMARK(BM_QZ650LiveFramesThroughTheCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// The development mode's conversion: a 1936 x 1226 14-bit RGGB frame into 1920 x 1200 BGRx pixels.
void BM_ConvertBayer14ToRgb8(benchmark::State& state) {
  std::vector<uint16_t> source(1936u * 1226u);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>((i * 7) & 0x3FFF);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
  for (auto _ : state) {
    pixroutines::ConvertBayer14ToRgb8(out.data(), kW, kH, 4, kW * 4, 1, source.data(), 1936, 8, 18, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertBayer14ToRgb8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pixels as plain bytes: memcpy of the 32-bit output.
void BM_Memcpy650_Frame(benchmark::State& state) {
  std::vector<uint8_t> src(static_cast<std::size_t>(kW) * kH * 4, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy650_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
