#include "instance.h"

namespace vision::internal {

Instance::~Instance() {
  try {
    destructionCallbacks.InvokeAll();
  } catch (...) {
    // A destructor has no one to report to; the remaining entries go with the list.
  }
}

}  // namespace vision::internal
