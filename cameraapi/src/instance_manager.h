#pragma once
// The library's one instance manager, over the library's own classes. A class
// that is only declared here has an empty registry until it is built.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

  // Held by a Destruct for its whole run, the object it lets go included:
  // the teardown at exit waits for those on other threads, so that none
  // calls or unloads a producer's module while the exit handlers run.
  class Withdrawal {
   public:
    Withdrawal();
    ~Withdrawal();
    Withdrawal(const Withdrawal&) = delete;
    Withdrawal& operator=(const Withdrawal&) = delete;
  };

 private:
  InstanceManager();
  ~InstanceManager();
  // The library's last close: the producers it closes are known while it
  // runs, so that a caller held by it can end their cameras' waits.
  void ClearWithLibrary();
  void EndCameraWaits();

  // Once the registries are emptied: a Destruct on this thread (from a
  // callback of a close it ran) has ended already.
  void AwaitWithdrawalsElsewhere();

  std::mutex closingMutex;
  std::vector<std::weak_ptr<ProducerLibrary>> closing;
  std::mutex withdrawalMutex;
  std::condition_variable withdrawalEnded;
  std::vector<std::thread::id> withdrawing;
};

}  // namespace vision::internal
