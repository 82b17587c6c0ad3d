#include "platform/version_info.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/regular_file.h"

namespace platform {

std::optional<std::map<std::string, std::string>> readVersionInfo(const std::string& path) {
  std::string text;
  if (readRegularFile(path + ".version", kVersionFileLimit, &text) != FileRead::Read) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // as an editor may save it
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::optional<std::array<std::uint32_t, 4>> parseFileVersion(const std::string& text) {
  const char* p = text.c_str();
  std::array<std::uint32_t, 4> parts{};
  parts[0] = static_cast<std::uint32_t>(std::strtoul(p, nullptr, 10));
  for (int i = 1; i < 4; ++i) {
    const char* next = std::strchr(p, ',');
    if (!next) next = std::strchr(p, '.');
    if (!next) return std::nullopt;
    p = next + 1;
    parts[i] = static_cast<std::uint32_t>(std::strtoul(p, nullptr, 10));
  }
  return parts;
}

std::optional<std::uint64_t> packFileVersion(const std::string& text, std::uint64_t privateBuild) {
  const auto parts = parseFileVersion(text);
  if (!parts) return std::nullopt;
  return (privateBuild << 32) | std::uint64_t{(*parts)[0] & 0xFF} << 24 | std::uint64_t{(*parts)[1] & 0xFF} << 16 |
         std::uint64_t{(*parts)[2] & 0xFF} << 8 | ((*parts)[3] & 0xFF);
}

std::optional<std::string> readFileVersion(const std::string& path) {
  const auto info = readVersionInfo(path);
  if (!info) return std::nullopt;
  const auto found = info->find("FileVersion");
  if (found == info->end()) return std::nullopt;
  return found->second;
}

}  // namespace platform
