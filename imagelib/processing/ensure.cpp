#include "processing/ensure.h"

#include "core/status.h"

namespace pxcore::internal {

void Ensure(bool condition, const std::string& location) {
  if (condition) return;
  throw MakeProcessingException(ImgStatusCode::InvalidParameterZorpu,
                                Location("pxcore::internal::Ensure()@", 69),
                                "Ensure failed @ " + location);
}

}  // namespace pxcore::internal
