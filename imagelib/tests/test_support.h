#pragma once
// Helpers shared by the image and buffer tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/status.h"
#include "platform/testkit/hostile_files.h"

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

// For a death-test child: runs `body` with `room` bytes of address space to spare beyond
// what the process holds now, and exits 0 when it answers true within `seconds`. A
// failed allocation under the sanitizers ends the child without that exit, and a child
// still running after ten seconds more is ended by its alarm.
template <class Body>
[[noreturn]] void WithinRoomAndTime(uint64_t room, double seconds, Body&& body) {
  alarm(static_cast<unsigned>(seconds) + 10);
  if (!platform::testkit::limitAddressSpace(room)) std::_Exit(3);
  const auto start = std::chrono::steady_clock::now();
  const bool answered = body();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "answered %d in %.3f s\n", answered, took.count());
  std::_Exit(answered && took.count() < seconds ? 0 : 4);
}

}  // namespace pxtest
