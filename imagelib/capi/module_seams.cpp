// Seams of the modules this build does not contain yet. Each module's own source
// replaces the bodies here when it arrives.
#include "capi/modules.h"

#include "core/status.h"

namespace pxcore::internal {

void ThrowModuleUnavailable(const char* module) {
  throw MakeProcessingException(
      ImgStatusCode::NotAvailableZorpu,
      Location("pxcore::internal::ThrowModuleUnavailable()@", 12),
      std::string("The ") + module + " module is not available in this build!");
}

namespace seams {

using namespace img::processing;

std::shared_ptr<AdaptiveHotpixelCorrection> MakeHotpixelCorrector() {
  ThrowModuleUnavailable("hot-pixel");
}


}  // namespace seams
}  // namespace pxcore::internal
