#pragma once
// The guards of the module classes' operations.

#include <exception>
#include <memory>

#include "exceptions.h"

namespace vision::internal {

// The library's own exceptions pass unchanged; any other standard exception
// becomes InternalErrorException with its text.
template <class Body>
decltype(auto) GuardModuleCall(Body&& body) {
  try {
    return body();
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw InternalErrorException(e.what());
  }
}

// A parent held weakly, locked for the length of an operation.
template <class T>
std::shared_ptr<T> LockOrThrow(const std::weak_ptr<T>& parent) {
  auto locked = parent.lock();
  if (!locked) throw InternalErrorException("Pointer has expired!");
  return locked;
}

}  // namespace vision::internal
