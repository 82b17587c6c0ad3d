#include "vision/exceptions.h"

namespace vision::core {

// Out of line, so the base's type information lives in one place.
Exception::~Exception() = default;

}  // namespace vision::core
