// The project's scripts, run as a user runs them: a switch or option they do not
// know is refused before anything is installed or built. The programs they would
// run first are stand-ins here that only note that they ran.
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

// Runs scripts/<name> with stand-ins for what it would install and build with.
class ScriptRun {
 public:
  explicit ScriptRun(const std::string& name) : script_(std::filesystem::path(QZ_SOURCE_DIR) / "scripts" / name) {
    std::filesystem::create_directories(shims());
    for (const char* tool : {"bash", "cmake", "ctest", "apt-get", "sudo", "nproc"}) {
      const auto shim = shims() / tool;
      std::ofstream(shim) << "#!/bin/sh\necho \"" << tool << " $*\" >>'" << ran().string() << "'\nexit 1\n";
      ::chmod(shim.c_str(), 0755);
    }
  }
  const std::filesystem::path& script() const { return script_; }
  // The exit code and standard error; ranAnything tells whether a stand-in ran.
  std::pair<std::optional<int>, std::string> run(const std::vector<std::string>& args) {
    std::filesystem::remove(ran());
    ChildProcess::Options o;
    o.program = "/bin/bash";
    o.args = {script_.string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    o.env = {{"PATH", shims().string() + ":" + (path ? path : "/usr/bin:/bin")}, {"QZ_FUZZ_SECONDS", ""}};
    o.workDir = dir_.path();
    ChildProcess child(o);
    const auto code = child.wait(60s);
    return {code, child.stderrText()};
  }
  bool ranAnything() const { return std::filesystem::exists(ran()); }
  std::string whatRan() const { return readFile(ran()); }

 private:
  std::filesystem::path shims() const { return dir_.path() / "bin"; }
  std::filesystem::path ran() const { return dir_.path() / "ran"; }
  TempDir dir_;
  std::filesystem::path script_;
};

TEST(DemoScript, RefusesASwitchItDoesNotKnowBeforeBuildingAnything) {
  ScriptRun demo("demo");
  ASSERT_TRUE(std::filesystem::exists(demo.script())) << demo.script();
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
    const auto [code, err] = demo.run(c.args);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    if (!c.refused) {
      // It went on to install and build: the first stand-in stopped it there.
      EXPECT_TRUE(demo.ranAnything()) << err;
      continue;
    }
    EXPECT_FALSE(demo.ranAnything()) << "ran before refusing: " << demo.whatRan();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    for (const char* known : {"--simulated-camera", "--usbcore-camera", "--cif3-camera", "--camlayer-camera",
                              "--framegrabber-camera", "--usbdirect-camera", "--pci-camera"})
      EXPECT_NE(err.find(known), std::string::npos) << known << " is not named:\n" << err;
  }
}

TEST(ProjectScripts, TestAndFuzzRefuseWhatTheyDoNotKnowBeforeInstallingAnything) {
  struct Case {
    std::string script;
    std::vector<std::string> args;
    int code;          // 2 refused, 0 help; otherwise it went on to install (the stand-in fails)
    std::string says;  // on standard error
  };
  const std::vector<Case> cases = {
      {"fuzz", {"--seconds", "5"}, 1, ""},
      {"fuzz", {}, 1, ""},
      {"fuzz", {"--seconds"}, 2, "fuzz: missing value for --seconds"},
      {"fuzz", {"--seconds", "abc"}, 2, "fuzz: bad number of seconds: abc"},
      {"fuzz", {"--seconds", "0"}, 2, "fuzz: bad number of seconds: 0"},
      {"fuzz", {"--bogus"}, 2, "fuzz: unknown option: --bogus"},
      {"fuzz", {"5"}, 2, "fuzz: unknown option: 5"},
      {"fuzz", {"--help"}, 0, "--seconds N"},
      {"test", {"-R", "Kesa", "--repeat", "until-fail:10"}, 1, ""},
      {"test", {"-j", "4", "-E", "Bench", "--output-on-failure"}, 1, ""},
      {"test", {}, 1, ""},
      {"test", {"--bogus"}, 2, "test: unknown option: --bogus"},
      {"test", {"-R"}, 2, "test: missing value for -R"},
      {"test", {"-j", "four"}, 2, "test: bad value for -j: four"},
      {"test", {"--repeat", "forever"}, 2, "test: bad value for --repeat: forever"},
      {"test", {"--timeout", "-1"}, 2, "test: bad value for --timeout: -1"},
      {"test", {"--help"}, 0, "--repeat MODE:N"},
  };
  for (const Case& c : cases) {
    std::string shown = c.script;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    ScriptRun script(c.script);
    const auto [code, err] = script.run(c.args);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.code) << err;
    EXPECT_EQ(script.ranAnything(), c.code == 1) << script.whatRan();
    if (c.code == 1) {
      EXPECT_EQ(script.whatRan().rfind("bash scripts/install-deps", 0), 0u) << "installs first: " << script.whatRan();
      continue;
    }
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("usage: scripts/" + c.script), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qzbridge::test
