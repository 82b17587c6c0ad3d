// The per-frame work of genicamdrv's raw frames: a 4104 x 2174 Mono10p buffer
// unpacked into a 16-bit frame (and, for the formats that ask for it, mirrored
// left to right in place), beside a memcpy of the same delivered bytes; the
// 12-bit packed frames of the KS-524M, ZRM800 and KS-512C converted into the
// frame through the image library, beside memcpy of the unpacked frame in the same
// rounds; and the
// RB250's hot-pixel pass over the simulated camera's picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "frame_conversion.h"
#include "pixkern/pixkern.h"
#include "tensa/tensa.h"

namespace {

constexpr std::uint64_t kWidth = 4104, kHeight = 2174, kPixels = kWidth * kHeight;
constexpr std::uint64_t kPackedBytes = kPixels * 10 / 8;

std::vector<std::uint8_t> PackedFrame() {
  std::vector<std::uint8_t> packed(kPackedBytes);
  for (std::uint64_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return packed;
}

void Report(benchmark::State& state, std::uint64_t bytesPerFrame) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerFrame));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Unpack10IntoFrame(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint16_t> frame(kPixels);
  for (auto _ : state) {
    unpack10(packed.data(), frame.data(), kPixels);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_Unpack10IntoFrame)->Unit(benchmark::kMillisecond);

void BM_Unpack10AndMirrorInPlace(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint16_t> frame(kPixels);
  const auto stride = static_cast<std::int64_t>(kWidth * 2);
  for (auto _ : state) {
    unpack10(packed.data(), frame.data(), kPixels);
    tensa::mirror({frame.data(), stride}, {frame.data(), stride}, tensa::MIRROR_LEFT_RIGHT, {kWidth, kHeight});
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_Unpack10AndMirrorInPlace)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheDeliveredBytes(benchmark::State& state) {
  const auto packed = PackedFrame();
  std::vector<std::uint8_t> copy(kPackedBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), packed.data(), kPackedBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  Report(state, kPackedBytes);
}
BENCHMARK(BM_MemcpyOfTheDeliveredBytes)->Unit(benchmark::kMillisecond);

// The simulated camera's picture: the delivered bytes count up modulo 251.
std::vector<std::uint8_t> SimulatedPicture(std::uint64_t bytes) {
  std::vector<std::uint8_t> picture(bytes);
  for (std::uint64_t i = 0; i < bytes; ++i) picture[i] = static_cast<std::uint8_t>(i % 251);
  return picture;
}

constexpr std::int32_t kMono12p = 0x010C0047, kMono12 = 0x01100005, kBayerRG12p = 0x010C0059,
                       kBayerRG12 = 0x01100011, kBayerGR8 = 0x01080008, kBayerGR12p = 0x010C0057,
                       kBayerGR12 = 0x01100010;

// Arguments: width, height, packed format, unpacked format (the KS-524M, the ZRM800, the
// KS-512C). Each round converts the frame and copies as many bytes as it holds with
// memcpy, so the two share the machine's load (side_by_side.h): x_memcpy_med is the
// conversion's median time over memcpy's.
void BM_Packed12IntoFrame(benchmark::State& state) {
  const auto w = static_cast<std::uint64_t>(state.range(0)), h = static_cast<std::uint64_t>(state.range(1));
  const auto from = static_cast<std::int32_t>(state.range(2)), to = static_cast<std::int32_t>(state.range(3));
  auto packed = SimulatedPicture(w * h * 3 / 2);
  const pxcore::Image delivered(from, packed.data(), packed.size(), w, h);
  std::vector<std::uint8_t> frame(w * h * 2);
  pxbench::SideBySide(frame.size(), frame.data()).Run(
      state,
      [&] {
        const pxcore::Image output = kvi::cdk::ConvertIntoFrame(delivered, to, frame.data(), frame.size());
        benchmark::DoNotOptimize(output.Data());
        benchmark::ClobberMemory();
      },
      nullptr);
  Report(state, frame.size());
}
BENCHMARK(BM_Packed12IntoFrame)
    ->ArgNames({"w", "h", "from", "to"})
    ->Args({4104, 3006, kMono12p, kMono12})
    ->Args({4104, 3006, kBayerRG12p, kBayerRG12})
    ->Args({3088, 2076, kMono12p, kMono12})
    ->Args({2448, 2048, kBayerRG12p, kBayerRG12})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The RB250's frame road at 2592 x 1944 on the simulated picture: conversion into the frame,
// detection and correction with the camera's sensitivity, the corrected image mirrored into
// the frame (its GR formats are mirrored). Arguments: delivered format, target format.
void BM_RB250HotPixelRoad(benchmark::State& state) {
  constexpr std::uint64_t w = 2592, h = 1944;
  const auto from = static_cast<std::int32_t>(state.range(0)), to = static_cast<std::int32_t>(state.range(1));
  const std::uint64_t sample = to == kBayerGR8 ? 1 : 2;
  auto delivered = SimulatedPicture(from == kBayerGR8 ? w * h : w * h * 3 / 2);
  const pxcore::Image image(from, delivered.data(), delivered.size(), w, h);
  std::vector<std::uint8_t> frame(w * h * sample);
  pxcore::AdaptiveHotpixelCorrector corrector;
  corrector.SetSensitivity(1);
  const std::uint64_t hits =
      corrector.Detect(kvi::cdk::ConvertIntoFrame(image, to, frame.data(), frame.size())).size();
  for (auto _ : state) {
    const pxcore::Image output = kvi::cdk::ConvertIntoFrame(image, to, frame.data(), frame.size());
    const pxcore::Image corrected = kvi::cdk::CorrectDetectedHotPixels(corrector, output);
    const bool repaired = corrected.Handle() != 0 && corrected.PixelFormat() != 0;
    kvi::cdk::PlaceIntoFrame(repaired ? corrected : output, true, sample, frame.data(), frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  Report(state, frame.size());
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_RB250HotPixelRoad)
    ->ArgNames({"from", "to"})
    ->Args({kBayerGR8, kBayerGR8})
    ->Args({kBayerGR12p, kBayerGR12})
    ->Unit(benchmark::kMillisecond);

}  // namespace
