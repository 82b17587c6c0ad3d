// Live frames per second of the PCI QZ650 at 1920 x 1200 through the SDK's
// callback over the Korvel64 stand-in (which draws each frame and paces none
// faster than its 5 ms interrupt), and the Bayer development of a 14-bit frame
// beside memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../imagelib/side_by_side.h"
#include "entry/sdkframe.h"
#include "sdk_live.h"
#include "korvel/korvel_standin.h"
#include "processing/bayer14.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace {

constexpr long kW = 1920, kH = 1200;

void BM_QZ650LiveFramesThroughTheCallback(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "qz-live650-bench";
  std::filesystem::create_directories(folder);
  const auto ini = folder / "Sencor.ini";
  std::ofstream(ini) << "[QZ650]\nMonitorErrorTimeInterval=0\n";
  sdkframe::loadSettings(ini);
  korvel::IKorvelControl* board = KorvelStandin_Control();
  board->Reset();
  board->PresentBoard(0, korvel::BoardSetup{});

  sdklive::MeasureLiveFrames(state, "QZ650:1", static_cast<std::size_t>(kW) * kH * 4, 2);
  board->Reset();
}
BENCHMARK(BM_QZ650LiveFramesThroughTheCallback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// The development mode's conversion: a 1936 x 1226 14-bit RGGB frame into 1920 x 1200 BGRx pixels.
void BM_ConvertBayer14ToRgb8(benchmark::State& state) {
  std::vector<uint16_t> source(1936u * 1226u);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>((i * 7) & 0x3FFF);
  std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH * 4);
  for (auto _ : state) {
    pixroutines::ConvertBayer14ToRgb8(out.data(), kW, kH, 4, kW * 4, 1, source.data(), 1936, 8, 18, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertBayer14ToRgb8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live copy's region crop: a 1920 x 1200 region at an odd offset of a 1936 x 1226 BGRx frame
// into the work buffer, each round beside memcpy of its output bytes (side_by_side.h):
// x_memcpy_med is the crop's median time over memcpy's.
void BM_CombineBlockBGR32_RegionCrop(benchmark::State& state) {
  constexpr int32_t frameWidth = 1936, frameHeight = 1226;
  std::vector<uint8_t> frame(std::size_t{frameWidth} * frameHeight * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  std::vector<uint8_t> work(static_cast<std::size_t>(kW) * kH * 4);
  pxbench::SideBySide(work.size(), work.data()).Run(
      state,
      [&] {
        pixroutines::CombineBlockBGR32(work.data(), kW, 0, 0, frame.data(), frameWidth, 7, 13, kW, kH, 1, 1);
        benchmark::ClobberMemory();
      },
      nullptr);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CombineBlockBGR32_RegionCrop)->Unit(benchmark::kMillisecond)->UseManualTime();

// Both steps of the 8-bit live copy: the crop into the work buffer, then the work buffer
// into the application's buffer as is (code 0) or mirrored (10).
void BM_LiveCopy_CropAndStretch(benchmark::State& state) {
  constexpr int32_t frameWidth = 1936, frameHeight = 1226;
  const auto code = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> frame(std::size_t{frameWidth} * frameHeight * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  std::vector<uint8_t> work(static_cast<std::size_t>(kW) * kH * 4), app(work.size());
  for (auto _ : state) {
    pixroutines::CombineBlockBGR32(work.data(), kW, 0, 0, frame.data(), frameWidth, 7, 13, kW, kH, 1, 1);
    pixroutines::MMX32to32StretchBlt(app.data(), kW, kH, work.data(), kW, kH, code);
    benchmark::DoNotOptimize(app.data());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveCopy_CropAndStretch)->ArgName("code")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pixels as plain bytes: memcpy of the 32-bit output.
void BM_Memcpy650_Frame(benchmark::State& state) {
  std::vector<uint8_t> src(static_cast<std::size_t>(kW) * kH * 4, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy650_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
