// The pipelined gray transform on a 12-bit 2448 x 2048 frame into an 8-bit
// 1224 x 1024 image with sharpness 50, on one and four threads, with the
// reference and the AVX2 kernel module, beside memcpy of the source frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/processor_loader.h"
#include "pipeline/gray_pipelined.h"

namespace {

constexpr int kSw = 2448, kSh = 2048, kDw = 1224, kDh = 1024;

const std::vector<std::uint16_t>& Frame() {
  static const std::vector<std::uint16_t> frame = [] {
    std::vector<std::uint16_t> f(static_cast<std::size_t>(kSw) * kSh);
    std::mt19937 random(5);
    for (auto& s : f) s = static_cast<std::uint16_t>(random() % 4096);
    return f;
  }();
  return frame;
}

// request: -1 the reference module, 4 AVX2.
void BM_PipelinedGray(benchmark::State& state) {
  const int request = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  flt::CProcessorRef processor = flt::CProcessorRef::Load(request);
  if (!processor) {
    state.SkipWithError("module not available on this processor");
    return;
  }
  auto* t = new flt::CPipelinedGrayTransform(threads, std::move(processor));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kDw) * kDh);
  t->SetSource(Frame().data(), kSw, kSh, kSw, 12);
  t->SetDestination(out.data(), kDw, kDh, kDw, 8);
  t->SetSharpness(50);
  t->Run();
  for (auto _ : state) {
    t->Run();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSw * kSh * 2);
  t->Release();
}
BENCHMARK(BM_PipelinedGray)
    ->ArgNames({"module", "threads"})
    ->Args({-1, 1})
    ->Args({4, 1})
    ->Args({-1, 4})
    ->Args({4, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<std::uint16_t> copy(Frame().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), Frame().data(), copy.size() * 2);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSw * kSh * 2);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
