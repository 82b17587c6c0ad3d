#pragma once
// Every export runs its body through CallAndTranslateExceptions: the
// initialisation test for flag 0, then the body, whose exceptions become
// return codes and the calling thread's last error. Nothing escapes.

#include <cstdint>

#include "exceptions.h"
#include "library_state.h"

namespace vision::internal {

// The catch table, in its order: the exception being handled becomes a code
// and the calling thread's last error. Shared by every instance.
std::int32_t TranslateCurrentException() noexcept;

template <class Body>
std::int32_t CallAndTranslateExceptions(Body&& body, std::int32_t flag) noexcept {
  if (flag == 0 && !GetLibraryState().IsInitialized()) return StoreLastErrorNoThrow(2, kNotInitializedText);
  try {
    return body();
  } catch (...) {
    return TranslateCurrentException();
  }
}

}  // namespace vision::internal
