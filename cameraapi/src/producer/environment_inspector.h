#pragma once
// The GenTL producers of the machine: the ".cti" files of the folders that
// GENICAM_GENTL64_PATH names, canonical, sorted by byte value, each once.

#include <mutex>
#include <string>
#include <vector>

namespace vision::internal {

class EnvironmentInspector {
 public:
  struct State {
    std::vector<std::string> ctiPaths;
    std::mutex mutex;
  };

  static State& GetState();
  static std::vector<std::string> GetCTIPaths();
  // Throws NotFoundException when the variable is not set, and the filesystem
  // error when a found path cannot be made canonical; the list stays empty then.
  static void UpdateCTIPaths();

  // The folders of the variable: split at ";" and, as GenTL does on this
  // platform, at ":"; empty pieces dropped, the others kept as they are.
  static std::vector<std::string> GetGenTLPathDirectories();
  static std::vector<std::string> FindCTIFiles(const std::vector<std::string>& directories);
  static std::vector<std::string> FindCTIFilesInDirectory(const std::string& directory);
  static std::vector<std::string> ListFiles(const std::string& directory);
  // Runs of slashes become one, but for a leading network "//".
  static std::string NormalizePath(const std::string& path);
};

}  // namespace vision::internal
