// The pipelined colour transform's snap graph on a 12-bit 2448 x 2048 frame
// into 8-bit BGR of the same size with sharpness 50: the reference and the
// AVX2 kernel module on one thread and on every hardware thread, beside the
// classic transform's Run (2) of the same frame in its bands and memcpy of
// the frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "colour/colour_transform.h"
#include "core/processor_loader.h"
#include "pipeline/colour_pipelined.h"

namespace {

constexpr int kW = 2448, kH = 2048;

const std::vector<std::uint16_t>& Frame() {
  static const std::vector<std::uint16_t> frame = [] {
    std::vector<std::uint16_t> f(static_cast<std::size_t>(kW) * kH);
    std::mt19937 random(5);
    for (auto& s : f) s = static_cast<std::uint16_t>(random() % 4096);
    return f;
  }();
  return frame;
}

int AllThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// A transform set up as the CMOS driver sets it, sharpness 50.
void Prepare(IFltColorTransform* t, IFltMosaicDataSource* source, std::vector<std::uint8_t>& out) {
  t->SetMosaicSource(source, 12);
  const tColorCorrection record = DefaultColorCorrection();
  t->SetColorCorrection(&record);
  t->SetSharpness(50);
  t->SetCmsTransform(nullptr, false);
  out.assign(static_cast<std::size_t>(kW) * kH * 3, 0);
  t->SetOutputBuffer(out.data(), kW, kH, kW * 3, 8, false, false);
}

// Runs of the frame after one warm-up; releases both objects.
void TimeFrames(benchmark::State& state, IFltColorTransform* t, IFltMosaicDataSource* source) {
  std::vector<std::uint8_t> out;
  Prepare(t, source, out);
  t->Run(2);
  for (auto _ : state) {
    t->Run(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 2);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
  t->Release();
  source->Release();
}

// module: -1 the reference module, 4 AVX2; threads 0: every hardware thread.
void BM_PipelinedColourSnap(benchmark::State& state) {
  const int request = static_cast<int>(state.range(0));
  const int threads = state.range(1) == 0 ? AllThreads() : static_cast<int>(state.range(1));
  flt::CProcessorRef processor = flt::CProcessorRef::Load(request);
  if (!processor) {
    state.SkipWithError("module not available on this processor");
    return;
  }
  auto* t = new flt::CPipelinedColorTransform(threads, 256, 256, std::move(processor));
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSourceModern(Frame().data(), kW / 2, kH / 2, kW);
  TimeFrames(state, t, source);
}
BENCHMARK(BM_PipelinedColourSnap)
    ->ArgNames({"module", "threads"})
    ->Args({-1, 1})
    ->Args({4, 1})
    ->Args({-1, 0})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClassicColourBands(benchmark::State& state) {
  auto* t = new CFltColorTransform;
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(Frame().data(), kW / 2, kH / 2, kW);
  TimeFrames(state, t, source);
}
BENCHMARK(BM_ClassicColourBands)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<std::uint16_t> copy(Frame().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), Frame().data(), copy.size() * 2);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
