// Image combination of 2048 x 1536 shots through the built module: the 3x3
// combination of nine and the three-CCD conversion of four, on one thread and
// on all; milliseconds per series.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/module.h"
#include "qelmodules/qelbrevik.h"

using namespace qel;

namespace {

constexpr std::uint32_t kWidth = 2048, kHeight = 1536;

template <class Cmd>
void runSeries(benchmark::State& state, const Guid& iid, std::uint32_t shots) {
  if (state.range(0) > 0) setenv("QEL_THREADS", std::to_string(state.range(0)).c_str(), 1);
  else unsetenv("QEL_THREADS");
  std::string error;
  auto module = platform::Module::load(platform::programFolder() / platform::moduleFileName("QelBrevik64"), &error);
  if (!module) return state.SkipWithError(error.c_str());
  auto factory =
      reinterpret_cast<CreateImgCombineServiceInstanceFn>(module->symbol("CreateImgCombineServiceInstance"));
  QELBREVIK::IImgCombineService* service = nullptr;
  factory(&service, nullptr, nullptr);
  IQelImageList* list = nullptr;
  QelPixbase_CreateImageList(&list);
  for (std::uint32_t s = 0; s < shots; ++s) {
    IQelImage* shot = nullptr;
    QelPixbase_CreateImage(&shot, kKindSingle, kWidth, kHeight, 16, 1, 12);
    auto* p = static_cast<std::uint16_t*>(shot->GetData());
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) p[i] = static_cast<std::uint16_t>((i * 7 + s) & 4095);
    list->Append(shot);
    shot->Release();
  }
  void* raw = nullptr;
  service->CreateCmdInstance(iid, &raw);
  auto* cmd = static_cast<Cmd*>(raw);
  cmd->SetParam(list);
  for (auto _ : state)
    if (cmd->Execute() != S_OK) state.SkipWithError("Execute failed");
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * shots / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  cmd->Release();  // empties the list it holds
  list->Release();
  service->Release();
}

// Argument: threads (0: all).
void BM_Combine3x3(benchmark::State& state) {
  runSeries<QELBREVIK::I3x3ImageCombineCmd>(state, QELBREVIK::IID_I3x3ImageCombineCmd, 9);
}
void BM_Shift3CCD4(benchmark::State& state) {
  runSeries<QELBREVIK::IShift3CCDImageConvertCmd>(state, QELBREVIK::IID_IShift3CCDImageConvertCmd, 4);
}

}  // namespace

BENCHMARK(BM_Combine3x3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Shift3CCD4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
