#include "conformance_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "bridge_process.h"
#include "conformance_camera.h"

namespace conformance {

namespace fs = std::filesystem;
using qzbridge::test::ChildProcess;
using qzbridge::test::TempDir;

namespace {

constexpr const char* kVerdictVariable = "QZ_CONFORMANCE_VERDICT";
// The longest a check's process may take in all; ctest allows each test 300 s.
constexpr auto kCheckLimit = std::chrono::seconds(240);

std::string& cellNote() {
  static std::string note;
  return note;
}

std::vector<std::string>& childArguments() {
  static std::vector<std::string> args;
  return args;
}

fs::path selfPath() { return fs::read_symlink("/proc/self/exe"); }

// The row's simulator and SDK folder, for as long as a check runs.
class RowSetup {
 public:
  explicit RowSetup(const Row& row) {
    const fs::path output = selfPath().parent_path();
    std::string libraryPath = output.string();
    for (const auto& library : row.libraries) {
      fs::create_directories((dir_.path() / library).parent_path());
      fs::copy_file(output / library, dir_.path() / library);
    }
    if (!row.libraries.empty()) {
      std::ofstream(dir_.path() / "Sencor.ini") << row.sencorIni;
      libraryPath = dir_.path().string() + ":" + libraryPath;
    }
    for (const auto& [name, text] : row.files) {
      fs::create_directories((dir_.path() / name).parent_path());
      std::ofstream(dir_.path() / name) << text;
    }
    env_ = row.env;
    if (!row.attached) {
      env_["LD_LIBRARY_PATH"] = libraryPath;
      // The simulators' pipes and shared memory belong to this check alone.
      env_["QZ_IPC_NAMESPACE"] = "conformance" + std::to_string(::getpid()) + "-" + std::to_string(++instances_);
    }
    env_[kVerdictVariable] = (dir_.path() / "verdict").string();
    if (row.coreSimProduct) {
      ChildProcess::Options sim;
      // Beside this program, as the SDK's libraries are: never the working folder's.
      sim.program = (selfPath().parent_path() / "CoreSim").string();
      sim.args = {"--product-id", std::to_string(*row.coreSimProduct), "--interval-us", "50000"};
      sim.env = {{"QZ_IPC_NAMESPACE", env_["QZ_IPC_NAMESPACE"]}};
      coreSim_ = std::make_unique<ChildProcess>(sim);
      const auto ready = coreSim_->readLine(std::chrono::seconds(30));
      if (!ready || ready->find("CoreSim ready") == std::string::npos)
        throw std::runtime_error("CoreSim did not start: " + coreSim_->stderrText());
    }
  }

  ~RowSetup() {
    if (coreSim_) {
      coreSim_->closeInput();
      if (!coreSim_->wait(std::chrono::seconds(20))) coreSim_->terminate();
    }
  }

  const std::map<std::string, std::string>& env() const { return env_; }
  const fs::path& dir() const { return dir_.path(); }
  std::string verdict() const {
    std::ifstream in(dir_.path() / "verdict");
    std::string line;
    std::getline(in, line);
    return line;
  }

 private:
  static inline int instances_ = 0;
  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<ChildProcess> coreSim_;
};

struct Finished {
  std::optional<int> exitCode;  // none: it hung and was ended
  std::string output;
};

// Everything the program prints until it closes its output or the time is up.
std::string readOutput(ChildProcess& child, Clock::duration limit) {
  std::string text;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto line = child.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) break;
    text += *line + "\n";
  }
  return text;
}

// Runs this program with args in the set-up's folder and environment; everything it printed.
Finished runSelf(const RowSetup& setup, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args, std::chrono::seconds limit) {
  ChildProcess::Options options;
  options.program = selfPath().string();
  options.args = args;
  options.env = env;
  options.workDir = setup.dir();
  ChildProcess child(options);
  Finished done;
  done.output = readOutput(child, limit);
  done.exitCode = child.wait(std::chrono::seconds(5));
  if (!done.exitCode) {
    child.terminate();
    done.output += "(ended after " + std::to_string(limit.count()) + " s)\n";
  }
  const std::string err = child.stderrText();
  if (!err.empty()) done.output += "--- standard error ---\n" + err;
  return done;
}

struct Table {
  std::mutex mutex;
  std::vector<std::string> order;
  std::map<std::string, std::map<int, std::string>> cells;
  std::vector<std::string> notes;  // printed under the table
};

Table& table() {
  static Table t;
  return t;
}

