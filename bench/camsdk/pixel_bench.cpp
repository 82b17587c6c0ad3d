// The SDK's hot pixel routines beside memcpy of the same bytes (and the YUV
// conversion beside libswscale).

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <functional>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "usbcore/orientedcopy.h"
#include "usbcore/rawtone.h"

namespace {

constexpr int kW = 4096, kH = 3000;

std::vector<uint8_t> filled(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  return v;
}

void bytes(benchmark::State& state, size_t n) { state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n)); }

void BM_Memcpy_Bgr32Frame(benchmark::State& state) {
  const auto src = filled(size_t{kW} * kH * 4);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, src.size());
}
BENCHMARK(BM_Memcpy_Bgr32Frame);

// Code 0 copies, 10 mirrors.
void BM_Stretch32_SameSize(benchmark::State& state) {
  const auto src = filled(size_t{kW} * kH * 4);
  std::vector<uint8_t> dst(src.size());
  const auto code = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    pixroutines::MMX32to32StretchBlt(dst.data(), kW, kH, src.data(), kW, kH, code);
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, src.size());
}
BENCHMARK(BM_Stretch32_SameSize)->Arg(0)->Arg(10);

void BM_CombineBlockBGR32ToBGR24(benchmark::State& state) {
  const auto src = filled(size_t{kW} * kH * 4);
  std::vector<uint8_t> dst(size_t{kW} * 3 * kH);
  for (auto _ : state) {
    pixroutines::CombineBlockBGR32ToBGR24(dst.data(), kW, 0, 0, src.data(), kW, 0, 0, kW, kH, 1, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, src.size());
}
BENCHMARK(BM_CombineBlockBGR32ToBGR24);

// The USB-core camera's oriented copies of a live frame (three-byte pixels)
// into the four-byte live buffer or the three-byte still buffer, in each
// orientation, beside memcpy of the same source frame: each is to reach at
// least half of memcpy's frames per second.
void memcpyFrame(benchmark::State& state, size_t n) {
  const auto src = filled(n);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bytes(state, src.size());
}
void BM_Memcpy_Rgb8Frame(benchmark::State& state) { memcpyFrame(state, size_t{kW} * kH * 3); }
BENCHMARK(BM_Memcpy_Rgb8Frame)->Unit(benchmark::kMillisecond);

// Arguments: orientation (0 as is, 1 upside down, 2 mirrored, 3 both), destination pixel size, swap.
void BM_CopyRgb8Oriented(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto dp = static_cast<uint32_t>(state.range(1));
  const auto swap = static_cast<int>(state.range(2));
  const auto src = filled(size_t{kW} * kH * 3);
  std::vector<uint8_t> dst(size_t{kW} * kH * dp);
  for (auto _ : state) {
    usbcore::CopyRgb8Oriented(dst.data(), kW, dp, src.data(), kW, 3, 0, 0, kW, kH, orientation, 0, swap);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bytes(state, src.size());
}
BENCHMARK(BM_CopyRgb8Oriented)
    ->ArgNames({"orientation", "pixel", "swap"})
    ->ArgsProduct({{0, 1, 2, 3}, {4, 3}, {0}})
    ->Args({0, 4, 1})
    ->Args({3, 3, 1})
    ->Unit(benchmark::kMillisecond);

// The 16-bit copies of merged HDR frames (three samples or one per pixel), in each
// orientation, beside memcpy of the same source frame and of the 8-bit outputs: each is to
// reach at least half of memcpy's frames per second.
std::vector<uint16_t> filled16(size_t n) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
  return v;
}

// Argument: bytes per pixel of the frame copied.
void BM_Memcpy_Frame(benchmark::State& state) { memcpyFrame(state, size_t{kW} * kH * static_cast<size_t>(state.range(0))); }
BENCHMARK(BM_Memcpy_Frame)->ArgName("pixel")->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

// The timed loop of one copy into dst, counted as n source bytes a frame.
template <class T, class Copy>
void timeCopy(benchmark::State& state, std::vector<T>& dst, size_t n, Copy copy) {
  for (auto _ : state) {
    copy();
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  bytes(state, n);
}

// Arguments: orientation, shift, swap.
void BM_CopyRgb16Oriented(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto shift = static_cast<int>(state.range(1)), swap = static_cast<int>(state.range(2));
  const auto src = filled16(size_t{kW} * kH * 3);
  std::vector<uint16_t> dst(src.size());
  timeCopy(state, dst, src.size() * 2, [&] {
    usbcore::CopyRgb16Oriented(dst.data(), kW, 3, src.data(), kW, 3, 0, 0, kW, kH, orientation, shift, swap);
  });
}
BENCHMARK(BM_CopyRgb16Oriented)
    ->ArgNames({"orientation", "shift", "swap"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 4}, {0}})
    ->Args({3, 0, 1})
    ->Unit(benchmark::kMillisecond);

// Arguments: orientation, destination pixel size.
void BM_CopyRgb16To8Oriented(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto dp = static_cast<uint32_t>(state.range(1));
  const auto src = filled16(size_t{kW} * kH * 3);
  std::vector<uint8_t> dst(size_t{kW} * kH * dp);
  timeCopy(state, dst, src.size() * 2, [&] {
    usbcore::CopyRgb16To8Oriented(dst.data(), kW, dp, src.data(), kW, 3, 0, 0, kW, kH, orientation, 0);
  });
}
BENCHMARK(BM_CopyRgb16To8Oriented)
    ->ArgNames({"orientation", "pixel"})
    ->ArgsProduct({{0, 1, 2, 3}, {4, 3}})
    ->Unit(benchmark::kMillisecond);

// Arguments: orientation, shift.
void BM_CopyMono16Oriented(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto shift = static_cast<int>(state.range(1));
  const auto src = filled16(size_t{kW} * kH);
  std::vector<uint16_t> dst(src.size());
  timeCopy(state, dst, src.size() * 2,
           [&] { usbcore::CopyMono16Oriented(dst.data(), kW, src.data(), kW, 0, 0, kW, kH, orientation, shift); });
}
BENCHMARK(BM_CopyMono16Oriented)
    ->ArgNames({"orientation", "shift"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 4}})
    ->Unit(benchmark::kMillisecond);

