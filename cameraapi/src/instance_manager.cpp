#include "instance_manager.h"

#include "acquisition/data_stream.h"
#include "library_state.h"

namespace vision::internal {

InstanceManager& InstanceManager::Get() {
  static InstanceManager manager;
  return manager;
}

// The library state is reached first, so it is created before the manager and
// destroyed after it at unload; the manager hooks its clear in and takes it
// out again in its teardown, so the state's last close step never reaches a
// destroyed manager.
InstanceManager::InstanceManager() { GetLibraryState().AttachRegistries([this] { Clear(); }); }

InstanceManager::~InstanceManager() { GetLibraryState().DetachRegistries(); }

void LibraryKinds::EndWithLibrary(DataStream& stream) { stream.CloseWithLibrary(); }

}  // namespace vision::internal
