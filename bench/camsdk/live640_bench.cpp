// Live copy of a QZ640 1600 x 1200 frame of 32-bit pixels (behind its
// 4096-byte header) into the application's buffer, beside memcpy of the same
// bytes. The header parse is left out: it reads a few fields, not the pixels.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "framegrabber/cameraqz640.h"

namespace {

constexpr long kW = 1600, kH = 1200;
constexpr size_t kHeader = 4096, kTrailer = 8192;

class BenchQZ640 final : public CCameraQZ640 {
 public:
  explicit BenchQZ640(std::vector<uint32_t>& dst) {
    m_pImageInfo.reset();
    m_kLVImageType = ID_IMGTYP_NORMAL;
    m_pbyLVBuffer = reinterpret_cast<unsigned char*>(dst.data());
    m_lLVDestWidth = kW;
    m_lLVDestHeight = kH;
  }
  int Copy(void* frame) { return CopyLVImageData(frame); }
};

std::vector<uint8_t> frameOf(uint32_t seed) {
  std::vector<uint8_t> f(kHeader + static_cast<size_t>(kW) * kH * 4 + kTrailer);
  auto* pixels = reinterpret_cast<uint32_t*>(f.data() + kHeader);
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u + seed);
  return f;
}

void frameBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

void BM_LiveCopy640_Frame(benchmark::State& state) {
  auto frame = frameOf(1);
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
  BenchQZ640 camera(dst);
  for (auto _ : state) {
    if (!camera.Copy(frame.data())) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.data());
  }
  frameBytes(state);
}
BENCHMARK(BM_LiveCopy640_Frame);

void BM_Memcpy640_Frame(benchmark::State& state) {
  auto frame = frameOf(1);
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    std::memcpy(dst.data(), frame.data() + kHeader, dst.size() * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  frameBytes(state);
}
BENCHMARK(BM_Memcpy640_Frame);

}  // namespace
