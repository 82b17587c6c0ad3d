// Halation rejection of a 4000 x 3000 colour image through the module's
// custom command, on the 8-bit and the 14-bit path, on one thread and on all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/module.h"
#include "qelmodules/qelqintar.h"

using namespace qel;

namespace {

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

// Arguments: bits per sample (8 or 14), threads (0: all).
void BM_HalationRejection(benchmark::State& state) {
  const auto bits = static_cast<std::uint32_t>(state.range(0));
  if (state.range(1) > 0) setenv("QEL_THREADS", std::to_string(state.range(1)).c_str(), 1);
  else unsetenv("QEL_THREADS");
  std::string error;
  auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName("QelQintar64"), &error);
  if (!module) return state.SkipWithError(error.c_str());
  auto factory = reinterpret_cast<CreateHalationRejectionServiceInstanceFn>(
      module->symbol("CreateHalationRejectionServiceInstance"));
  QELQINTAR::IHalationRejectionService* service = nullptr;
  factory(&service, nullptr, nullptr);
  const std::uint32_t sample = bits == 8 ? 8 : 16;
  IQelImage *in = nullptr, *out = nullptr;
  QelPixbase_CreateImage(&in, kKindBgr, kWidth, kHeight, sample, 3, bits);
  QelPixbase_CreateImage(&out, kKindBgr, kWidth, kHeight, sample, 3, bits);
  std::mt19937 gen(2);
  const std::size_t n = std::size_t(kWidth) * kHeight * 3;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = ((i / 3) % kWidth) * ((1u << bits) - 1) / kWidth + gen() % 8;
    if (bits == 8) static_cast<std::uint8_t*>(in->GetData())[i] = static_cast<std::uint8_t>(std::min(v, 255u));
    else static_cast<std::uint16_t*>(in->GetData())[i] = static_cast<std::uint16_t>(std::min(v, 16383u));
  }
  void* raw = nullptr;
  service->CreateCmdInstance(QELQINTAR::IID_ICustomHalationRejectionCmd, &raw);
  auto* cmd = static_cast<QELQINTAR::ICustomHalationRejectionCmd*>(raw);
  for (auto _ : state) {
    cmd->SetParam(in, out, nullptr, nullptr, nullptr, nullptr);
    if (cmd->Execute() != S_OK) state.SkipWithError("Execute failed");
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  cmd->Release();
  in->Release();
  out->Release();
  service->Release();
}

}  // namespace

BENCHMARK(BM_HalationRejection)
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({14, 1})
    ->Args({14, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
