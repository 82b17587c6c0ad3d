#pragma once
// The common entry of every GenTL function of the mock: the lock, the call
// log, injected failures and the initialisation check.

#include <sstream>
#include <string>

#include "mock.h"

namespace mock {

template <class... A>
std::string Args(const A&... a) {
  std::ostringstream o;
  bool first = true;
  [[maybe_unused]] auto put = [&](const auto& x) {
    if (!first) o << ' ';
    o << x;
    first = false;
  };
  (put(a), ...);
  return o.str();
}

inline std::string Id(const char* s) { return s ? std::string(s) : std::string("(null)"); }

}  // namespace mock


#define MOCK_ENTER(name, ...)                             \
  const ::mock::LiveCall live_;                           \
  if (!live_.Admitted()) return GC_ERR_NOT_INITIALIZED;   \
  std::unique_lock<std::mutex> lock(S().mu);              \
  if (!live_.StillAdmitted()) return GC_ERR_NOT_INITIALIZED; \
  {                                                       \
    GC_ERROR injected_ = GC_ERR_SUCCESS;                  \
    if (Enter(name, ::mock::Args(__VA_ARGS__), injected_)) return injected_; \
  }

#define MOCK_REQUIRE_INIT(name)                                                                    \
  if (!S().initialised) {                                                                          \
    if (S().libraryClosed) S().misuse.push_back(std::string(name) + " after GCCloseLib");           \
    return Fail(GC_ERR_NOT_INITIALIZED, std::string(name) + ": the library is not initialised");   \
  }

