#include "instance_manager.h"

#include <algorithm>

#include "acquisition/data_stream.h"
#include "library_state.h"
#include "producer/producer_library.h"

namespace vision::internal {

InstanceManager& InstanceManager::Get() {
  static InstanceManager manager;
  return manager;
}

// The library state is reached first, so it is created before the manager and
// destroyed after it at unload; the manager hooks its clear in and takes it
// out again in its teardown, so the state's last close step never reaches a
// destroyed manager.
InstanceManager::InstanceManager() {
  GetLibraryState().AttachRegistries([this] { ClearWithLibrary(); }, [this] { EndCameraWaits(); });
}

InstanceManager::~InstanceManager() {
  GetLibraryState().DetachRegistries();
  try {
    Clear();
  } catch (...) {
    // Left to the registries' own teardown.
  }
  AwaitWithdrawalsElsewhere();
}

InstanceManager::Withdrawal::Withdrawal() {
  auto& manager = Get();
  std::lock_guard<std::mutex> lock(manager.withdrawalMutex);
  manager.withdrawing.push_back(std::this_thread::get_id());
}

InstanceManager::Withdrawal::~Withdrawal() {
  auto& manager = Get();
  {
    std::lock_guard<std::mutex> lock(manager.withdrawalMutex);
    const auto self = std::find(manager.withdrawing.begin(), manager.withdrawing.end(), std::this_thread::get_id());
    if (self != manager.withdrawing.end()) manager.withdrawing.erase(self);
  }
  manager.withdrawalEnded.notify_all();
}

// The registries' closes ended what the cameras kept waiting (each as a
// second close does), so what is left of a Destruct elsewhere is its own
// steps and the end of its object.
void InstanceManager::AwaitWithdrawalsElsewhere() {
  std::unique_lock<std::mutex> lock(withdrawalMutex);
  withdrawalEnded.wait(lock, [this] {
    return std::all_of(withdrawing.begin(), withdrawing.end(),
                       [](std::thread::id id) { return id == std::this_thread::get_id(); });
  });
}

void LibraryKinds::EndWithLibrary(DataStream& stream) { stream.CloseWithLibrary(); }

void InstanceManager::ClearWithLibrary() {
  {
    const auto producers = Entries<ProducerLibrary>();
    std::lock_guard<std::mutex> lock(closingMutex);
    closing.assign(producers.begin(), producers.end());
  }
  Clear();
  std::lock_guard<std::mutex> lock(closingMutex);
  closing.clear();
}

// Each producer's close ends every call its cameras keep waiting.
void InstanceManager::EndCameraWaits() {
  std::vector<std::shared_ptr<ProducerLibrary>> producers;
  {
    std::lock_guard<std::mutex> lock(closingMutex);
    for (const auto& producer : closing)
      if (auto alive = producer.lock()) producers.push_back(std::move(alive));
  }
  for (const auto& producer : producers) producer->EndCameraWaits();
}

}  // namespace vision::internal
