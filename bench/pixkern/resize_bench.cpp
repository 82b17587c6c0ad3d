// CTileResizer on a 4912 x 3684 three-channel 16-bit frame into 1920 x 1440,
// one band per library thread on the parallel loop, beside memcpy of the
// source frame; and Sharpen of a 2448 x 2048 16-bit image (Gaussian, r 2),
// SSE2 chains beside the portable ones.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pixkern/em_sharpness.h"
#include "pixkern/resizer.h"
#include "platform/parallel.h"

namespace {

constexpr int kSourceW = 4912, kSourceH = 3684, kDestW = 1920, kDestH = 1440;

struct Frames {
  Frames() : source(std::size_t{kSourceW} * kSourceH * 3), destination(std::size_t{kDestW} * kDestH * 3) {
    std::mt19937 rng(1);
    for (auto& s : source) s = static_cast<std::uint16_t>(rng() & 4095);
  }
  std::vector<std::uint16_t> source, destination;
};

Frames& F() {
  static Frames f;
  return f;
}

void SourceRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kSourceW) * kSourceH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kSourceW * kSourceH * 6);
}

void BM_Memcpy_SourceFrame(benchmark::State& state) {
  Frames& f = F();
  std::vector<std::uint16_t> copy(f.source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), f.source.data(), f.source.size() * 2);
    benchmark::ClobberMemory();
  }
  SourceRate(state);
}
BENCHMARK(BM_Memcpy_SourceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TileResizer(benchmark::State& state) {
  Frames& f = F();
  const unsigned bands = fltGetThreadCount();
  _FRAME_BUFFER in{reinterpret_cast<std::uint8_t*>(f.source.data()), kSourceW, kSourceH, kSourceW * 6, 3, 2};
  _FRAME_BUFFER out{reinterpret_cast<std::uint8_t*>(f.destination.data()), kDestW, kDestH, kDestW * 6, 3, 2};
  CTileResizer resizer;
  for (auto _ : state) {
    resizer.Init(in, out, bands);
    if (bands == 1)
      resizer(0);
    else
      platform::parallelFor(bands, [&resizer](std::uint32_t b) { resizer(b); });
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(bands) + " bands");
  SourceRate(state);
}
BENCHMARK(BM_TileResizer)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kW = 2448, kH = 2048;

struct FreeSamples {
  void operator()(std::uint16_t* p) const { std::free(p); }
};

void BM_Sharpen(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  std::unique_ptr<IEMSharpnessFilter> filter(fast ? CreateEMSharpnessFilter() : CreateEMSharpnessFilterC());
  std::unique_ptr<std::uint16_t, FreeSamples> image(
      static_cast<std::uint16_t*>(std::aligned_alloc(16, std::size_t{kW} * kH * 2)));
  std::mt19937 rng(2);
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) image.get()[i] = static_cast<std::uint16_t>(rng() & 4095);
  const IEMSharpnessFilter::stParams params{2, 120.0, 2, 8};
  for (auto _ : state) {
    filter->Sharpen(image.get(), 0, 0, kW, kH, kW * 2, params, 4095);
    benchmark::ClobberMemory();
  }
  state.SetLabel(fast ? "SSE2 chains" : "portable chains");
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_Sharpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy_SharpenImage(benchmark::State& state) {
  std::vector<std::uint16_t> a(std::size_t{kW} * kH, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_Memcpy_SharpenImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
