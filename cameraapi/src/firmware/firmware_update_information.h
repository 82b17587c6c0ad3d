#pragma once
// One firmware update description. The progress observer's update-started
// report hands one to its callbacks; the update engine's description it
// carries comes with the firmware updater.

#include "instance.h"

namespace vision::internal {

class FirmwareUpdateInformation : public Instance {};

}  // namespace vision::internal
