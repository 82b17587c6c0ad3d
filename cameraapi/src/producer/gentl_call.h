#pragma once
// GenTLCall::<function>: every GenTL call of the module tree goes through one
// of these. A required entry's result goes back as it is, for the caller to
// check; an optional entry the producer lacks throws the Exception that
// MakeGenTLCallException builds from the thread's not-implemented text.

#include <string>
#include <utility>

#include "exceptions.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

// "[Function: <name> | Error: <GCGetLastError's text>]", returned, not thrown.
Exception MakeGenTLCallException(GenTLProxy& proxy, const std::string& name);

namespace GenTLCall {

#define VISION_GENTL_CALL_REQUIRED(name, params)             \
  template <class... A>                                      \
  GenTL::GC_ERROR name(GenTLProxy& proxy, A&&... a) {         \
    return proxy.name(std::forward<A>(a)...);                \
  }
#define VISION_GENTL_CALL_OPTIONAL(name, group, params)                                 \
  template <class... A>                                                                 \
  GenTL::GC_ERROR name(GenTLProxy& proxy, A&&... a) {                                    \
    const GenTL::GC_ERROR result = proxy.name(std::forward<A>(a)...);                   \
    if (result == GenTLProxy::notImplementedCode) throw MakeGenTLCallException(proxy, #name); \
    return result;                                                                      \
  }
GENTL_REQUIRED_FUNCTIONS(VISION_GENTL_CALL_REQUIRED)
GENTL_OPTIONAL_FUNCTIONS(VISION_GENTL_CALL_OPTIONAL)
#undef VISION_GENTL_CALL_REQUIRED
#undef VISION_GENTL_CALL_OPTIONAL

}  // namespace GenTLCall

}  // namespace vision::internal
