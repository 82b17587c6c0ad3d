// scripts/demo, run as a user runs it: a switch it does not know is refused
// before anything is installed or built. The programs it would run first are
// stand-ins here that only note that they ran.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_process.h"

namespace qzbridge::test {
namespace {

using namespace std::chrono_literals;

struct DemoCase {
  std::vector<std::string> args;
  bool refused;
  std::string says;  // on standard error, when refused
};

TEST(DemoScript, RefusesASwitchItDoesNotKnowBeforeBuildingAnything) {
  const std::filesystem::path demo = std::filesystem::path(QZ_SOURCE_DIR) / "scripts" / "demo";
  ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
  TempDir dir;
  const auto shims = dir.path() / "bin";
  const auto ran = dir.path() / "ran";
  std::filesystem::create_directories(shims);
  for (const char* name : {"bash", "cmake", "apt-get", "sudo", "nproc"}) {
    const auto shim = shims / name;
    std::ofstream(shim) << "#!/bin/sh\necho \"" << name << " $*\" >>'" << ran.string() << "'\nexit 1\n";
    ::chmod(shim.c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  const std::vector<DemoCase> cases = {
      {{"--no-such-camera"}, true, "demo: unknown switch: --no-such-camera"},
      {{"--usb-core-camera"}, true, "demo: unknown switch: --usb-core-camera"},
      {{"-h"}, true, "demo: unknown switch: -h"},
      {{"--pci-camera", "--cif3-camera"}, true, "demo: one camera switch at most, got: --pci-camera --cif3-camera"},
      {{"--usbcore-camera"}, false, ""},
      {{}, false, ""},
  };
  for (const DemoCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::filesystem::remove(ran);
    ChildProcess::Options o;
    o.program = "/bin/bash";
    o.args = {demo.string()};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.env = {{"PATH", shims.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    o.workDir = dir.path();
    ChildProcess script(o);
    const auto code = script.wait(60s);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    if (!c.refused) {
      // It went on to install and build: the first stand-in stopped it there.
      EXPECT_TRUE(std::filesystem::exists(ran)) << script.stderrText();
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(ran)) << "ran before refusing: " << readFile(ran);
    const std::string err = script.stderrText();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    for (const char* known : {"--simulated-camera", "--usbcore-camera", "--cif3-camera", "--camlayer-camera",
                              "--framegrabber-camera", "--usbdirect-camera", "--pci-camera"})
      EXPECT_NE(err.find(known), std::string::npos) << known << " is not named:\n" << err;
  }
}

}  // namespace
}  // namespace qzbridge::test
