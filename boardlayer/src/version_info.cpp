#include "version_info.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "boardlayer/MalCore.h"

namespace boardlayer {

std::optional<std::map<std::string, std::string>> readVersionInfo(const std::string& path) {
  std::ifstream in(path + ".version");
  if (!in) return std::nullopt;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::optional<uint64_t> packFileVersion(const std::string& text, uint64_t privateBuild) {
  const char* p = text.c_str();
  uint64_t parts[4] = {};
  parts[0] = std::strtoul(p, nullptr, 10);
  for (int i = 1; i < 4; ++i) {
    const char* next = std::strchr(p, ',');
    if (!next) next = std::strchr(p, '.');
    if (!next) return std::nullopt;
    p = next + 1;
    parts[i] = std::strtoul(p, nullptr, 10);
  }
  return (privateBuild << 32) | (parts[0] & 0xFF) << 24 | (parts[1] & 0xFF) << 16 | (parts[2] & 0xFF) << 8 |
         (parts[3] & 0xFF);
}

const char* libraryVersionText() { return BOARDEX_VERSION_TEXT; }

}  // namespace boardlayer

tagMALRESULT CMalCore::QueryFileVersion(const char* path, uint64_t* version) {
  if (!version) return MAL_ERR_INVALID_PARAM;
  *version = 0;
  if (!path) return MAL_ERR_INVALID_PARAM;
  auto info = boardlayer::readVersionInfo(path);
  if (!info) return MAL_ERR_INVALID_PARAM;
  auto fv = info->find("FileVersion");
  if (fv == info->end()) return MAL_ERR_FAILED;
  uint64_t privateBuild = 0;
  if (auto pb = info->find("PrivateBuild"); pb != info->end()) privateBuild = std::strtoull(pb->second.c_str(), nullptr, 10);
  auto packed = boardlayer::packFileVersion(fv->second, privateBuild);
  if (!packed) return MAL_ERR_INVALID_PARAM;
  *version = *packed;
  return MAL_OK;
}
