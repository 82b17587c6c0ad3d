#pragma once
// The library's precondition check.
#include <string>

namespace pxcore::internal {

// Returns when condition holds; otherwise throws -1009 (module pxcore_processing) with
// "Ensure failed @ " and the caller's location text.
void Ensure(bool condition, const std::string& location);

}  // namespace pxcore::internal
