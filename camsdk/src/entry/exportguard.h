#pragma once
// No exception leaves an exported function. Each one is a function-try-block
// closed by SENCOR_EXPORT_GUARD: an exception that would escape becomes the
// SDK's failure result (0, a null handle, or the error itself for functions
// that return one) with the SDK pair set to (kCAM_OUT_OF_MEMORY, 1000) for a
// failed allocation and (kCAM_API_INTERNAL_ERROR, 1000) for anything else,
// and an error trace line through Logkit64.

#include <type_traits>

#include "camsdk/camtypes.h"

namespace exportguard {

// Records the exception being handled for `function`; the error it stands for.
tagCAM_ERROR escaped(const char* function) noexcept;

template <class Result>
Result failure(const char* function) noexcept {
  const tagCAM_ERROR error = escaped(function);
  if constexpr (std::is_same_v<Result, tagCAM_ERROR>)
    return error;
  else
    return Result{};
}

}  // namespace exportguard

#define SENCOR_EXPORT_GUARD(Result) \
  catch (...) {                     \
    return exportguard::failure<Result>(__func__); \
  }
