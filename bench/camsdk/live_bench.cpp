// Live copy of a QZ610 1360 x 1024 frame (two 1360 x 512 packets of 32-bit
// pixels) into the application's buffer, beside memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "framegrabber/cameraqz610.h"

namespace {

constexpr long kW = 1360, kH = 1024, kPacketRows = 512;

class BenchQZ610 final : public CCameraQZ610 {
 public:
  BenchQZ610(std::vector<uint32_t>& dst) {
    m_kLVImageType = ID_IMGTYP_FULL;
    m_pbyLVBuffer = reinterpret_cast<unsigned char*>(dst.data());
    m_lLVDestWidth = kW;
    m_lLVDestHeight = kH;
  }
  int CopyPacket(long count, void* packet) {
    m_lLVTransCount = count;
    return CopyLVImageData(packet);
  }
};

std::vector<uint32_t> packetOf(uint32_t seed) {
  std::vector<uint32_t> v(static_cast<size_t>(kW) * kPacketRows);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(i * 2654435761u + seed);
  return v;
}

void frameBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

void BM_LiveCopy_TwoPacketFrame(benchmark::State& state) {
  auto first = packetOf(1), second = packetOf(2);
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
  BenchQZ610 camera(dst);
  for (auto _ : state) {
    if (!camera.CopyPacket(1, first.data()) || !camera.CopyPacket(2, second.data())) state.SkipWithError("refused");
    benchmark::DoNotOptimize(dst.data());
  }
  frameBytes(state);
}
BENCHMARK(BM_LiveCopy_TwoPacketFrame);

void BM_Memcpy_TwoPacketFrame(benchmark::State& state) {
  auto first = packetOf(1), second = packetOf(2);
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH);
  const size_t half = first.size() * 4;
  for (auto _ : state) {
    std::memcpy(dst.data(), first.data(), half);
    std::memcpy(dst.data() + first.size(), second.data(), half);
    benchmark::DoNotOptimize(dst.data());
  }
  frameBytes(state);
}
BENCHMARK(BM_Memcpy_TwoPacketFrame);

}  // namespace

