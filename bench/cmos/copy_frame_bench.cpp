// Copying the newest frame out of the capture ring, beside a plain memcpy of
// the same bytes: a 3088 x 2076 16-bit frame from the quvi stand-in.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera_lookup.h"
#include "convenience.h"
#include "platform/events.h"
#include "platform/module.h"
#include "quvi/quvi_standin.h"
#include "quvi_api.h"

namespace {

class Device : public cmos::VRNConvenience {
 public:
  explicit Device(quvi::HCAM camera) { m_hCam = camera; }
};

struct Ring {
  std::unique_ptr<platform::Module> library;
  std::unique_ptr<Device> device;
  char* addresses[2] = {};
  int numbers[2] = {};
  std::vector<std::uint8_t> destination;
  bool ready = false;

  Ring() {
    library = platform::Module::load(platform::programFolder() / platform::moduleFileName(quvi::kLibraryBaseName));
    if (!library) return;
    auto control = reinterpret_cast<quvi::ControlFunction>(library->symbol(quvi::kControlFunction))();
    control->Reset();
    const auto id = control->AddCamera(quvi::CameraSetup{});
    quvi::HCAM camera = 0;
    if (cmos::OpenCameraWithRetry(&camera, id) != 0) return;
    device = std::make_unique<Device>(camera);
    if (!device->AllocBufferRing(2, 3088, 2076, 16, addresses, numbers)) return;
    platform::Event frame(platform::Event::Reset::Auto);
    cmos::uc::is_SetEventHandle(camera, quvi::IS_SET_EVENT_FRAME, &frame);
    cmos::uc::is_EnableEvent(camera, quvi::IS_SET_EVENT_FRAME);
    cmos::uc::is_CaptureFrame(camera, 0);
    ready = frame.wait(std::chrono::seconds(30));
    cmos::uc::is_DisableEvent(camera, quvi::IS_SET_EVENT_FRAME);
    cmos::uc::is_ReleaseEventHandle(camera, quvi::IS_SET_EVENT_FRAME);
    destination.resize(std::size_t{3088} * 2 * 2076);
  }
};

Ring& ring() {
  static Ring r;
  return r;
}

void BM_CopyLastFrame(benchmark::State& state) {
  Ring& r = ring();
  if (!r.ready) {
    state.SkipWithError("no frame from the quvi stand-in");
    return;
  }
  for (auto _ : state) {
    const bool ok =
        r.device->CopyLastFrame(r.destination.data(), r.destination.size(), r.addresses, r.numbers, 2, nullptr);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * r.destination.size());
}

void BM_Memcpy(benchmark::State& state) {
  Ring& r = ring();
  if (!r.ready) {
    state.SkipWithError("no frame from the quvi stand-in");
    return;
  }
  for (auto _ : state) {
    std::memcpy(r.destination.data(), r.addresses[0], r.destination.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * r.destination.size());
}

BENCHMARK(BM_CopyLastFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
