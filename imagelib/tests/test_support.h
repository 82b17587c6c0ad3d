#pragma once
// Helpers shared by the image and buffer tests.
#include <gtest/gtest.h>

#include <string>

#include "core/status.h"

namespace pxtest {

// Runs f, expects the module exception and returns it for further checks.
template <class F>
pxcore::internal::ModuleException ExpectModuleError(F&& f, pxcore::internal::ImgStatusCode status,
                                                    const std::string& text) {
  try {
    f();
  } catch (const pxcore::internal::ModuleException& e) {
    EXPECT_EQ(e.Status(), status) << e.what();
    EXPECT_EQ(e.Text(), text);
    return e;
  }
  ADD_FAILURE() << "expected the exception \"" << text << "\"";
  return pxcore::internal::ModuleException(pxcore::internal::ImgStatusCode::Success, 0, "", "");
}

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace pxtest
