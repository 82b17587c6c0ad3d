#pragma once
// The mock GenTL producer as the tests drive it: its path in the output
// folder, and its control surface bound from the module the library loaded
// (the same instance, so a script set here is what the library meets).

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mockgentl/mock_tl.h"
#include "platform/module.h"

namespace vision_test {

inline std::string MockPath(const char* file = "mockgentl.cti") { return (platform::programFolder() / file).string(); }

// Holds the mock loaded while it lives; the control functions are valid as long.
class MockControl {
 public:
  explicit MockControl(const std::string& path = MockPath()) {
    std::string error;
    module_ = platform::Module::load(path, &error);
    if (!module_ || !control_.bind([&](const char* n) { return module_->symbol(n); }))
      throw std::runtime_error("mock producer " + path + ": " + error);
  }
  const MockTLControl* operator->() const { return &control_; }

  std::vector<std::string> CallLog() const { return Lines(control_.MockTL_GetCallLog); }
  // The calls a careful consumer never makes (see MockTL_GetMisuseLog).
  std::vector<std::string> MisuseLog() const { return Lines(control_.MockTL_GetMisuseLog); }

  // The log's lines that name one of these functions.
  std::vector<std::string> CallsOf(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& line : CallLog())
      for (const auto& name : names)
        if (line == name || line.rfind(name + " ", 0) == 0) out.push_back(line);
    return out;
  }

 private:
  template <class Get>
  static std::vector<std::string> Lines(Get get) {
    // The log may grow between the size query and the read (a thread of the
    // library still calling): read again with twice the room, so a log that
    // grows faster than a fixed step is still caught up with.
    size_t size = 0;
    get(nullptr, &size);
    std::string text;
    size += 4096;
    for (;;) {
      text.assign(size, '\0');
      if (get(text.data(), &size) == 0) break;
      size = text.size() * 2;
    }
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<platform::Module> module_;
  MockTLControl control_;
};

}  // namespace vision_test
