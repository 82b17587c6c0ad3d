#pragma once
// Runs the real qz-bridge program with pipes on its standard input and output,
// its standard error in a file, and its own environment and working directory.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qzbridge::test {

// A fresh folder below /tmp, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for the life of the object (in this process).
class ScopedEnv {
 public:
  using Vars = std::initializer_list<std::pair<const std::string, std::optional<std::string>>>;
  explicit ScopedEnv(Vars values);
  ~ScopedEnv();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::filesystem::path outputDir();
std::string readFile(const std::filesystem::path& path);

// A program of the output folder (qz-bridge unless told otherwise).
class ChildProcess {
 public:
  struct Options {
    std::string program = "qz-bridge";
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing) this process's environment
    std::filesystem::path workDir;           // empty: inherit
  };
  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void writeRaw(const std::string& bytes);
  void writeLine(const std::string& line) { writeRaw(line + "\n"); }
  // One reply line; none on time-out or end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // writeLine + readLine + parse.
  nlohmann::json request(const nlohmann::json& request);
  void closeInput();
  // Stops reading the program's standard output, as a host that goes away does.
  void closeOutput();
  // Exit code after the program ended, none when it did not end in time.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string stderrText() const;
  // Whether the program's log shows text within the time-out: its log lines trail the
  // messages the tests see from the other side.
  bool waitForStderr(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // SIGTERM, then the exit code.
  std::optional<int> terminate();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::filesystem::path stderrFile_;
  std::optional<int> exitCode_;
};

using BridgeProcess = ChildProcess;

}  // namespace qzbridge::test
