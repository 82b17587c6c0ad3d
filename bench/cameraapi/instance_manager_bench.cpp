// Resolving a handle: Find<T> of the library's instance manager beside the
// plainest alternative, an unordered_map look-up of the same handles under a
// mutex, both over the same number of registered observers.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "firmware/firmware_update_progress_observer.h"
#include "instance_manager.h"

namespace {

using vision::internal::FirmwareUpdateProgressObserver;
using vision::internal::InstanceManager;
using Handle = VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER*;

struct Registered {
  std::vector<Handle> handles;
  std::vector<std::shared_ptr<FirmwareUpdateProgressObserver>> objects;
};

Registered RegisterObservers(std::size_t count) {
  Registered registered;
  auto& manager = InstanceManager::Get();
  manager.Clear();
  for (std::size_t i = 0; i < count; ++i) {
    auto observer = std::make_shared<FirmwareUpdateProgressObserver>();
    registered.handles.push_back(manager.Register<FirmwareUpdateProgressObserver>(observer));
    registered.objects.push_back(std::move(observer));
  }
  return registered;
}

void BM_InstanceManagerFind(benchmark::State& state) {
  const auto registered = RegisterObservers(static_cast<std::size_t>(state.range(0)));
  auto& manager = InstanceManager::Get();
  std::size_t i = 0;
  for (auto _ : state) {
    auto found = manager.Find<FirmwareUpdateProgressObserver>(registered.handles[i]);
    benchmark::DoNotOptimize(found);
    if (++i == registered.handles.size()) i = 0;
  }
  manager.Clear();
}

void BM_MapLookupUnderMutex(benchmark::State& state) {
  const auto registered = RegisterObservers(static_cast<std::size_t>(state.range(0)));
  InstanceManager::Get().Clear();
  std::unordered_map<Handle, std::shared_ptr<FirmwareUpdateProgressObserver>> map;
  for (std::size_t k = 0; k < registered.handles.size(); ++k) map.emplace(registered.handles[k], registered.objects[k]);
  std::mutex mutex;
  std::size_t i = 0;
  for (auto _ : state) {
    std::shared_ptr<FirmwareUpdateProgressObserver> found;
    {
      std::lock_guard lock(mutex);
      const auto entry = map.find(registered.handles[i]);
      if (entry != map.end()) found = entry->second;
    }
    benchmark::DoNotOptimize(found);
    if (++i == registered.handles.size()) i = 0;
  }
}

BENCHMARK(BM_InstanceManagerFind)->Arg(16)->Arg(4096);
BENCHMARK(BM_MapLookupUnderMutex)->Arg(16)->Arg(4096);

}  // namespace
