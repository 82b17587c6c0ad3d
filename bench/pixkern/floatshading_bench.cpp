// GainDarkExpr on 2048 x 2048 pixels (int raw, float dark and gain, 16-bit
// output: 14 bytes a pixel) per instruction-set tag and on the standard path,
// in one band and in one band per processor, beside memcpy of the raw image
// (its bytes read and written) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "floatshading/context.h"
#include "floatshading/exports_internal.h"
#include "floatshading/expr.h"
#include "pixkern/floatshading.h"
#include "pixkern/pixkern.h"
#include "platform/clock.h"
#include "platform/processor.h"

namespace {

constexpr int kSide = 2048;
constexpr std::size_t kPixels = std::size_t{kSide} * kSide;

template <class T>
T* Aligned(std::size_t count) {
  return static_cast<T*>(std::aligned_alloc(32, count * sizeof(T)));
}

struct Frames {
  Frames() : raw(Aligned<int>(kPixels)), dark(Aligned<float>(kPixels)), gain(Aligned<float>(kPixels)),
             out(Aligned<std::uint16_t>(kPixels)) {
    std::mt19937 rng(2);
    for (std::size_t i = 0; i < kPixels; ++i) {
      raw[i] = static_cast<int>(rng() % 4096);
      dark[i] = static_cast<float>(rng() % 100);
      gain[i] = 0.8f + static_cast<float>(rng() % 100) / 250.0f;
    }
  }
  simd_et::ShadingGainArgs Args(int bands) const {
    return {raw, kSide, kSide, kSide, dark, 0, 0, kSide, gain, out, kSide, 1.0f, 1.0f, 4095.0f, bands};
  }
  int* raw;
  float* dark;
  float* gain;
  std::uint16_t* out;
};

Frames& TheFrames() {
  static Frames frames;
  return frames;
}

int Bands(benchmark::State& state) {
  return state.range(0) == 0 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
}

template <class Run>
void Shading(benchmark::State& state, Run run) {
  const auto args = TheFrames().Args(Bands(state));
  state.SetLabel(state.range(0) == 0 ? "one band" : "all bands");
  for (auto _ : state) {
    run(args);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(14.0 * kPixels * static_cast<double>(state.iterations())));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<int> src(kPixels, 3), dst(kPixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kPixels * sizeof(int));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2.0 * kPixels * sizeof(int) * static_cast<double>(state.iterations())));
}

void BM_GainDarkStandard(benchmark::State& state) { Shading(state, simd_et::RunShadingGainStandard); }
void BM_GainDarkSSE2(benchmark::State& state) { Shading(state, simd_et::RunShadingGain<simd_et::SSE2>); }
void BM_GainDarkSSE42(benchmark::State& state) {
  if (!platform::cpu::features().sse41) return state.SkipWithError("no SSE4.1");
  Shading(state, simd_et::RunShadingGain<simd_et::SSE42>);
}
void BM_GainDarkAVX(benchmark::State& state) {
  if (!platform::cpu::features().avx) return state.SkipWithError("no AVX");
  Shading(state, simd_et::RunShadingGain<simd_et::AVX>);
}

// ---- The export on a 4096 x 3000 frame: tuned bands, and one band per key.
constexpr int kWidth = 4096, kHeight = 3000;
constexpr std::size_t kFrame = std::size_t{kWidth} * kHeight;

struct Frame {
  Frame() {
    int stride = 0;
    dark = AllocBufferFloat32f(kWidth, kHeight, &stride, 0);
    gain = AllocBufferFloat32f(kWidth, kHeight, &stride, 0);
    raw = Aligned<unsigned>(kFrame);
    out = Aligned<std::uint16_t>(kFrame);
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < kFrame; ++i) {
      raw[i] = rng() % 4096;
      dark[i] = static_cast<float>(rng() % 100);
      gain[i] = 0.8f + static_cast<float>(rng() % 100) / 250.0f;
    }
  }
  pixkern::floatshading::ShadingRequest Request() const {
    return {raw, kWidth, kHeight, kWidth, dark, 0, 0, kWidth, gain, out, kWidth, 0.0f, 1.0f, 1.0f, 4095.0f};
  }
  unsigned* raw;
  float* dark;
  float* gain;
  std::uint16_t* out;
};

Frame& TheFrame() {
  static Frame frame;
  return frame;
}

void FrameBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(14.0 * kFrame * static_cast<double>(state.iterations())));
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<unsigned> src(kFrame, 3), dst(kFrame);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrame * sizeof(unsigned));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(2.0 * kFrame * sizeof(unsigned) * static_cast<double>(state.iterations())));
}

void BM_InitializeFloat(benchmark::State& state) {
  for (auto _ : state) {
    const std::int64_t start = platform::performanceCounter();
    fltInitializeFloat();
    state.counters["init_ms"] = platform::ticksToMilliseconds(platform::performanceCounter() - start);
  }
}

void BM_ApplyTuned(benchmark::State& state) {
  Frame& f = TheFrame();
  fltInitializeFloat();
  state.SetLabel("key " + std::to_string(EnsureFloatingShadingCorrectionUtil().scKey) + ", " +
                 std::to_string(EnsureFloatingShadingCorrectionUtil().ShadingWorkerCount(kWidth, kHeight)) + " bands");
  for (auto _ : state) {
    ApplyFloatingPointShadingCorrection(f.raw, kWidth, kHeight, kWidth, f.dark, 0, 0, kWidth, f.gain, f.out, kWidth,
                                        1.0f, 1.0f, 4095.0f);
    benchmark::ClobberMemory();
  }
  FrameBytes(state);
}

// One band with the key of the argument.
void BM_ApplyOneBand(benchmark::State& state) {
  const int key = static_cast<int>(state.range(0));
  if (key == 4 && !platform::cpu::features().avx) return state.SkipWithError("no AVX");
  Frame& f = TheFrame();
  state.SetLabel("key " + std::to_string(key));
  for (auto _ : state) {
    pixkern::floatshading::ShadingCorrection(key, 1, f.Request());
    benchmark::ClobberMemory();
  }
  FrameBytes(state);
}

BENCHMARK(BM_InitializeFloat)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyOneBand)->Arg(4)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyTuned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GainDarkAVX)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GainDarkSSE42)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GainDarkSSE2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GainDarkStandard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