void record(const Row& row, Check check, const std::string& cell, const std::string& note = {}) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (std::find(t.order.begin(), t.order.end(), row.name) == t.order.end()) t.order.push_back(row.name);
  t.cells[row.name][static_cast<int>(check)] = cell;
  if (!note.empty()) t.notes.push_back(row.name + ", " + checkName(check) + ": " + note);
}

// The message a skip in this test carried.
std::string skipMessage() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).skipped()) return result->GetTestPartResult(i).message();
  return "skipped";
}

std::string fullTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

std::string lastLines(const std::string& text, std::size_t count) {
  std::size_t at = text.size();
  for (std::size_t n = 0; n <= count && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

}  // namespace

bool inChild() { return std::getenv(kVerdictVariable) != nullptr && std::getenv("QZ_CONFORMANCE_PROBE") == nullptr; }

void noteWithPass(const std::string& note) { cellNote() += (cellNote().empty() ? "" : "; ") + note; }

void setChildArguments(std::vector<std::string> args) { childArguments() = std::move(args); }

void runCheck(const Row& row, Check check, const std::function<void()>& body) {
  if (inChild()) {
    Watchdog::setResultFile(std::getenv(kVerdictVariable));
    body();
    if (::testing::Test::HasFailure())
      Watchdog::writeResult("FAIL");
    else if (::testing::Test::IsSkipped())
      Watchdog::writeResult("skip: " + skipMessage());
    else
      Watchdog::writeResult(cellNote().empty() ? "pass" : "pass: " + cellNote());
    return;
  }
  if (const auto skip = row.skips.find(check); skip != row.skips.end()) {
    record(row, check, "skip: " + skip->second);
    GTEST_SKIP() << skip->second;
  }
  std::unique_ptr<RowSetup> setup;
  try {
    setup = std::make_unique<RowSetup>(row);
  } catch (const std::exception& e) {
    record(row, check, "FAIL");
    FAIL() << "the row's set-up failed: " << e.what();
  }
  std::vector<std::string> args{"--gtest_filter=" + fullTestName(), "--gtest_brief=0"};
  args.insert(args.end(), childArguments().begin(), childArguments().end());
  std::map<std::string, std::string> env = setup->env();
  if (check == Check::OpenInitDelete) {
    // The memory check measures the SDK, not AddressSanitizer's quarantine of freed blocks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
    // Nor the C library's moving mmap threshold: once a large frame buffer is freed it keeps later
    // ones of that size on the heap, where a freed one may stay resident; at its default, fixed,
    // every frame buffer is mapped for its camera and unmapped with it.
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) env["MALLOC_MMAP_THRESHOLD_"] = "131072";
  }
  const Finished done = runSelf(*setup, env, args, kCheckLimit);
  std::string verdict = setup->verdict();
  if (done.exitCode != 0 && verdict.rfind("FAIL", 0) != 0)
    verdict = done.exitCode ? "FAIL: the check's process ended with " + std::to_string(*done.exitCode)
                            : "FAIL: the check's process hung";
  const auto expected = row.expectedFailures.find(check);
  if (verdict == "pass" || verdict.rfind("pass: ", 0) == 0) {
    record(row, check, "pass", verdict.size() > 6 ? verdict.substr(6) : std::string());
    if (verdict != "pass") std::printf("%s\n", verdict.c_str());
    // A fault that shows now and then may pass a run: said, not failed.
    if (expected != row.expectedFailures.end())
      std::printf("passed this time, though listed as a known fault: %s\n", expected->second.c_str());
    return;
  }
  if (verdict.rfind("skip: ", 0) == 0) {
    record(row, check, verdict);
    GTEST_SKIP() << verdict.substr(6);
  }
  if (expected != row.expectedFailures.end()) {
    record(row, check, "FAIL (known)", "known fault: " + expected->second);
    std::printf("%s\nEXPECTED FAILURE of %s on %s: %s\n", lastLines(done.output, 40).c_str(), checkName(check),
                row.name.c_str(), expected->second.c_str());
    GTEST_SKIP() << "known fault, expected to fail: " << expected->second;
  }
  record(row, check, "FAIL");
  ADD_FAILURE() << verdict << "\n--- the check's output ---\n" << done.output;
}

