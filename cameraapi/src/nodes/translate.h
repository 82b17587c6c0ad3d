#pragma once
// The two layers around GenApi work: the inner one keeps the library's own
// exceptions and turns any other std::exception into InternalErrorException;
// the outer one turns GenICam's exceptions (not std::exceptions) into the
// library's.

#include <exception>
#include <utility>

#include "Base/GCBase.h"
#include "exceptions.h"

namespace vision::internal {

template <class Body>
decltype(auto) InnerLayer(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw InternalErrorException(e.what());
  }
}

template <class Body>
decltype(auto) OuterLayer(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const GenICam::AccessException& e) {
    throw BadAccessException(e.what());
  } catch (const GenICam::BadAllocException& e) {
    throw BadAllocException(e.what());
  } catch (const GenICam::InvalidArgumentException& e) {
    throw InvalidArgumentException(e.what());
  } catch (const GenICam::OutOfRangeException& e) {
    throw OutOfRangeException(e.what());
  } catch (const GenICam::TimeoutException& e) {
    throw TimeoutException(e.what());
  } catch (const GenICam::GenericException& e) {
    throw InternalErrorException(e.what());
  }
}

template <class Body>
decltype(auto) BothLayers(Body&& body) {
  return OuterLayer([&]() -> decltype(auto) { return InnerLayer(std::forward<Body>(body)); });
}

}  // namespace vision::internal
