// The row operations of each implementation object (0 plain, 1 SSE2, 2 SSE4.2)
// on a 4096 x 64 block of 16-bit samples, in MP/s, beside memcpy of the same
// bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/library.h"

namespace {

using namespace pixkern;

constexpr unsigned kWidth = 4096, kRows = 64, kSamples = kWidth * kRows;

CPixfiltImplBase& Level(benchmark::State& state) {
  static const ImplKind kinds[] = {ImplKind::Cpp, ImplKind::Sse2, ImplKind::Sse42};
  state.SetLabel(state.range(0) == 0 ? "plain" : state.range(0) == 1 ? "SSE2" : "SSE4.2");
  return ImplOf(kinds[state.range(0)]);
}

std::vector<std::uint16_t> Samples(unsigned count, std::uint32_t top) {
  std::mt19937 rng(7);
  std::vector<std::uint16_t> v(count);
  for (auto& s : v) s = static_cast<std::uint16_t>(rng() % (top + 1));
  return v;
}

void Rate(benchmark::State& state) {
  state.counters["MP"] = benchmark::Counter(double(kSamples) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// Runs the body once per row of the block.
template <class Body>
void Rows(benchmark::State& state, Body body) {
  for (auto _ : state) {
    for (unsigned y = 0; y < kRows; ++y) body(y * kWidth);
    benchmark::ClobberMemory();
  }
  Rate(state);
}

void BM_Memcpy16(benchmark::State& state) {
  const auto src = Samples(kSamples, 65535);
  std::vector<std::uint16_t> dst(kSamples);
  Rows(state, [&](unsigned at) { std::memcpy(dst.data() + at, src.data() + at, kWidth * 2); });
}

void BM_Memcpy8(benchmark::State& state) {
  std::vector<std::uint8_t> src(kSamples, 3), dst(kSamples);
  Rows(state, [&](unsigned at) { std::memcpy(dst.data() + at, src.data() + at, kWidth); });
}

void BM_PackShifted(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto src = Samples(kSamples, 4095);
  std::vector<std::uint8_t> dst(kSamples);
  Rows(state, [&](unsigned at) { impl.PackShifted(src.data() + at, dst.data() + at, kWidth, 4); });
}

void BM_CvtByteToWord(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  std::vector<std::uint8_t> src(kSamples, 200);
  std::vector<std::uint16_t> dst(kSamples);
  Rows(state, [&](unsigned at) { impl.CvtByteToWord(src.data() + at, dst.data() + at, kWidth, 12); });
}

void BM_SubSpread(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto base = Samples(kSamples, 4095);
  auto row = base;
  Rows(state, [&](unsigned at) { impl.SubSpread(row.data() + at, 100, 4095, kWidth); });
}

void BM_AddS(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto src = Samples(kSamples, 65535);
  auto dst = Samples(kSamples, 65535);
  Rows(state, [&](unsigned at) { impl.AddS(src.data() + at, dst.data() + at, kWidth); });
}

void BM_ApplyRgb2Yrgb(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto r = Samples(kSamples, 4095), g = Samples(kSamples, 4095), b = Samples(kSamples, 4095);
  std::vector<std::uint16_t> y(kSamples), r2(kSamples), g2(kSamples), b2(kSamples);
  Rows(state, [&](unsigned at) {
    const u16* src[3] = {r.data() + at, g.data() + at, b.data() + at};
    u16* dst[4] = {y.data() + at, r2.data() + at, g2.data() + at, b2.data() + at};
    impl.ApplyRgb2Yrgb(src, dst, kWidth);
  });
}

void BM_ApplyMrgb2Rgb(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto m = Samples(kSamples, 65535), r = Samples(kSamples, 4095), g = Samples(kSamples, 4095),
             b = Samples(kSamples, 4095);
  std::vector<std::uint16_t> r2(kSamples), g2(kSamples), b2(kSamples);
  Rows(state, [&](unsigned at) {
    const u16* src[4] = {m.data() + at, r.data() + at, g.data() + at, b.data() + at};
    u16* dst[3] = {r2.data() + at, g2.data() + at, b2.data() + at};
    impl.ApplyMrgb2Rgb(src, dst, 4095, kWidth);
  });
}

// The two-row family makes two output rows of kWidth from plane rows of half width.
template <void (CPixfiltImplBase::*Op)(const u16*, const u16*, const u16*, u16*, u16*, unsigned)>
void BM_TwoRows(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto plane = Samples(kSamples / 2 + kWidth + 8, 4095);
  std::vector<std::uint16_t> out(kSamples + kWidth);
  for (auto _ : state) {
    for (unsigned y = 0; y + 1 < kRows; y += 2)
      (impl.*Op)(plane.data() + y * kWidth / 2, plane.data() + (y + 1) * kWidth / 2,
                 plane.data() + (y + 2) * kWidth / 2, out.data() + y * kWidth, out.data() + (y + 1) * kWidth, kWidth);
    benchmark::ClobberMemory();
  }
  Rate(state);
}

void BM_Filter5x5Symmetric(benchmark::State& state) {
  CPixfiltImplBase& impl = Level(state);
  const auto src = Samples(kSamples + 8 * kWidth, 4095);
  std::vector<std::int16_t> dst(kSamples);
  const int k[5][5] = {{1, 2, 3, 2, 1}, {2, -4, 5, -4, 2}, {3, 5, 8, 5, 3}, {2, -4, 5, -4, 2}, {1, 2, 3, 2, 1}};
  Rows(state, [&](unsigned at) {
    const u16* rows[5];
    for (unsigned r = 0; r < 5; ++r) rows[r] = src.data() + at + r * kWidth;
    impl.Filter5x5Symmetric(rows, dst.data() + at, kWidth - 4, k, 6);
  });
}

void Levels(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Arg(2); }

}  // namespace

BENCHMARK(BM_Memcpy16);
BENCHMARK(BM_Memcpy8);
BENCHMARK(BM_PackShifted)->Apply(Levels);
BENCHMARK(BM_CvtByteToWord)->Apply(Levels);
BENCHMARK(BM_SubSpread)->Apply(Levels);
BENCHMARK(BM_AddS)->Apply(Levels);
BENCHMARK(BM_ApplyRgb2Yrgb)->Apply(Levels);
BENCHMARK(BM_ApplyMrgb2Rgb)->Apply(Levels);
BENCHMARK_TEMPLATE(BM_TwoRows, &CPixfiltImplBase::InterpolatePairs)->Apply(Levels);
BENCHMARK_TEMPLATE(BM_TwoRows, &CPixfiltImplBase::InterpolateQuad)->Apply(Levels);
BENCHMARK_TEMPLATE(BM_TwoRows, &CPixfiltImplBase::Interpolate9331)->Apply(Levels);
BENCHMARK(BM_Filter5x5Symmetric)->Apply(Levels);
