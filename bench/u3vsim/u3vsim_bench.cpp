// One iteration is one 4096 x 3000 Mono8 block (12,288,000 payload bytes):
// leader, payload and trailer received by a raw host, or the same payload
// bytes copied by memcpy on the same core. Pin the unpaced pair to one core
// (taskset -c N u3vsim_bench --benchmark_filter="Unpaced|Memcpy"); the paced
// run measures the link rate and wants a core that is not starved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memcpy_frame.h"
#include "u3vsim.h"

namespace {

constexpr std::size_t kPayload = 4096u * 3000u;

class Stream {
 public:
  explicit Stream(const std::string& profile) : camera_(u3vsim_plug(profile.c_str())), payload_(kPayload), packet_(4096) {
    if (camera_ <= 0 || u3vsim_host_open(camera_) != 0) throw std::runtime_error("no camera");
    // SI Control = 1 through one WRITEMEM.
    std::uint8_t c[24] = {0x55, 0x33, 0x56, 0x43, 0x00, 0x40, 0x02, 0x08, 12, 0, 1, 0};
    const std::uint64_t address = 0x20004;
    std::memcpy(c + 12, &address, 8);
    c[20] = 1;
    std::uint8_t ack[64];
    if (u3vsim_host_transfer(camera_, 0x01, c, sizeof c, 1000) != 24 ||
        u3vsim_host_transfer(camera_, 0x81, ack, sizeof ack, 1000) < 12 || ack[4] || ack[5])
      throw std::runtime_error("SI Control refused");
  }
  ~Stream() { u3vsim_unplug(camera_, 0); }
  bool block() {
    return u3vsim_host_transfer(camera_, 0x83, packet_.data(), packet_.size(), 5000) == 52 &&
           u3vsim_host_transfer(camera_, 0x83, payload_.data(), payload_.size(), 5000) == static_cast<long>(kPayload) &&
           u3vsim_host_transfer(camera_, 0x83, packet_.data(), packet_.size(), 5000) == 36;
  }

 private:
  int camera_;
  std::vector<std::uint8_t> payload_, packet_;
};

void BM_SimulatorUnpaced(benchmark::State& state) {
  Stream stream("link=0");
  for (auto _ : state)
    if (!stream.block()) state.SkipWithError("short block");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_SimulatorUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state) { MemcpyFrame(state, kPayload); }
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link at 450 MB/s: bytes per second should read 450M within 2 %.
void BM_SimulatorLink450(benchmark::State& state) {
  Stream stream("link=450");
  for (auto _ : state)
    if (!stream.block()) state.SkipWithError("short block");
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * (kPayload + 52 + 36)) / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatorLink450)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The frame rate at 20 fps on an unlimited link: 50 ms per block.
void BM_SimulatorRate20(benchmark::State& state) {
  Stream stream("link=0;rate=20");
  for (auto _ : state)
    if (!stream.block()) state.SkipWithError("short block");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulatorRate20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
