#pragma once
// The frame every exported function runs in: guarded call, per-thread last error and
// the shared failure helpers.
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "core/status.h"

namespace pxcore::internal {

struct LastError {
  int32_t code = 0;
  std::string text;
};

LastError& ThreadLastError();
int32_t StoreLastError(int32_t code, const std::string& text);
// For the exception handlers: never throws, keeps the code when the text cannot be stored.
int32_t StoreLastError(int32_t code, const char* text) noexcept;
int32_t LastErrorCode();

// 7 with "<subject> does not support packed pixel formats!" for a packed format, else 0.
int32_t RefusePackedFormat(int32_t pixelFormat, const std::string& subject);

// Common failure texts.
inline int32_t InvalidHandle(const char* name) {
  return StoreLastError(2, std::string(name) + " is invalid!");
}
inline int32_t NullPointer(const char* name) {
  return StoreLastError(5, std::string(name) + " is not a valid pointer!");
}

// Runs body() and turns every exception into a return code and the last error.
// Nothing thrown inside ever leaves.
template <class Body>
int32_t GuardedCall(Body&& body) noexcept {
  try {
    try {
      return body();
    } catch (const zorpu::Exception&) {
      throw;
    } catch (const ModuleException& e) {
      const auto status = static_cast<int32_t>(e.Status());
      if (status < 0) throw;
      StoreLastError(status, e.what());
      return LastErrorCode();
    } catch (const std::exception& e) {
      StoreLastError(1, e.what());
      return LastErrorCode();
    }
  } catch (const zorpu::Exception& e) {
    StoreLastError(1, e.what());
    return LastErrorCode();
  } catch (const ModuleException& e) {
    StoreLastError(1, e.what());
    return LastErrorCode();
  } catch (...) {
    StoreLastError(1, "Unknown exception!");
    return 1;
  }
}

}  // namespace pxcore::internal
