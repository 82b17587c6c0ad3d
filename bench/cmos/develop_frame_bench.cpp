// Developing whole raw frames into 8-bit BGR through the RB/TK frame
// processors: a TK310 frame (8-bit samples) and a TK340 frame (12-bit samples
// in 16 bits), beside a memcpy of the BGR output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "quvi/quvi_standin.h"

namespace {

using namespace kvi::cdk;

// One model's camera (for its first settings), processor and frames.
struct Development {
  std::shared_ptr<ICamera> camera;
  std::shared_ptr<ICameraSettings> settings;
  std::shared_ptr<ICameraFrameProcessor> processor;
  std::vector<std::uint8_t> raw, bgr, copy;
  CCamRawFrame rawFrame;
  CCamFrame output;
  std::uint16_t width = 0, height = 0;
  bool ready = false;

  Development(const wchar_t* model, int bytesPerSample) {
    if (cdk_GetICameraFactory()->GetCamera(model, 0, camera) != Ok || camera->Initialize() != Ok) return;
    camera->GetSettings(settings);
    if (!settings) return;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    settings->GetRoi(&x, &y, &w, &h);
    width = static_cast<std::uint16_t>(w);
    height = static_cast<std::uint16_t>(h);
    if (cdk_GetICameraFactory()->CreateFrameProcessor(model, 0, processor) != Ok || !processor) return;
    raw.resize(std::size_t{width} * height * bytesPerSample);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(bytesPerSample == 2 && i % 2 ? i % 16 : i * 7);
    rawFrame.SetData(raw.data(), static_cast<std::uint32_t>(raw.size()));
    rawFrame.SetSize(width, height);
    rawFrame.SetBytesPerSample(static_cast<std::uint16_t>(bytesPerSample));
    rawFrame.SetBitsPerSample(bytesPerSample == 2 ? 12 : 8);
    rawFrame.SetChannelCount(1);
    rawFrame.SetLineStride(static_cast<std::uint16_t>(width * bytesPerSample));
    bgr.resize(std::size_t{width} * height * 3);
    copy.resize(bgr.size());
    output.SetData(bgr.data(), static_cast<std::uint32_t>(bgr.size()));
    output.SetSize(width, height);
    output.SetBytesPerSample(1);
    output.SetBitsPerSample(8);
    output.SetChannelCount(3);
    output.SetLineStride(static_cast<std::uint16_t>(width * 3));
    ready = processor->ProcessFrame(&rawFrame, settings.get(), &output) == Ok;
  }
};

struct Cameras {
  std::unique_ptr<platform::Module> library;
  std::unique_ptr<Development> tk310, tk340;
  std::wstring configDirectory;

  Cameras() {
    library = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
    if (!library) return;
    auto control = reinterpret_cast<quvi::ControlFunction>(library->symbol(quvi::kControlFunction))();
    control->Reset();
    control->AddCamera(quvi::SensorSetup(45));
    control->AddCamera(quvi::SensorSetup(547));
    const auto folder = std::filesystem::temp_directory_path() / "cmosdrv_develop_bench";
    std::filesystem::create_directories(folder);
    platform::registry::setFile(folder / "registry.ini");
    for (const char* name : {"Usb3FirmwarePath", "Usb3AddonFirmwarePath", "SonyAdditional10BitPixelclockSupported"})
      platform::registry::setValue("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters", name,
                                   "1");
    configDirectory = platform::utf8ToWide(folder.string() + "/").value_or(L"");
    cdk_GetICameraFactory()->SetConfigDirectory(configDirectory.c_str());
    tk310 = std::make_unique<Development>(L"TK310", 1);
    tk340 = std::make_unique<Development>(L"TK340", 2);
  }
  ~Cameras() {
    for (auto* d : {tk310.get(), tk340.get()})
      if (d && d->camera) d->camera->Uninitialize();
  }
};

Cameras& cameras() {
  static Cameras c;
  return c;
}

void Develop(benchmark::State& state, Development* d) {
  if (!d || !d->ready) {
    state.SkipWithError("no camera or processor from the quvi stand-in");
    return;
  }
  for (auto _ : state) {
    d->rawFrame.SetStatus(0);
    if (d->processor->ProcessFrame(&d->rawFrame, d->settings.get(), &d->output) != Ok)
      state.SkipWithError("frame refused");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * d->width * d->height);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * d->width * d->height / 1e6,
                                              benchmark::Counter::kIsRate);
}

void Memcpy(benchmark::State& state, Development* d) {
  if (!d || !d->ready) {
    state.SkipWithError("no camera or processor from the quvi stand-in");
    return;
  }
  for (auto _ : state) {
    std::memcpy(d->copy.data(), d->bgr.data(), d->bgr.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d->bgr.size());
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * d->width * d->height / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_DevelopTK310(benchmark::State& state) { Develop(state, cameras().tk310.get()); }
void BM_MemcpyBgrTK310(benchmark::State& state) { Memcpy(state, cameras().tk310.get()); }
void BM_DevelopTK340(benchmark::State& state) { Develop(state, cameras().tk340.get()); }
void BM_MemcpyBgrTK340(benchmark::State& state) { Memcpy(state, cameras().tk340.get()); }

BENCHMARK(BM_DevelopTK310)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyBgrTK310)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DevelopTK340)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyBgrTK340)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
