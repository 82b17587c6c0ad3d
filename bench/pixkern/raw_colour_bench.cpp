// fltRGGB2RGGB_cms_unp16 on a 2448 x 2048 frame (1224 x 1024 planes, 12 bits)
// with gains and a tone curve, in one band and in the library's bands, beside
// memcpy of the planes' bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixkern/transforms.h"

namespace {

constexpr int kW = 1224, kH = 1024;

struct Frame {
  Frame() {
    std::mt19937 rng(5);
    for (int p = 0; p < 4; ++p) {
      in[p].resize(static_cast<std::size_t>(kW) * kH);
      out[p].resize(in[p].size());
      for (auto& s : in[p]) s = static_cast<std::uint16_t>(rng() & 4095);
      rggbIn.planes[p] = in[p].data();
    }
    colour = DefaultColorCorrection();
    colour.gains[0] = 1.6, colour.gains[2] = 1.3, colour.gamma = 1 / 2.2;
  }
  std::vector<std::uint16_t> in[4], out[4];
  tRawRGGB rggbIn{};
  tColorCorrection colour;
  tShadingRGGB shading{};
};

Frame& F() {
  static Frame f;
  return f;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(4.0 * kW * kH * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_RGGB2RGGB(benchmark::State& state) {
  Frame& f = F();
  IFltColorTransform* t = CreatePixfiltColorTransform();
  IFltSplitDataSource* source = fltCreateSplitRawDataSource(f.rggbIn, kW, kH, kW);
  IFltSplitDataOutput* output =
      fltCreateSplitRawDataOutput(tRawRGGB{{f.out[0].data(), f.out[1].data(), f.out[2].data(), f.out[3].data()}}, kW,
                                  kH, kW);
  t->SetThreading(state.range(0) != 0);
  t->SetMosaicSource(source, 12);
  t->SetRawOutput(output, 12);
  t->SetColorCorrection(&f.colour);
  state.SetLabel(state.range(0) ? "all bands" : "one band");
  for (auto _ : state) benchmark::DoNotOptimize(t->Transform());
  Rate(state);
  output->Release();
  source->Release();
  t->Release();
}
BENCHMARK(BM_RGGB2RGGB)->Arg(0)->Arg(1)->UseRealTime();

// The export itself, through the shared transform (all bands).
void BM_RGGB2RGGBExport(benchmark::State& state) {
  Frame& f = F();
  IFltSplitDataSource* source = fltCreateSplitRawDataSource(f.rggbIn, kW, kH, kW);
  for (auto _ : state)
    benchmark::DoNotOptimize(fltRGGB2RGGB_cms_unp16(source, f.out[0].data(), f.out[1].data(), f.out[2].data(),
                                                    f.out[3].data(), kW, kW, kH, 1, f.shading, f.colour, false));
  Rate(state);
  source->Release();
}
BENCHMARK(BM_RGGB2RGGBExport)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  Frame& f = F();
  for (auto _ : state)
    for (int p = 0; p < 4; ++p) std::memcpy(f.out[p].data(), f.in[p].data(), f.in[p].size() * 2);
  Rate(state);
}
BENCHMARK(BM_Memcpy)->UseRealTime();

}  // namespace
