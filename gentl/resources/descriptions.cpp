#include "resources/descriptions.h"

namespace VRN_GenTL {

const EmbeddedDescription* FindDescription(uint16_t) { return nullptr; }

}  // namespace VRN_GenTL
