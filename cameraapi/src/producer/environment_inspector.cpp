#include "producer/environment_inspector.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "exceptions.h"

namespace vision::internal {

namespace {
constexpr const char* kVariable = "GENICAM_GENTL64_PATH";
// Separators of the variable's list: the Windows one and this platform's.
constexpr const char* kSeparators = ";:";
}  // namespace

EnvironmentInspector::State& EnvironmentInspector::GetState() {
  static State state;
  return state;
}

std::vector<std::string> EnvironmentInspector::GetCTIPaths() {
  auto& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.ctiPaths;
}

void EnvironmentInspector::UpdateCTIPaths() {
  auto& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ctiPaths.clear();
  const auto directories = GetGenTLPathDirectories();
  state.ctiPaths = FindCTIFiles(directories);
}

std::vector<std::string> EnvironmentInspector::GetGenTLPathDirectories() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr)
    throw NotFoundException(std::string(kVariable) +
                            " environment variable not found! Please set this to the path of the CTIs.");
  std::vector<std::string> directories;
  const std::string text(value);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of(kSeparators, start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) directories.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return directories;
}

std::vector<std::string> EnvironmentInspector::FindCTIFiles(const std::vector<std::string>& directories) {
  std::vector<std::string> paths;
  for (const auto& directory : directories) {
    auto found = FindCTIFilesInDirectory(directory);
    paths.insert(paths.end(), found.begin(), found.end());
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::vector<std::string> EnvironmentInspector::ListFiles(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  // A folder that cannot be listed contributes nothing.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string EnvironmentInspector::NormalizePath(const std::string& path) {
  const bool network = path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return network ? "/" + out : out;
}

std::vector<std::string> EnvironmentInspector::FindCTIFilesInDirectory(const std::string& directory) {
  static const std::string kSuffix = ".cti";
  std::vector<std::string> paths;
  for (const auto& name : ListFiles(directory)) {
    if (name.size() < kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    const std::string normalized = NormalizePath(directory + "/" + name);
    // An entry that is no producer is passed over, and the others are still
    // listed: a link left by a producer uninstalled (dangling, or looping), or
    // anything but a regular file (a FIFO, a device), which a load would wait
    // on or could not use.
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(normalized, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec)) continue;
    paths.push_back(canonical.native());
  }
  return paths;
}

}  // namespace vision::internal
