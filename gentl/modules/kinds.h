#pragma once
// The module kinds the GenTL functions ask for. Their USB3 Vision classes
// supply the bodies.

#include "modules/composite_module.h"
#include "modules/data_stream.h"
#include "modules/device.h"
#include "modules/interface.h"

namespace VRN_GenTL {


}  // namespace VRN_GenTL