std::string resultTable() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (t.order.empty()) return {};
  std::vector<std::size_t> widths(kChecks + 1, 0);
  widths[0] = 3;
  for (const auto& name : t.order) widths[0] = std::max(widths[0], name.size());
  auto cell = [&](const std::string& row, int check) {
    const auto& cells = t.cells[row];
    const auto it = cells.find(check);
    return it == cells.end() ? std::string("-") : it->second;
  };
  for (int c = 1; c <= kChecks; ++c) {
    widths[c] = std::string(checkName(static_cast<Check>(c))).size();
    for (const auto& name : t.order) widths[c] = std::max(widths[c], cell(name, c).size());
  }
  std::ostringstream out;
  auto pad = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
  out << pad("row", widths[0]);
  for (int c = 1; c <= kChecks; ++c) out << " | " << pad(checkName(static_cast<Check>(c)), widths[c]);
  out << "\n";
  for (const auto& name : t.order) {
    out << pad(name, widths[0]);
    for (int c = 1; c <= kChecks; ++c) out << " | " << pad(cell(name, c), widths[c]);
    out << "\n";
  }
  for (const auto& note : t.notes) out << "  " << note << "\n";
  return out.str();
}

std::string setLiveSetup(const Row& row, CAM_HANDLE camera) {
  if (row.liveSize && CAM_LV_SetImageSizeEx(camera, 1, row.liveSize->first, row.liveSize->second) != 1)
    return "CAM_LV_SetImageSizeEx failed with " + describe(cameraPair(camera));
  if (row.liveRegion && CAM_LV_SetROI(camera, 1, &*row.liveRegion) != 1)
    return "CAM_LV_SetROI failed with " + describe(cameraPair(camera));
  return {};
}

std::optional<int> runAttached(const Row& row, const std::string& cameraId, const std::string& filter,
                               std::string* output) {
  const RowSetup setup(row);
  // A program of its own, as a user starts it: it is no check's process.
  std::map<std::string, std::string> env = setup.env();
  env.erase(kVerdictVariable);
  const Finished done = runSelf(setup, env, {"--camera", cameraId, "--gtest_filter=" + filter}, kCheckLimit);
  if (output != nullptr) *output = done.output;
  return done.exitCode;
}

std::optional<int> runFromElsewhere(const std::string& filter, std::string* output) {
  const TempDir elsewhere;
  const qzbridge::test::ScopedEnv noOutputFolder({{"QZ_OUTPUT_DIR", std::nullopt}});
  ChildProcess::Options options;
  options.program = selfPath().string();
  options.args = {"--gtest_filter=" + filter};
  options.workDir = elsewhere.path();
  ChildProcess program(options);
  const std::string text = readOutput(program, kCheckLimit);
  auto code = program.wait(std::chrono::seconds(20));
  if (!code) program.terminate();
  if (output != nullptr) *output = text + program.stderrText();
  return code;
}

std::optional<int> runExitProbe(const Row& row, const std::string& mode, std::string* output) {
  // The probe inherits this child's set-up: environment and working folder.
  ChildProcess::Options options;
  options.program = selfPath().string();
  options.args = childArguments();
  options.args.insert(options.args.begin(), {"--exit-with-open-camera", mode + "@" + row.name});
  options.env = {{"QZ_CONFORMANCE_PROBE", "1"}};
  ChildProcess probe(options);
  const std::string text = readOutput(probe, std::chrono::seconds(90));
  auto code = probe.wait(std::chrono::seconds(20));
  if (!code) probe.terminate();
  if (output != nullptr) *output = text + probe.stderrText();
  return code;
}

int exitWithOpenCamera(const std::string& rowName, const std::string& mode) {
  const Row* row = findRow(rowName);
  if (row == nullptr) {
    std::fprintf(stderr, "the probe has no row %s\n", rowName.c_str());
    return 2;
  }
  const std::string& cameraId = row->cameraId;
  // Never deleted: the camera is still open, and calling back, when main returns.
  static Camera* camera = new Camera(cameraId);
  if (const auto error = camera->open(); !error.empty()) {
    std::fprintf(stderr, "the probe could not open %s: %s\n", cameraId.c_str(), error.c_str());
    return 2;
  }
  // The live set-up the checks use: full frames through the whole chain are slow under the sanitizers.
  if (const auto error = setLiveSetup(*row, camera->handle()); !error.empty()) {
    std::fprintf(stderr, "the probe could not set up live view: %s\n", error.c_str());
    return 2;
  }
  if (mode == "live") {
    if (camera->startLive().result != 1 || !camera->waitFrames(3, 10s)) {
      std::fprintf(stderr, "the probe's live view gave no frames\n");
      return 2;
    }
  } else if (camera->captureStill().result != 1 || camera->waitStill(30s) != kCAM_NO_ERROR) {
    std::fprintf(stderr, "the probe's still failed\n");
    return 2;
  }
  std::printf("leaving %s open after %s\n", cameraId.c_str(), mode.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace conformance
