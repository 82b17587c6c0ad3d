// Bodies of the EnvironmentInspector and ProducerLibrary exports.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "instance_manager.h"
#include "producer/environment_inspector.h"
#include "moduletree/export_helpers.h"
#include "producer/producer_library.h"

namespace vision::api {

using namespace vision::internal;

VISION_RETURN_CODE VISION_EnvironmentInspector_UpdateCTIPaths() {
  EnvironmentInspector::UpdateCTIPaths();
  return 0;
}

VISION_RETURN_CODE VISION_EnvironmentInspector_GetNumCTIPaths(size_t* numCtiPaths) {
  if (numCtiPaths == nullptr) return StoreNullPointer("numCtiPaths");
  EnvironmentInspector::GetState();
  *numCtiPaths = EnvironmentInspector::GetCTIPaths().size();
  return 0;
}

VISION_RETURN_CODE VISION_EnvironmentInspector_GetCTIPath(size_t index, char* ctiPath, size_t* ctiPathSize) {
  if (index >= EnvironmentInspector::GetCTIPaths().size()) return StoreLastError(12, "index is out of range!");
  // Another thread's update may have shortened the list meanwhile.
  auto paths = EnvironmentInspector::GetCTIPaths();
  const std::string path = BoundsAt(paths, index);
  return CopyOutString(path, ctiPath, ctiPathSize, "ctiPath");
}

VISION_RETURN_CODE VISION_ProducerLibrary_Construct(const char* ctiPath, size_t ctiPathSize,
                                                    VISION_PRODUCER_LIBRARY** producerLibraryHandle) {
  if (ctiPath == nullptr) return StoreNullPointer("ctiPath");
  if (producerLibraryHandle == nullptr) return StoreNullPointer("producerLibraryHandle");
  std::string path;
  if (const auto failed = StringIn(ctiPath, ctiPathSize, "ctiPath", path)) return failed;
  auto library = std::make_shared<ProducerLibrary>(path);
  *producerLibraryHandle = InstanceManager::Get().Register<ProducerLibrary>(library);
  return 0;
}

// Everything under it first, the producer last.
VISION_RETURN_CODE VISION_ProducerLibrary_Destruct(VISION_PRODUCER_LIBRARY* producerLibraryHandle) {
  return WithdrawAndClose<ProducerLibrary>(producerLibraryHandle, "producerLibraryHandle");
}

VISION_RETURN_CODE VISION_ProducerLibrary_GetKey(VISION_PRODUCER_LIBRARY* producerLibraryHandle, char* key,
                                                 size_t* keySize) {
  const auto library = InstanceManager::Get().Find<ProducerLibrary>(producerLibraryHandle);
  if (!library) return InvalidOrClosedWithLibrary("producerLibraryHandle");
  return CopyOutString(library->GetKey(), key, keySize, "key");
}

}  // namespace vision::api
