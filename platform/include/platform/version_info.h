#pragma once
// Version information of a file. Files here carry no version resource, so a
// file's version strings live beside it in "<file>.version", one
// "Name=value" line each (FileVersion, PrivateBuild, ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/export.h"

namespace platform {

// A version record is a few lines; a larger "<file>.version" is no record.
inline constexpr std::size_t kVersionFileLimit = 64u << 10;

// The record's values by name; none when "<file>.version" is missing or is not
// a regular file within the bound (read without blocking). A UTF-8
// byte-order mark is skipped.
QZ_PLATFORM_API std::optional<std::map<std::string, std::string>> readVersionInfo(const std::string& path);

// The FileVersion text of a file; none when it has no version information or no such text.
QZ_PLATFORM_API std::optional<std::string> readFileVersion(const std::string& path);

// "11, 1, 1, 85" or "11.1.1.85" into its four numbers, most significant first;
// none when a separator is missing.
QZ_PLATFORM_API std::optional<std::array<std::uint32_t, 4>> parseFileVersion(const std::string& fileVersion);

// The four numbers packed as bytes, with the private build above them.
QZ_PLATFORM_API std::optional<std::uint64_t> packFileVersion(const std::string& fileVersion,
                                                             std::uint64_t privateBuild);

}  // namespace platform
