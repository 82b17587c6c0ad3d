#include "modules/description_file.h"

#include <cstdlib>

#include "platform/regular_file.h"

namespace VRN_GenTL {

std::string GetHomeDirectory() {
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  const char* drive = std::getenv("HOMEDRIVE");
  const char* path = std::getenv("HOMEPATH");
  if (drive && path) return std::string(drive) + path;
  if (const char* home = std::getenv("HOME")) return home;
  return {};
}

std::string RemoteDescriptionPath(const std::string& home, const std::string& cameraFileName) {
  const std::string name = cameraFileName.substr(0, cameraFileName.find('\0'));
  const size_t cut = name.find_last_of("/\\:");
  return (home.empty() ? std::string("./") : home) + "/" + (cut == std::string::npos ? name : name.substr(cut + 1));
}

int32_t WriteDescriptionFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Only a regular file: a FIFO in the home folder would stall the device's open.
  return platform::writeRegularFile(path, bytes.data(), bytes.size()) ? 0 : static_cast<int32_t>(0xC00000E9u);
}

}  // namespace VRN_GenTL
