// One iteration is one 4096 x 3000 Mono8 frame (12,288,000 payload bytes)
// delivered into one of eight announced buffers and queued again, through the
// driver module's raw requests. Paced at 450 MB/s the counters say which share
// of the camera's rate arrives (at least 0.89 wanted) and how much of a core
// the process used meanwhile, camera included (below 0.5 wanted). Unpaced, the
// frame rate stands beside memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/installed_drivers.h"
#include "raw_camera.h"
#include "memcpy_frame.h"
#include "process_cpu.h"
#include "u3vsim.h"

namespace {

using namespace u3vtest;

constexpr std::uint32_t kPayload = 4096u * 3000u;
constexpr double kWire = kPayload + 52.0 + 36.0;  // leader, payload and trailer of one block
constexpr int kBuffers = 8;


// A camera streaming into eight queued buffers until it is destroyed.
class Acquisition {
 public:
  explicit Acquisition(const std::string& profile) {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    platform::DeviceHandle::open("\\\\.\\TAVREN_u3vcore", platform::kFileGenericRead, 1, nullptr);  // loads the driver
    camera_ = u3vsim_plug(profile.c_str());
    if (camera_ <= 0) throw std::runtime_error("no camera");
    raw_ = std::make_unique<RawCamera>(cameraName(1));
    if (!raw_->ok()) throw std::runtime_error("no camera handle");
    for (int i = 0; i < kBuffers; ++i) {
      buffers_.emplace_back(100 + i, kPayload, 0);
      if (raw_->buffer(1, buffers_.back()) || raw_->buffer(3, buffers_.back())) throw std::runtime_error("buffer refused");
    }
    if (raw_->eventControl(1, 1) || raw_->start(kUnlimited)) throw std::runtime_error("start refused");
  }
  ~Acquisition() {
    raw_->stop();
    raw_.reset();
    u3vsim_unplug(camera_, 0);
    platform::unloadInstalledDrivers();
  }
  // The next frame, handed back at once; false when none came.
  bool frame() {
    Wait w(*raw_, 1, 16);
    if (!w.done(5000)) return false;
    const std::uint64_t id = u64(&w.out[20]);
    if (id < 100 || id >= 100 + kBuffers) return false;
    return raw_->buffer(3, buffers_[id - 100]) == 0;
  }

 private:
  int camera_ = 0;
  std::unique_ptr<RawCamera> raw_;
  std::deque<RawBuffer> buffers_;
};

void run(benchmark::State& state, const std::string& profile, double linkMBs) {
  Acquisition acquisition(profile);
  for (int i = 0; i < 3; ++i) acquisition.frame();  // the stream settles
  const double cpu0 = ProcessCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!acquisition.frame()) state.SkipWithError("no frame");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double mbs = static_cast<double>(state.iterations()) * kWire / 1e6 / wall;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
  state.counters["MB_per_s"] = mbs;
  state.counters["cores"] = (ProcessCpuSeconds() - cpu0) / wall;
  if (linkMBs > 0) state.counters["of_camera"] = mbs / linkMBs;
}

void BM_RawPathPaced450(benchmark::State& state) { run(state, "link=450;first_block=0", 450); }
BENCHMARK(BM_RawPathPaced450)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RawPathUnpaced(benchmark::State& state) { run(state, "link=0;first_block=0", 0); }
BENCHMARK(BM_RawPathUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MemcpyFrame(benchmark::State& state) { MemcpyFrame(state, kPayload); }
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
