// Each slot of each kernel module (0 Ref, 1 SSE2, 2 AVX2) on 4096-sample
// rows, and the unpack10 export on a 4096 x 3000 frame beside memcpy of the
// frame's output bytes, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixkern/pixkern.h"
#include "tests/module_helpers.h"

namespace {

using flt::u16;
using flt::u8;
constexpr unsigned kRow = 4096;

const std::vector<pixkern::test::KernelModule>& Modules() {
  static const auto modules = pixkern::test::LoadKernelModules();
  return modules;
}

flt::IFltProcessor* Module(benchmark::State& state) {
  static const char* names[] = {"Ref", "SSE2", "AVX2"};
  const auto index = static_cast<std::size_t>(state.range(0));
  if (index >= Modules().size()) {
    state.SkipWithError("module does not run here");
    return nullptr;
  }
  state.SetLabel(names[index]);
  return Modules()[index].processor;
}

std::vector<u16> Samples(std::size_t count, unsigned top) {
  std::mt19937 rng(11);
  std::vector<u16> v(count);
  for (auto& s : v) s = static_cast<u16>(rng() % (top + 1));
  return v;
}

void Rate(benchmark::State& state, double samplesPerIteration) {
  state.counters["MS/s"] =
      benchmark::Counter(samplesPerIteration * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ApplyLut(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto table = Samples(65536, 65535), in = Samples(kRow, 65535);
  std::vector<u16> out(kRow);
  std::unique_ptr<flt::ILut> lut;
  p->CreateLut(&lut, table.data(), 65536);
  const flt::LutPlane src{const_cast<u16*>(in.data()), 0, 2, kRow}, dst{out.data(), 0, 2, kRow};
  for (auto _ : state) {
    p->ApplyLut(src, dst, *lut);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

void BM_ShiftRight(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto in = Samples(kRow, 65535);
  std::vector<u16> out(kRow);
  for (auto _ : state) {
    p->ShiftRight(in.data(), out.data(), 4, kRow);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

void BM_ClampInPlace(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  auto row = Samples(kRow, 65535);
  for (auto _ : state) {
    p->ClampInPlace(row.data(), kRow, 4095);
    benchmark::DoNotOptimize(row.data());
  }
  Rate(state, kRow);
}

void BM_ClampCopy(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto in = Samples(kRow, 65535);
  std::vector<u16> out(kRow);
  for (auto _ : state) {
    p->ClampCopy(in.data(), out.data(), kRow, 4095);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

void BM_InterleaveBGR(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto a = Samples(kRow, 4095), b = Samples(kRow, 4095), c = Samples(kRow, 4095);
  std::vector<u16> out(3 * kRow);
  for (auto _ : state) {
    p->InterleaveBGR(a.data(), b.data(), c.data(), kRow, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

void BM_SubMulShading(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto source = Samples(kRow, 4095), dark = Samples(kRow, 200), low = Samples(kRow, 65535),
             high = Samples(kRow, 0);
  std::vector<u16> row(kRow);
  for (auto _ : state) {
    std::memcpy(row.data(), source.data(), kRow * 2);
    p->SubMulShading(row.data(), dark.data(), low.data(), high.data(), kRow, 12);
    benchmark::DoNotOptimize(row.data());
  }
  Rate(state, kRow);
}

void BM_ConvertTo8(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto in = Samples(kRow, 4095);
  std::vector<u8> out(kRow);
  for (auto _ : state) {
    p->ConvertTo8(in.data(), out.data(), kRow, 4);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

void BM_SubSpread(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  const auto source = Samples(kRow, 4095);
  std::vector<u16> row(kRow);
  for (auto _ : state) {
    std::memcpy(row.data(), source.data(), kRow * 2);
    p->SubSpread(row.data(), 100, 4095, kRow);
    benchmark::DoNotOptimize(row.data());
  }
  Rate(state, kRow);
}

void BM_Unpack10(benchmark::State& state) {
  auto* p = Module(state);
  if (!p) return;
  std::vector<u8> packed(kRow * 10 / 8);
  std::mt19937 rng(3);
  for (auto& b : packed) b = static_cast<u8>(rng());
  std::vector<u16> out(kRow);
  for (auto _ : state) {
    p->Unpack10(packed.data(), out.data(), kRow);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, kRow);
}

// The whole frame through the export, beside memcpy of its output bytes.
constexpr std::size_t kFrame = std::size_t{4096} * 3000;

void BM_unpack10_frame(benchmark::State& state) {
  std::vector<u8> packed(kFrame * 10 / 8, 0x5A);
  std::vector<u16> out(kFrame);
  for (auto _ : state) {
    unpack10(packed.data(), out.data(), kFrame);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * 2));
}

void BM_memcpy_frame(benchmark::State& state) {
  std::vector<u16> in(kFrame, 0x5A), out(kFrame);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kFrame * 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrame * 2));
}

}  // namespace

BENCHMARK(BM_ApplyLut)->DenseRange(0, 2);
BENCHMARK(BM_ShiftRight)->DenseRange(0, 2);
BENCHMARK(BM_ClampInPlace)->DenseRange(0, 2);
BENCHMARK(BM_ClampCopy)->DenseRange(0, 2);
BENCHMARK(BM_InterleaveBGR)->DenseRange(0, 2);
BENCHMARK(BM_SubMulShading)->DenseRange(0, 2);
BENCHMARK(BM_ConvertTo8)->DenseRange(0, 2);
BENCHMARK(BM_SubSpread)->DenseRange(0, 2);
BENCHMARK(BM_Unpack10)->DenseRange(0, 2);
BENCHMARK(BM_unpack10_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMillisecond);
