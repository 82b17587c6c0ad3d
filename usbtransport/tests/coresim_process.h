#pragma once
// The CoreSim program of the build's output folder in a process of its own.
#include <string>
#include <vector>

#include "coresim/coresim_program.h"
#include "wirelink_fixture.h"

namespace wirelink_test {

class CoreSimProcess : public coresim::CoreSimProgram {
 public:
  explicit CoreSimProcess(const std::vector<std::string>& args) : CoreSimProgram(outputDir() / "CoreSim", args) {}
};

}  // namespace wirelink_test
