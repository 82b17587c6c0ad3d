// The exported functions: each copies its arguments into the closure of its
// body and runs it through its wrapper instance with its flag.

#include "bodies.h"
#include "call_wrapper.h"

namespace {

template <class... T>
constexpr void Ignore(const T&...) {}

}  // namespace

#define VISION_RUN_BODY_1(name, args) return ::vision::api::name args;
#define VISION_RUN_BODY_0(name, args) \
  throw ::vision::internal::NotImplementedException(#name " is not available in this build");
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args)                                \
  extern "C" VISION_API VISION_RETURN_CODE name params {                                                         \
    Ignore args;                                                                                                  \
    return ::vision::internal::CallAndTranslateExceptions([=]() -> std::int32_t { VISION_RUN_BODY_##built(name, args) }, \
                                                          flag);                                                  \
  }
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
