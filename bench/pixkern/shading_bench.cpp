// Integer shading correction of a 4096 x 3000 16-bit frame at 12 bits,
// counting 10 bytes a sample (image read and written, dark, gain-high and
// gain-low read) against memcpy's read and write of the frame in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/processor_loader.h"
#include "pixkern/pixkern.h"
#include "pixkern/shading.h"
#include "platform/parallel.h"
#include "shading/scmt.h"

namespace {

constexpr unsigned kWidth = 4096, kHeight = 3000, kBits = 12;
constexpr std::size_t kSamples = std::size_t{kWidth} * kHeight;

struct Frame {
  Frame() : dark(kWidth, kHeight), high(kWidth, kHeight), low(kWidth, kHeight), image(kSamples) {
    std::mt19937 rng(1);
    const std::size_t elements = std::size_t{dark.GetRowSize() / 2} * kHeight;
    for (std::size_t i = 0; i < elements; ++i) {
      dark.Get()[i] = static_cast<std::uint16_t>(rng() % 200);
      high.Get()[i] = 0;
      low.Get()[i] = static_cast<std::uint16_t>(3500 + rng() % 1200);
    }
    for (auto& s : image) s = static_cast<std::uint16_t>(rng() % 4096);
  }
  CAligned16Bits dark, high, low;
  std::vector<std::uint16_t> image;
};

Frame& TheFrame() {
  static Frame frame;
  return frame;
}

void Bytes(benchmark::State& state, double perIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(perIteration * static_cast<double>(state.iterations())));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint16_t> src(kSamples, 7), dst(kSamples);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kSamples * 2);
    benchmark::ClobberMemory();
  }
  Bytes(state, 2.0 * kSamples * 2);
}

void BM_MemcpyThreaded(benchmark::State& state) {
  std::vector<std::uint16_t> src(kSamples, 7), dst(kSamples);
  const unsigned bands = fltGetThreadCount();
  for (auto _ : state) {
    platform::parallelFor(bands, [&](std::uint32_t i) {
      const std::size_t first = kSamples * i / bands, end = kSamples * (i + 1) / bands;
      std::memcpy(dst.data() + first, src.data() + first, (end - first) * 2);
    });
    benchmark::ClobberMemory();
  }
  Bytes(state, 2.0 * kSamples * 2);
}

template <class Correct>
void Corrections(benchmark::State& state, Correct correct) {
  Frame& f = TheFrame();
  for (auto _ : state) {
    correct(f);
    benchmark::ClobberMemory();
  }
  Bytes(state, 10.0 * kSamples);
}

void BM_SC32Bits(benchmark::State& state) {
  Corrections(state, [](Frame& f) {
    fltComputeSC32Bits(f.image.data(), kWidth, kHeight, kWidth * 2, 0, 0, kWidth, kHeight, kBits, f.high, f.low,
                       f.dark);
  });
}

void BM_SC32BitsC(benchmark::State& state) {
  Corrections(state, [](Frame& f) {
    fltComputeSC32BitsC(f.image.data(), kWidth, kHeight, kWidth * 2, 0, 0, kWidth, kHeight, kBits, f.high, f.low,
                        f.dark);
  });
}

// request: -1 the reference module, 4 the AVX2 module.
void BM_SCMT32Bits(benchmark::State& state) {
  const flt::CProcessorRef module = flt::CProcessorRef::Load(static_cast<int>(state.range(0)));
  if (!module) {
    state.SkipWithError("module not available");
    return;
  }
  state.SetLabel(state.range(0) == 4 ? "AVX2" : "Ref");
  Corrections(state, [&](Frame& f) {
    pixkern::shading::SCMT32BitsWith(module, f.image.data(), 0, 0, kWidth, kHeight, kWidth * 2, kBits, f.dark,
                                     f.low, f.high);
  });
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SC32Bits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SC32BitsC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SCMT32Bits)->Arg(4)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
