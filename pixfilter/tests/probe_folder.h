#pragma once
// The probe program in a folder of its own, with its own pixkern.ini and the
// modules a test chooses to put beside the library.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/module.h"

namespace pixkern::test {

namespace fs = std::filesystem;

// A copy of the library and its neighbours in a folder of its own, where the
// probe program reads its own pixkern.ini.
class ProbeFolder {
 public:
  // extra: more files of the output folder to copy beside the library.
  explicit ProbeFolder(const std::string& ini, const std::vector<std::string>& extra = {}) {
    source_ = platform::programFolder();  // the output folder, where the library lands
    dir_ = fs::temp_directory_path() / ("pixkern_probe_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* file : {"pixkern_probe", "libpixkern.so", "libTENSA.so", "libqzplatform.so", "liblcmsext.so"})
      fs::copy_file(source_ / file, dir_ / file);
    for (const auto& file : extra) fs::copy_file(source_ / file, dir_ / file);
    if (!ini.empty()) std::ofstream(dir_ / "pixkern.ini") << ini;
  }
  ~ProbeFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& Folder() const { return dir_; }

  // name=value lines of one run; the cap is the child's PIXKERN_SIMD (none: unset).
  std::map<std::string, std::string> Run(const std::string& commands, const char* cap = nullptr) const {
    std::string line = cap ? std::string("env PIXKERN_SIMD=") + cap : std::string("env -u PIXKERN_SIMD");
    line += " timeout 60 " + (dir_ / "pixkern_probe").string() + " " + commands + " 2>&1";
    std::map<std::string, std::string> answers;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return answers;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
      std::string text(buffer.data());
      while (!text.empty() && text.back() == '\n') text.pop_back();
      const auto eq = text.find('=');
      if (eq != std::string::npos) answers[text.substr(0, eq)] = text.substr(eq + 1);
    }
    answers["status"] = std::to_string(::pclose(pipe));
    return answers;
  }

 private:
  static inline int next_ = 0;
  fs::path source_, dir_;
};

}  // namespace pixkern::test
