// Raw frames of a QZ430 (3088 x 2076, 16-bit samples) through the kit's
// AcquireRawFrame, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "quvi/quvi_standin.h"

namespace {

using namespace kvi::cdk;

struct Streaming {
  std::unique_ptr<platform::Module> library;
  std::shared_ptr<ICamera> camera;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{3088} * 2076 * 2);
  std::vector<std::uint8_t> copy = std::vector<std::uint8_t>(std::size_t{3088} * 2076 * 2);
  CCamRawFrame frame;
  bool ready = false;

  Streaming() {
    library = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
    if (!library) return;
    auto control = reinterpret_cast<quvi::ControlFunction>(library->symbol(quvi::kControlFunction))();
    control->Reset();
    quvi::CameraSetup setup;
    setup.extendedClock = true;
    control->AddCamera(setup);
    const auto registry = std::filesystem::temp_directory_path() / "cmosdrv_bench_registry.ini";
    platform::registry::setFile(registry);
    for (const char* name : {"Usb3FirmwarePath", "Usb3AddonFirmwarePath", "SonyAdditional10BitPixelclockSupported"})
      platform::registry::setValue("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters", name,
                                   "1");
    if (cdk_GetICameraFactory()->GetCamera(L"Tavren QZ430", 0, camera) != Ok || camera->Initialize() != Ok) return;
    std::shared_ptr<ICameraSettings> settings;
    camera->GetSettings(settings);
    settings->SetExposureTime(2'000'000);
    if (camera->SetSettings(settings) != Ok || camera->StartAcquisition() != Ok) return;
    frame.SetData(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    frame.SetSize(3088, 2076);
    frame.SetBytesPerSample(2);
    frame.SetChannelCount(1);
    ready = true;
  }
  ~Streaming() {
    if (camera) camera->Uninitialize();
  }
};

Streaming& streaming() {
  static Streaming s;
  return s;
}

void BM_AcquireRawFrame(benchmark::State& state) {
  Streaming& s = streaming();
  if (!s.ready) {
    state.SkipWithError("no QZ430 from the quvi stand-in");
    return;
  }
  for (auto _ : state) {
    const ResultCode r = s.camera->AcquireRawFrame(&s.frame, 5'000'000'000);
    if (r != Ok) state.SkipWithError("frame refused");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.buffer.size());
}

void BM_MemcpyFrame(benchmark::State& state) {
  Streaming& s = streaming();
  for (auto _ : state) {
    std::memcpy(s.copy.data(), s.buffer.data(), s.buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.buffer.size());
}

BENCHMARK(BM_AcquireRawFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
