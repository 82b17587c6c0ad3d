#include "instance_manager.h"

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

InstanceManager::~InstanceManager() { GetLibraryState().DetachRegistries(); }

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
