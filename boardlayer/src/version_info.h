#pragma once
// Version information of a file. Files here carry no version resource, so a
// file's version strings live beside it in "<file>.version", one
// "Name=value" line each (FileVersion, PrivateBuild, ...).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace boardlayer {

std::optional<std::map<std::string, std::string>> readVersionInfo(const std::string& path);

// "11, 1, 1, 85" or "11.1.1.85" into four numbers packed as bytes, with the
// private build above them; none when a separator is missing.
std::optional<uint64_t> packFileVersion(const std::string& fileVersion, uint64_t privateBuild);

// Version of this library as "major.minor.build.revision".
const char* libraryVersionText();

}  // namespace boardlayer
