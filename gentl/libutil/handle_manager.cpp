#include "libutil/handle_manager.h"

#include "modules/object.h"

namespace VRN_LibUtil {

uint64_t HandleManager::Register(VRN_GenTL::Object* object) {
  std::lock_guard<std::mutex> guard(lock_);
  uint64_t result = 0;
  if (!byObject_.contains(object)) {
    result = nextHandle_;
    if (nextHandle_ != 0) {
      ++nextHandle_;
      byObject_.emplace(object, result);
      byHandle_.emplace(result, object);
    }
  }
  if (nextHandle_ == 0) {  // the counter wrapped: the smallest free value
    uint64_t candidate = 1;
    while (byHandle_.contains(candidate)) ++candidate;
    nextHandle_ = candidate;
  }
  return result;
}

uint64_t HandleManager::HandleFromObject(const VRN_GenTL::Object* object) {
  if (!object) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = byObject_.find(object);
  return it == byObject_.end() ? 0 : it->second;
}

std::shared_ptr<VRN_GenTL::Object> HandleManager::ObjectFromHandle(uint64_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return nullptr;
  // Empty when the last owner let go and the destructor has not reached its
  // unregistration yet.
  return it->second->weak_from_this().lock();
}

void HandleManager::UnregisterObject(const VRN_GenTL::Object* object) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = byObject_.find(object);
  if (it == byObject_.end()) return;
  byHandle_.erase(it->second);
  byObject_.erase(it);
}

}  // namespace VRN_LibUtil
