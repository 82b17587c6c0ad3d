#pragma once
// The check of the internals' tests that an operation on an object whose
// parent, guard or producer handle is gone fails as such.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "exceptions.h"

namespace vision_test {

using NamedOperations = std::vector<std::pair<const char*, std::function<void()>>>;

// Each operation fails with "Pointer has expired!".
inline void ExpectExpired(const NamedOperations& operations) {
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      ADD_FAILURE() << name << " succeeded";
    } catch (const vision::internal::InternalErrorException& e) {
      EXPECT_STREQ(e.what(), "Pointer has expired!") << name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
}

}  // namespace vision_test
