// The one way wrappers come into being: std::make_shared<ClassCreator<T>>,
// which reaches T's protected constructor.
#pragma once

#include <memory>
#include <utility>

#include "vision/exceptions.h"

namespace {

template <typename T>
class ClassCreator : public T {
 public:
  template <typename... Args>
  explicit ClassCreator(Args&&... args) : T(std::forward<Args>(args)...) {}
};

template <typename T, typename... Args>
std::shared_ptr<T> Create(Args&&... args) {
  return std::make_shared<ClassCreator<T>>(std::forward<Args>(args)...);
}

// A module the camera API has just opened: when its wrapper cannot be made
// (its key query fails) the handle is closed again rather than left open.
template <typename T, typename Handle, typename... Args>
std::shared_ptr<T> CreateOwning(Handle* handle, int (*destruct)(Handle*), Args&&... args) {
  try {
    return Create<T>(handle, std::forward<Args>(args)...);
  } catch (...) {
    destruct(handle);
    throw;
  }
}

// A parent link's wrapper, or "Pointer has expired!" once it is gone.
template <typename T>
std::shared_ptr<T> LockParent(const std::weak_ptr<T>& parent) {
  auto locked = parent.lock();
  if (!locked) throw vision::core::InternalErrorException("Pointer has expired!");
  return locked;
}

}  // namespace
