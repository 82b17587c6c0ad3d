// What the stand-in was last asked, for tests of its callers: the flags of a
// register read are not visible in the bytes it returns.
#pragma once

#include "GenApi/GenApi.h"

namespace genicam_standin {

struct RegisterReadFlags {
  bool verify = false;
  bool ignoreCache = false;
};

// The flags of the process's last IRegister::Get.
GENAPI_API RegisterReadFlags LastRegisterReadFlags();

}  // namespace genicam_standin
