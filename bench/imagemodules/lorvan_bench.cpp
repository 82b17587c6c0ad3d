// Noise reduction of a 4096 x 3072 16-bit colour image through the module's
// ordinary command, on one thread and on all, beside a plain copy of the image.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "platform/module.h"
#include "qelmodules/qellorvan.h"

using namespace qel;

namespace {

constexpr std::uint32_t kWidth = 4096, kHeight = 3072;

void setValues(IQelImage* image, QelParam id, std::uint32_t index, std::vector<std::int32_t> v) {
  void* raw = nullptr;
  image->QueryInterface(IID_IQelImageParam, &raw);
  auto* p = static_cast<IQelImageParam*>(raw);
  p->SetValues(id, index, v.data(), static_cast<std::uint32_t>(v.size()));
  p->Release();
}

// Three stages with the noise model, smoothing and coring all in use.
IQelImage* makeImage() {
  IQelImage* image = nullptr;
  QelPixbase_CreateImage(&image, kKindBgr, kWidth, kHeight, 16, 3, 12);
  std::mt19937 gen(1);
  auto* s = static_cast<std::uint16_t*>(image->GetData());
  for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight * 3; ++i)
    s[i] = static_cast<std::uint16_t>(2000 + ((i / 3) % kWidth) / 2 + gen() % 64);
  setValues(image, QelParam::NrStageNum, 0, {3});
  setValues(image, QelParam::NrAdpcMode, 0, {1});
  setValues(image, QelParam::NrKerSize, 0, {5, 3, 3});
  for (std::uint32_t st = 0; st < 3; ++st) {
    const std::vector<std::int32_t> k = st == 0 ? std::vector<std::int32_t>{36, 24, 16, 6, 4, 1}
                                                : std::vector<std::int32_t>{4, 2, 1, 0, 0, 0};
    setValues(image, QelParam::NrCffy, st, k);
    setValues(image, QelParam::NrCffc, st, k);
    for (auto id : {QelParam::NrMdlY, QelParam::NrMdlCb, QelParam::NrMdlCr})
      setValues(image, id, st, {20, 30, 40, 50, 60, 70, 80, 90, 100});
  }
  const std::vector<std::int32_t> three16 = {16, 16, 16};
  for (auto id : {QelParam::NrLvlGainY, QelParam::NrLvlGainCb, QelParam::NrLvlGainCr}) setValues(image, id, 0, three16);
  for (auto id : {QelParam::NrVarThY, QelParam::NrVarThCb, QelParam::NrVarThCr}) setValues(image, id, 0, {128, 128, 128});
  for (auto id : {QelParam::NrVarSlopeY, QelParam::NrVarSlopeCb, QelParam::NrVarSlopeCr}) setValues(image, id, 0, {4, 4, 4});
  for (auto id : {QelParam::NrCoefMaxY, QelParam::NrCoefMaxCb, QelParam::NrCoefMaxCr}) setValues(image, id, 0, {240, 240, 240});
  for (auto id : {QelParam::NrCoefMinY, QelParam::NrCoefMinCb, QelParam::NrCoefMinCr}) setValues(image, id, 0, {32, 32, 32});
  for (auto id : {QelParam::NrSmtThY, QelParam::NrSmtThCb, QelParam::NrSmtThCr}) setValues(image, id, 0, {128, 128, 128});
  for (auto id : {QelParam::NrSmtSlopeY, QelParam::NrSmtSlopeCb, QelParam::NrSmtSlopeCr}) setValues(image, id, 0, {4, 4, 4});
  for (auto id : {QelParam::NrCrThY, QelParam::NrCrThCb, QelParam::NrCrThCr}) setValues(image, id, 0, three16);
  for (auto id : {QelParam::NrOrGainY, QelParam::NrOrGainCb, QelParam::NrOrGainCr}) setValues(image, id, 0, {16, 16, 16});
  for (auto id : {QelParam::NrNrGainY, QelParam::NrNrGainCb, QelParam::NrNrGainCr}) setValues(image, id, 0, {48, 48, 48});
  return image;
}

void BM_NoiseReduction(benchmark::State& state) {
  std::string error;
  auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName("QelLorvan64"), &error);
  if (!module) return state.SkipWithError(error.c_str());
  auto factory = reinterpret_cast<CreateNoiseReductionServiceInstanceFn>(
      module->symbol("CreateNoiseReductionServiceInstance"));
  QELLORVAN::INoiseReductionService* service = nullptr;
  factory(&service, nullptr, nullptr);
  IQelImage* image = makeImage();
  // The module keeps its own loop settings: limit it through the environment.
  if (state.range(0) > 0) setenv("QEL_THREADS", std::to_string(state.range(0)).c_str(), 1);
  else unsetenv("QEL_THREADS");
  for (auto _ : state) {
    void* raw = nullptr;
    service->CreateCmdInstance(QELLORVAN::IID_INoiseReductionCmd, &raw);
    auto* cmd = static_cast<QELLORVAN::INoiseReductionCmd*>(raw);
    cmd->SetParam(image);
    if (cmd->Execute() != S_OK) state.SkipWithError("Execute failed");
    IQelImage* out = nullptr;
    cmd->GetOutput(&out);
    if (out) out->Release();
    cmd->Release();
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
  image->Release();
  service->Release();
}

void BM_CopyImage(benchmark::State& state) {
  std::vector<std::uint16_t> a(std::size_t(kWidth) * kHeight * 3, 7), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 2);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Argument: threads (0: all).
BENCHMARK(BM_NoiseReduction)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond)->UseRealTime();
