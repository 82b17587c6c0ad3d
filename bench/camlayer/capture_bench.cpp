// Live 3088 x 2076 frames of a QZ430 on the quvi stand-in: through the
// KESA_* wrapper with its adapter chain, and from the cmosdrv camera of the
// camera layer alone, so the adapters' share of the frame time shows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kesa/kesa_api.h"
#include "kvi/cam/oprel.h"
#include "oprel/own_folder.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "quvi/quvi_standin.h"

namespace {

using namespace kvi::cam;

constexpr std::uint64_t kTimeoutNs = 5'000'000'000;

quvi::IQuviControl* Quvi() {
  static const std::unique_ptr<platform::Module> module =
      platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
  static quvi::IQuviControl* const control = [] {
    auto f = module ? reinterpret_cast<quvi::ControlFunction>(module->symbol(quvi::kControlFunction)) : nullptr;
    return f ? f() : nullptr;
  }();
  return control;
}

// One QZ430 plugged in, with settings and driver configuration in a folder of
// the run's own, so nothing of the user's is read or left behind.
class Stage {
 public:
  Stage() : folder_(std::filesystem::temp_directory_path() / ("camlayer_bench_" + std::to_string(::getpid()))) {
    if (!Quvi()) return;
    Quvi()->Reset();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    oprel::UseOwnFolder(folder_);
    quvi::CameraSetup setup;
    setup.extendedClock = true;  // no re-enumeration at open
    Quvi()->AddCamera(setup);
    ready_ = true;
  }
  ~Stage() {
    if (!ready_) return;
    Quvi()->Reset();
    platform::registry::setFile({});
    std::filesystem::remove_all(folder_);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  bool Ready() const { return ready_; }

 private:
  std::filesystem::path folder_;
  bool ready_ = false;
};

void BM_CaptureThroughTheWrapper(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready()) return state.SkipWithError("the quvi stand-in is not loaded");
  if (KESA_InitializeSDK() != 1) return state.SkipWithError("KESA_InitializeSDK failed");
  KesaCameraHandle h = KESA_CreateCameraEx("QZ430:1", 1);
  if (!h || KESA_InitCameraEx(h, 1) != 1 || KESA_LV_SetBytesAChannelEx(h, 1, 1) != 1 ||
      KESA_LV_StartMovieEx(h, 1) != 1) {
    state.SkipWithError("the QZ430 does not start live view");
  } else {
    std::vector<std::uint8_t> frame(std::size_t{3088} * 2076 * 3);
    for (auto _ : state) {
      if (KESA_CaptureEx(h, frame.data()) != 1) {
        int code = 0;
        KESA_GetLastErrorEx(h, 1, &code);
        state.SkipWithError(("KESA_CaptureEx failed with " + std::to_string(code)).c_str());
        break;
      }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    KESA_LV_StopMovieEx(h, 1);
  }
  if (h) KESA_DeleteCameraEx(h, 1);
  KESA_TerminateSDK();
}

// The live 8-bit BGR mode at full size, as the wrapper picks it.
std::uint32_t LiveColourMode(ICamera& camera) {
  for (std::uint32_t i = 0; i < camera.GetModeCount(); ++i) {
    const auto m = camera.GetMode(i);
    std::int32_t space = 0;
    const tImageSize size = m->GetImageSize();
    if (m->GetColorSpace(&space) == CamOk && space == 1 && (m->GetUsageFlags() & UsageLive) &&
        m->GetPixelFormat().bytesPerChannel == 1 && size.width == 3088 && size.height == 2076)
      return i;
  }
  return ~0u;
}

void BM_CaptureFromTheCameraAlone(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready()) return state.SkipWithError("the quvi stand-in is not loaded");
  InitOprel(nullptr);
  {
    auto factory = GetCameraFactory();
    std::vector<std::uint64_t> drivers;
    std::shared_ptr<ICamera> camera;
    if (!factory || factory->RegisterDriver(L"cmosdrv") != CamOk || factory->GetDrivers(drivers) != CamOk ||
        drivers.empty() || factory->CreateCamera(camera, drivers.front(), L"Tavren QZ430", 0) != CamOk ||
        camera->Initialize(nullptr) != CamOk) {
      state.SkipWithError("the QZ430 does not open through cmosdrv");
    } else if (const std::uint32_t mode = LiveColourMode(*camera); mode == ~0u) {
      state.SkipWithError("the QZ430 has no 8-bit colour live mode at full size");
    } else {
      auto settings = camera->GetSettings()->Clone();
      settings->SetUsage(UsageLive);
      settings->SetModeIndex(mode);
      settings->SetRoi({0, 0, 3088, 2076});
      CCamRawFrame frame;
      settings->DescribeFrame(frame);
      std::vector<std::uint8_t> bytes(FrameImageSize(frame));
      frame.data = bytes.data();
      frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
      if (camera->SetSettings(*settings) != CamOk || camera->StartAcquisition() != CamOk) {
        state.SkipWithError("the QZ430 does not start acquiring");
      } else {
        for (auto _ : state) {
          if (const eCamResult r = camera->AcquireFrame(frame, kTimeoutNs, nullptr); r != CamOk) {
            state.SkipWithError(("AcquireFrame failed with " + std::to_string(r)).c_str());
            break;
          }
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
        camera->StopAcquisition();
      }
    }
  }
  ExitOprel();
}

// A frame takes a good part of a second on a loaded machine: give each a few
// seconds so the rate rests on more than a handful of frames.
BENCHMARK(BM_CaptureThroughTheWrapper)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CaptureFromTheCameraAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
