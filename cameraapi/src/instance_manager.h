#pragma once
// The library's one instance manager, over the library's own classes. A class
// that is only declared here has an empty registry until it is built.

#include <memory>
#include <mutex>
#include <vector>

#include "basic_instance_manager.h"

namespace vision::internal {

#define VISION_KIND(number, name, object, key, owner, flag, removal) class name;
#include "instance_kinds.inc"
#undef VISION_KIND

struct LibraryKinds {
#define VISION_KIND(number, name, object, key, owner, flag, removal) using name = ::vision::internal::name;
#include "instance_kinds.inc"
#undef VISION_KIND
  // A data stream closes with the library; every other object only loses
  // its entry.
  static void EndWithLibrary(DataStream& stream);
  template <class Other>
  static void EndWithLibrary(Other&) {}
};

class InstanceManager final : public BasicInstanceManager<LibraryKinds> {
 public:
  // Created on first use, torn down at unload; between them the last library
  // close empties it.
  static InstanceManager& Get();

 private:
  InstanceManager();
  ~InstanceManager();
  // The library's last close: the producers it closes are known while it
  // runs, so that a caller held by it can end their cameras' waits.
  void ClearWithLibrary();
  void EndCameraWaits();

  std::mutex closingMutex;
  std::vector<std::weak_ptr<ProducerLibrary>> closing;
};

}  // namespace vision::internal
