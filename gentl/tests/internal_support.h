#pragma once
// What the internal tests share: the calling thread's last error.

#include <string>
#include <utility>

#include "capi/producer_state.h"

namespace gentl_test {

inline std::pair<VRN_GenTL::GC_ERROR, std::string> LastError() {
  VRN_GenTL::GC_ERROR code;
  std::string text;
  VRN_GenTL::LastErrors().Get(code, text);
  return {code, text};
}

}  // namespace gentl_test
