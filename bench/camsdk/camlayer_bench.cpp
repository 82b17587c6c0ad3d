// The camera-layer QZ430: the copies of a full 3088 x 2076 frame into the
// application's buffer beside memcpy of the same bytes, and live frames per
// second at that size through the exported functions, the function wrapper,
// its adapters, the camera layer, cmosdrv and the quvi stand-in.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "camlayer/communicationkesasdk.h"
#include "camsdk/camapi.h"
#include "oprel/own_folder.h"
#include "platform/module.h"
#include "quvi/quvi_standin.h"
#include "simulated/simframecopy.h"

namespace {

constexpr int32_t kW = 3088, kH = 2076;

std::vector<uint8_t> pattern(std::size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return v;
}

// A frame of the given source bytes a pixel into the four-byte live buffer through copy
// (destination, source, orientation); the argument is the orientation (0 as is, 1 upside down,
// 2 mirrored, 3 both).
template <class Copy>
void copyToFourBytes(benchmark::State& state, std::size_t sourcePixelBytes, Copy copy) {
  const auto src = pattern(static_cast<std::size_t>(kW) * kH * sourcePixelBytes);
  std::vector<uint8_t> dst(static_cast<std::size_t>(kW) * kH * 4);
  const auto orientation = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    copy(dst.data(), src.data(), orientation);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

void BM_CopyColor8To4BytesAPixel(benchmark::State& state) {
  copyToFourBytes(state, 3, [](uint8_t* d, const uint8_t* s, int32_t o) { simcopy::CopyImageColor8(d, s, kW, kH, 4, o); });
}
BENCHMARK(BM_CopyColor8To4BytesAPixel)->ArgName("orientation")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The grey frames of the monochrome models.
void BM_CopyMono8To4BytesAPixel(benchmark::State& state) {
  copyToFourBytes(state, 1,
                  [](uint8_t* d, const uint8_t* s, int32_t o) { simcopy::CopyImageMono8ToColor(d, s, kW, kH, 4, o); });
}
BENCHMARK(BM_CopyMono8To4BytesAPixel)->ArgName("orientation")->Arg(0)->Arg(2);

void BM_Memcpy_FourBytesAPixelFrame(benchmark::State& state) {
  const auto src = pattern(static_cast<std::size_t>(kW) * kH * 4);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Memcpy_FourBytesAPixelFrame);

void BM_CopyMono16Shift6(benchmark::State& state) {
  const auto src = pattern(static_cast<std::size_t>(kW) * kH * 2);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    simcopy::CopyImageMono16(dst.data(), src.data(), kW, kH, 0, 6);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_CopyMono16Shift6);

void BM_Memcpy_Mono16Frame(benchmark::State& state) {
  const auto src = pattern(static_cast<std::size_t>(kW) * kH * 2);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_Memcpy_Mono16Frame);

// Live frames handed back one by one, as an application does.
struct LiveApp {
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t frames = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH * 4);
  bool started = false;

  static void callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR error, void* user) {
    auto* app = static_cast<LiveApp*>(user);
    if (id == kCAM_INITCAMERAEX) {
      std::lock_guard guard(app->lock);
      app->started = error == kCAM_NO_ERROR;
      app->arrived.notify_all();
      return;
    }
    if (id != kCAM_1FRAMETRANSFEREX || error != kCAM_NO_ERROR) return;
    {
      std::lock_guard guard(app->lock);
      ++app->frames;
    }
    app->arrived.notify_all();
    CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, app->buffer.data());
  }
};

void BM_LiveFramesThroughTheCameraLayer(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "qz-camlayer-bench";
  std::filesystem::create_directories(folder);
  oprel::UseOwnFolder(folder);
  auto quviLibrary = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
  if (!quviLibrary) return state.SkipWithError("no quvi stand-in");
  auto* quvi = reinterpret_cast<quvi::ControlFunction>(quviLibrary->symbol(quvi::kControlFunction))();
  quvi->Reset();
  quvi->AddCamera(quvi::SensorSetup(567));
  CCommunicationKESASDK::SetLibraryFolderForTests(platform::programFolder());
  LiveApp app;
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ430:1", 1);
  if (camera == nullptr) return state.SkipWithError("no camera");
  CAM_RegisterCallbackEx(camera, LiveApp::callback, &app);
  CAM_InitCameraEx(camera, 0, nullptr);
  {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(60), [&] { return app.started; });
  }
  CAM_SetTimeoutEx(camera, 1, 10000);
  if (!app.started || CAM_LV_StartMovieEx(camera, 0, app.buffer.data()) == 0) {
    CAM_DeleteCameraEx(camera, 1);
    return state.SkipWithError("no live view");
  }
  uint64_t seen = 0;
  for (auto _ : state) {
    std::unique_lock guard(app.lock);
    app.arrived.wait_for(guard, std::chrono::seconds(30), [&] { return app.frames > seen; });
    seen = app.frames;
  }
  CAM_LV_StopMovieEx(camera, 1);
  CAM_DeleteCameraEx(camera, 1);
  CCommunicationKESASDK::SetLibraryFolderForTests({});
  quvi->Reset();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveFramesThroughTheCameraLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
