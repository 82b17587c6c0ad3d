// The CMOS driver's per-frame path: Run (2) of the classic colour transform on
// a 2448 x 2048 12-bit mosaic into BGR8, sharpness 0 and 50, one band and the
// library's bands, beside memcpy of the same bytes and, when built with it,
// OpenCV's 16-bit bilinear demosaic of the same frame on one thread and on as
// many as the library's bands.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixkern/pixkern.h"
#include "pixkern/raw_data.h"
#include "pixkern/transforms.h"

#if PIXKERN_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 2448, kH = 2048;

struct Frame {
  Frame() : mosaic(static_cast<std::size_t>(kW) * kH), bgr(static_cast<std::size_t>(kW) * kH * 3) {
    std::mt19937 rng(3);
    for (auto& s : mosaic) s = static_cast<std::uint16_t>(rng() & 4095);
  }
  std::vector<std::uint16_t> mosaic;
  std::vector<std::uint8_t> bgr;
};

Frame& F() {
  static Frame f;
  return f;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// Args: sharpness, bands (0 one band, 1 fltGetThreadCount bands).
void BM_DriverRun(benchmark::State& state) {
  Frame& f = F();
  fltInitialize();
  IFltColorTransform* t = CreatePixfiltColorTransform();
  IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(nullptr, 0, 0, 0);
  t->SetMosaicSource(source, 12);
  tColorCorrection record = DefaultColorCorrection();
  t->SetColorCorrection(&record);
  t->SetSharpness(static_cast<int>(state.range(0)));
  t->SetCmsTransform(nullptr, false);
  t->SetThreading(state.range(1) != 0);
  state.SetLabel(state.range(1) ? std::to_string(fltGetThreadCount()) + " bands" : "one band");
  for (auto _ : state) {
    source->SetData(f.mosaic.data(), kW / 2, kH / 2, kW);
    t->SetOutputBuffer(f.bgr.data(), kW, kH, kW * 3, 8, false, false);
    benchmark::DoNotOptimize(t->Run(2));
  }
  Rate(state);
  t->Release();
  source->Release();
  fltUninitialize();
}
BENCHMARK(BM_DriverRun)->Args({0, 0})->Args({0, 1})->Args({50, 0})->Args({50, 1})->UseRealTime();

// The frame's bytes in and out once: the mosaic read, the BGR written.
void BM_Memcpy(benchmark::State& state) {
  Frame& f = F();
  std::vector<std::uint8_t> in(f.mosaic.size() * 2 + f.bgr.size());
  std::vector<std::uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(BM_Memcpy)->UseRealTime();

#if PIXKERN_BENCH_OPENCV
// Arg: 0 one thread, 1 as many as the library's bands.
void BM_OpenCvBilinear16(benchmark::State& state) {
  Frame& f = F();
  const int threads = state.range(0) ? static_cast<int>(fltGetThreadCount()) : 1;
  cv::setNumThreads(threads);
  cv::Mat mosaic(kH, kW, CV_16UC1, f.mosaic.data());
  cv::Mat bgr(kH, kW, CV_16UC3);
  for (auto _ : state) cv::cvtColor(mosaic, bgr, cv::COLOR_BayerBG2BGR);  // R G / G B in OpenCV's naming
  state.SetLabel(std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
  Rate(state);
  cv::setNumThreads(1);
}
BENCHMARK(BM_OpenCvBilinear16)->Arg(0)->Arg(1)->UseRealTime();
#endif

}  // namespace
