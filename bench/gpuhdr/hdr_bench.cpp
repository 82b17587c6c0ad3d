// HDR library on the processor: merge of a five-frame colour bracket and the whole tone
// compression at 4096 x 3000, in megapixels per second on one core, beside a copy of the
// same frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpuhdr/QelDuneF64.h"

namespace {

constexpr int kW = 4096, kH = 3000, kFrames = 5;
const int32_t kAngles[6] = {-19, -81, -142, 161, 99, 83};
const int32_t kThresholds[6] = {306, 906, 600, 717, 117, 423};

struct Setup {
  std::vector<uint64_t> work;
  std::vector<std::vector<uint16_t>> frames;
  std::vector<uint16_t> real, out;
  double ratios[kFrames] = {1, 2, 4, 8, 16};
  HDR_Range ranges[kFrames], pairs[kFrames];

  Setup() : frames(kFrames), real(size_t(kW) * kH * 3), out(size_t(kW) * kH * 3) {
    const HDR_InitParams params{0, 0, 0};
    HDR_init(HDR_MODE_CPU, &params);
    uint32_t size = 0;
    HDR_getWorkBuffSize(kW, kH, kFrames, &size);
    work.resize(size / 8 + 1);
    HDR_setWorkBuff(work.data(), kW, kH, kFrames, size);
    HDR_setOutputPort(real.data(), HDR_OUTPUT_REALHDR);
    HDR_setOutputPort(out.data(), HDR_OUTPUT_HDR);
    HDR_setMergeParams(kW, kH, 3, 12, 2, 1, 7, 0, 0.3, 0.5);
    HDR_setCompressParams(kW, kH, 3, 16, 2, 1, 0.1, 5, kAngles, kThresholds, 0, 2.2, nullptr,
                          nullptr);
    uint32_t seed = 1;
    for (int k = 0; k < kFrames; ++k) {
      frames[k].resize(size_t(kW) * kH * 3);
      for (auto& s : frames[k]) {
        seed = seed * 1664525u + 1013904223u;
        s = uint16_t((seed >> 20) >> k);
      }
      HDR_setMergeInputImg(frames[k].data(), k);
      ranges[k] = {0.75, 0.95};
      pairs[k] = {1, 0};
    }
  }
  ~Setup() { HDR_term(); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_MergeFiveFrames(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    HDR_merge(kFrames, s.ratios, s.ranges, s.pairs, 16, 2);
    benchmark::DoNotOptimize(s.real.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Compression(benchmark::State& state) {
  Setup& s = setup();
  HDR_merge(kFrames, s.ratios, s.ranges, s.pairs, 16, 2);
  for (auto _ : state) {
    HDR_compress1();
    uint16_t bMax, bMin;
    double bMean;
    HDR_getBaseMaxMinMean(&bMax, &bMin, &bMean);
    HDR_enhanceTexture(1.5);
    int32_t btMax, btMin;
    double btMean, scale;
    int32_t offset;
    HDR_getBtMaxMinMean(&btMax, &btMin, &btMean);
    HDR_calcScalingParams(btMean, btMax, btMin, 2.0, 1.0, &scale, &offset);
    HDR_compress2(scale, offset, 1.2, 8, 1, 1);
    benchmark::DoNotOptimize(s.out.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: copying the five input frames once.
void BM_CopyFiveFrames(benchmark::State& state) {
  Setup& s = setup();
  std::vector<uint16_t> dst(s.frames[0].size());
  for (auto _ : state) {
    for (const auto& f : s.frames) std::memcpy(dst.data(), f.data(), f.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CopyFiveFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeFiveFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compression)->Unit(benchmark::kMillisecond);
