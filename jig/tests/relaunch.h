#pragma once
// Starts a copy of the test program from a folder of its own holding copies of
// the libraries it loads (found there first), so the files it writes beside
// them and beside the program are its own. Returns in the relaunched program;
// the folder is in `env`.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace jigtest {

// copies: (path relative to the build's output folder, name in the new folder);
// files: (name, content) written there; deeper: a folder name the new folder
// is made inside the program's own one with.
inline void relaunchInOwnFolder(char** argv, const char* env, const std::vector<std::pair<std::string, std::string>>& copies,
                                const std::vector<std::pair<std::string, std::string>>& files = {},
                                const std::string& deeper = {}) {
  namespace fs = std::filesystem;
  if (std::getenv(env) != nullptr) return;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path output = self.parent_path();
  fs::path dir = fs::temp_directory_path() / ("qz-" + self.filename().string() + "-" + std::to_string(::getpid()));
  if (!deeper.empty()) dir /= deeper;
  fs::create_directories(dir);
  for (const auto& [from, to] : copies) fs::copy_file(output / from, dir / to, fs::copy_options::overwrite_existing);
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string path = dir.string() + ":" + output.string() + (old ? std::string(":") + old : "");
  ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  ::setenv(env, dir.c_str(), 1);
  const fs::path program = dir / self.filename();
  fs::copy_file(self, program, fs::copy_options::overwrite_existing);
  ::execv(program.c_str(), argv);
  std::perror("execv");
  std::_Exit(1);
}

// Removes the folder of a relaunched program (levels: how many folders up from
// the program's own the removal starts).
inline void removeOwnFolder(const char* env, int levels = 0) {
  std::error_code ignored;
  if (const char* dir = std::getenv(env)) {
    std::filesystem::path top(dir);
    for (int i = 0; i < levels; ++i) top = top.parent_path();
    std::filesystem::remove_all(top, ignored);
  }
}

}  // namespace jigtest
