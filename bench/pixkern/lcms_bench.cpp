// LcmsTransformBGR of the vector modules on 4096-pixel rows (three planes,
// 16 bits), beside the plain form they are held to, Little CMS's own
// cmsDoTransform of the same transform on interleaved BGR16 and memcpy of the
// rows' bytes in and out, one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "isa/lcms_grid.h"
#include "lcmsext/lcms1.h"
#include "tests/colour/test_profiles.h"
#include "tests/module_helpers.h"

namespace {

using flt::u16;
constexpr int kRow = 4096;

struct Setup {
  Setup() {
    transform = pixkern::test::TransformBetween(pixkern::test::Gamma22Profile(), pixkern::test::Gamma18Profile(),
                                                TYPE_BGR_16);
    cmsExtractTransform16(transform, &pa, &pb, &pc, &count, nullptr);
    table.resize(static_cast<std::size_t>(count));
    cmsExtractTransform16(transform, &pa, &pb, &pc, &count, table.data());
    const int n = pb / 3;
    cells.resize(4 * static_cast<std::size_t>(n) * n * n);
    flt::lcms::FillCells(cells.data(), table.data(), n);
    view = {cells.data(), n, n * n, n - 1};
    modules = pixkern::test::LoadKernelModules();
    std::mt19937 rng(3);
    for (auto* row : {&b16, &g16, &r16}) {
      row->resize(kRow);
      for (auto& s : *row) s = static_cast<u16>(rng());
    }
    bgr.resize(3 * kRow);
    for (int i = 0; i < kRow; ++i) {
      bgr[3 * i] = b16[i];
      bgr[3 * i + 1] = g16[i];
      bgr[3 * i + 2] = r16[i];
    }
  }
  cmsHTRANSFORM transform = nullptr;
  int pa = 0, pb = 0, pc = 0, count = 0;
  std::vector<u16> table;
  std::vector<flt::i32> cells;
  flt::lcms::GridView view{};
  std::vector<pixkern::test::KernelModule> modules;
  std::vector<u16> b16, g16, r16, bgr;
};

Setup& S() {
  static Setup s;
  return s;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kRow) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_PlainTwin(benchmark::State& state) {
  auto b = S().b16, g = S().g16, r = S().r16;
  for (auto _ : state) {
    std::copy(S().b16.begin(), S().b16.end(), b.begin());
    std::copy(S().g16.begin(), S().g16.end(), g.begin());
    std::copy(S().r16.begin(), S().r16.end(), r.begin());
    flt::lcms::TransformRows(S().view, b.data(), g.data(), r.data(), kRow, 16, true);
    benchmark::DoNotOptimize(b.data());
  }
  Rate(state);
}
BENCHMARK(BM_PlainTwin);

void BM_LcmsTransformBGR(benchmark::State& state) {
  static const char* names[] = {"Ref", "SSE2", "AVX2"};
  const auto index = static_cast<std::size_t>(state.range(0));
  if (index >= S().modules.size()) return state.SkipWithError("module does not run here");
  state.SetLabel(names[index]);
  flt::IFltProcessor* p = S().modules[index].processor;
  std::unique_ptr<flt::ILcms> object;
  p->CreateLcms(&object, S().table.data(), S().pa, S().pb, S().pc, S().count);
  if (!object) return state.SkipWithError("no grid object");
  auto b = S().b16, g = S().g16, r = S().r16;
  for (auto _ : state) {
    std::copy(S().b16.begin(), S().b16.end(), b.begin());
    std::copy(S().g16.begin(), S().g16.end(), g.begin());
    std::copy(S().r16.begin(), S().r16.end(), r.begin());
    p->LcmsTransformBGR(b.data(), g.data(), r.data(), kRow, object.get(), 16);
    benchmark::DoNotOptimize(b.data());
  }
  Rate(state);
}
BENCHMARK(BM_LcmsTransformBGR)->Arg(1)->Arg(2);

void BM_LittleCms(benchmark::State& state) {
  std::vector<u16> out(3 * kRow);
  for (auto _ : state) {
    cmsDoTransform(S().transform, S().bgr.data(), out.data(), kRow);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state);
}
BENCHMARK(BM_LittleCms);

void BM_Memcpy(benchmark::State& state) {
  std::vector<u16> out(3 * kRow);
  for (auto _ : state) {
    std::memcpy(out.data(), S().bgr.data(), out.size() * sizeof(u16));
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_Memcpy);

}  // namespace