// The oriented copies of a 2048 x 1500 frame (the QZ660's binned live size) mirrored (2)
// and turned (3), each round beside memcpy of the bytes it writes into the same memory
// (side_by_side.h): x_memcpy_med is the copy's median time over memcpy's.
constexpr uint32_t kOw = 2048, kOh = 1500;

// The copy at each row-kernel level the processor has, in the same rounds: the levels'
// medians and their ratios to memcpy's show which the dispatch should take (the 16-bit
// copies have no kernel of their own at "avx2": they run the 128-bit one there).
std::vector<pxbench::NamedPath> copyLevels(std::function<void()> copy) {
  std::vector<pxbench::NamedPath> paths;
  for (const char* level : {"plain", "ssse3", "avx2", "avx512"}) {
    if ((std::strcmp(level, "avx2") == 0 && !__builtin_cpu_supports("avx2")) ||
        (std::strcmp(level, "avx512") == 0 && !__builtin_cpu_supports("avx512vbmi")))
      continue;
    paths.push_back({level, [copy, level] {
                       usbcore::CapCopyLevel(level);
                       copy();
                       usbcore::CapCopyLevel(nullptr);
                     }});
  }
  return paths;
}

// Arguments: orientation, and for the 8-bit outputs the destination pixel size.
void BM_Oriented2048_Rgb16(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto src = filled16(size_t{kOw} * kOh * 3);
  std::vector<uint16_t> dst(src.size());
  const auto copy = [&] {
    usbcore::CopyRgb16Oriented(dst.data(), kOw, 3, src.data(), kOw, 3, 0, 0, kOw, kOh, orientation, 0, 0);
    benchmark::ClobberMemory();
  };
  pxbench::SideBySide(dst.size() * 2, reinterpret_cast<uint8_t*>(dst.data())).Run(state, copy, nullptr, copyLevels(copy));
}
BENCHMARK(BM_Oriented2048_Rgb16)->ArgName("orientation")->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Oriented2048_Rgb16To8(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto dp = static_cast<uint32_t>(state.range(1));
  const auto src = filled16(size_t{kOw} * kOh * 3);
  std::vector<uint8_t> dst(size_t{kOw} * kOh * dp);
  const auto copy = [&] {
    usbcore::CopyRgb16To8Oriented(dst.data(), kOw, dp, src.data(), kOw, 3, 0, 0, kOw, kOh, orientation, 0);
    benchmark::ClobberMemory();
  };
  pxbench::SideBySide(dst.size(), dst.data()).Run(state, copy, nullptr, copyLevels(copy));
}
BENCHMARK(BM_Oriented2048_Rgb16To8)
    ->ArgNames({"orientation", "pixel"})
    ->ArgsProduct({{0, 2, 3}, {3, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Oriented2048_Mono16(benchmark::State& state) {
  const auto orientation = static_cast<int>(state.range(0));
  const auto src = filled16(size_t{kOw} * kOh);
  std::vector<uint16_t> dst(src.size());
  const auto copy = [&] {
    usbcore::CopyMono16Oriented(dst.data(), kOw, src.data(), kOw, 0, 0, kOw, kOh, orientation, 0);
    benchmark::ClobberMemory();
  };
  pxbench::SideBySide(dst.size() * 2, reinterpret_cast<uint8_t*>(dst.data())).Run(state, copy, nullptr, copyLevels(copy));
}
BENCHMARK(BM_Oriented2048_Mono16)->ArgName("orientation")->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Unpack12(benchmark::State& state) {
  constexpr uint32_t w = 4240, h = 3018;
  usbcore::RawPlaneDesc probe{w, h, 12, 0, nullptr};
  const uint32_t pitch = usbcore::GetPackedRawStride(&probe);
  auto packed = filled(size_t{pitch} * h);
  std::vector<uint16_t> out(size_t{w} * h);
  const usbcore::RawPlaneDesc src{w, h, 12, 0, packed.data()};
  const usbcore::RawPlaneDesc dst{w, h, 14, w * 2, out.data()};
  for (auto _ : state) {
    usbcore::UnpackRawBlocks(&dst, &src);
    benchmark::DoNotOptimize(out.data());
  }
  bytes(state, out.size() * 2);
}
BENCHMARK(BM_Unpack12);

void BM_Memcpy_Unpacked12Frame(benchmark::State& state) {
  const auto src = filled(size_t{4240} * 3018 * 2);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, src.size());
}
BENCHMARK(BM_Memcpy_Unpacked12Frame);

constexpr int kYw = 1920, kYh = 1080;

void BM_ConvertYuv422ToBgrx(benchmark::State& state) {
  const auto src = filled(size_t{kYw} * kYh * 2);
  std::vector<uint8_t> dst(size_t{kYw} * kYh * 4);
  for (auto _ : state) {
    usbcore::ConvertYuv422ToBgrx(dst.data(), kYw, 4, src.data(), kYw, kYw, kYh);
    benchmark::DoNotOptimize(dst.data());
  }
  bytes(state, dst.size());
}
BENCHMARK(BM_ConvertYuv422ToBgrx);

void BM_Swscale_Yuyv422ToBgr0(benchmark::State& state) {
  const auto src = filled(size_t{kYw} * kYh * 2);
  std::vector<uint8_t> dst(size_t{kYw} * kYh * 4);
  SwsContext* ctx = sws_getContext(kYw, kYh, AV_PIX_FMT_YUYV422, kYw, kYh, AV_PIX_FMT_BGR0, SWS_POINT, nullptr,
                                   nullptr, nullptr);
  const uint8_t* in[1] = {src.data()};
  const int inStride[1] = {kYw * 2};
  uint8_t* out[1] = {dst.data()};
  const int outStride[1] = {kYw * 4};
  for (auto _ : state) {
    sws_scale(ctx, in, inStride, 0, kYh, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  sws_freeContext(ctx);
  bytes(state, dst.size());
}
BENCHMARK(BM_Swscale_Yuyv422ToBgr0);

}  // namespace
