#pragma once
// GenTL handles of the producer: 1, 2, 3, ... in the order of registration,
// one space for every object kind; 0 is never a handle. The manager owns
// nothing: it maps plain pointers, and a lookup hands out a shared reference
// taken under its lock, so an object found by a handle stays alive for the
// whole call even when another thread closes it meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace VRN_GenTL {
class Object;
}

namespace VRN_LibUtil {

class HandleManager {
 public:
  HandleManager() = default;
  HandleManager(const HandleManager&) = delete;
  HandleManager& operator=(const HandleManager&) = delete;
  virtual ~HandleManager() = default;

  // A new handle; 0 when the object has one already (nothing changes then).
  uint64_t Register(VRN_GenTL::Object* object);
  // 0 for an unregistered or null object.
  uint64_t HandleFromObject(const VRN_GenTL::Object* object);
  // Null for 0, an unknown handle, or an object on its way out.
  std::shared_ptr<VRN_GenTL::Object> ObjectFromHandle(uint64_t handle);
  void UnregisterObject(const VRN_GenTL::Object* object);

 private:
  std::unordered_map<const VRN_GenTL::Object*, uint64_t> byObject_;
  std::unordered_map<uint64_t, VRN_GenTL::Object*> byHandle_;
  uint64_t nextHandle_ = 1;
  std::mutex lock_;
};

}  // namespace VRN_LibUtil
