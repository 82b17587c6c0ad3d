// Bleach correction of 36 shots of 2048 x 1536 at 12 bits through the built
// module; milliseconds per series (SetParam copies the shots, Execute corrects
// them), beside a plain copy of the same shots.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "qelmodules/qelsollum.h"

using namespace qel;

namespace {

constexpr std::uint32_t kWidth = 2048, kHeight = 1536, kShots = 36;

IQelImageList* makeShots() {
  IQelImageList* list = nullptr;
  QelPixbase_CreateImageList(&list);
  for (std::uint32_t s = 0; s < kShots; ++s) {
    IQelImage* shot = nullptr;
    QelPixbase_CreateImage(&shot, kKindSingle, kWidth, kHeight, 16, 1, 12);
    auto* p = static_cast<std::uint16_t*>(shot->GetData());
    // Each shot a little dimmer than the one before.
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
      p[i] = static_cast<std::uint16_t>(((i * 2654435761u) >> 20) % (4000 - 50 * s));
    if (s == 0) {
      void* raw = nullptr;
      shot->QueryInterface(IID_IQelImageParam, &raw);
      static_cast<IQelImageParam*>(raw)->SetRegion(16, 16, kWidth - 32, kHeight - 32);
      static_cast<IQelImageParam*>(raw)->Release();
    }
    list->Append(shot);
    shot->Release();
  }
  return list;
}

void BM_BleachCorrection36(benchmark::State& state) {
  std::string error;
  auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName("QelSollum64"), &error);
  if (!module) return state.SkipWithError(error.c_str());
  auto factory = reinterpret_cast<CreateBleachCorrectionServiceInstanceFn>(
      module->symbol("CreateBleachCorrectionServiceInstance"));
  QELSOLLUM::IBleachCorrectionService* service = nullptr;
  factory(&service, nullptr, nullptr);
  IQelImageList* list = makeShots();
  void* raw = nullptr;
  service->CreateCmdInstance(QELSOLLUM::IID_IBleachCorrectionCmd, &raw);
  auto* cmd = static_cast<QELSOLLUM::IBleachCorrectionCmd*>(raw);
  for (auto _ : state) {
    cmd->SetParam(list, 0, 0);
    if (cmd->Execute() != S_OK) state.SkipWithError("Execute failed");
  }
  cmd->Release();
  list->Release();
  service->Release();
}

// The floor: copying the 36 shots once.
void BM_CopyOf36Shots(benchmark::State& state) {
  const std::size_t n = std::size_t(kWidth) * kHeight;
  std::vector<std::uint16_t> from(n * kShots, 1), to(n * kShots);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 2);
    benchmark::DoNotOptimize(to.data());
  }
}

}  // namespace

BENCHMARK(BM_BleachCorrection36)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyOf36Shots)->Unit(benchmark::kMillisecond)->UseRealTime();
