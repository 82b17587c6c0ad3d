#pragma once
// Reading files that a user may have replaced with anything: a FIFO, a device,
// a folder, a link to /dev/zero or a link loop. Only a regular file is read,
// opened without blocking and checked on the open descriptor, so nothing can
// stall the caller or be swapped in between.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/export.h"

namespace platform {

// Settings files are kilobytes; this bound is generous and keeps a hostile
// file from taking the process's memory.
inline constexpr std::size_t kSettingsFileLimit = 4u << 20;

enum class FileRead {
  Read,        // the text was read whole
  Missing,     // no file of that name
  Unreadable,  // not a regular file, larger than the bound, or it cannot be read
};

// The whole of a regular file of at most maxBytes; anything else reads as
// nothing and says why.
QZ_PLATFORM_API FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string* text);

// The start of a regular file, at most maxBytes of it: a longer file is read
// as far as that (Read), for readers that need only what lies near the start.
QZ_PLATFORM_API FileRead readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                               std::string* text);

// A stream for reading a regular file, or nullptr (errno set) for anything
// else. The caller closes it with std::fclose.
QZ_PLATFORM_API std::FILE* openRegularFile(const std::filesystem::path& file);

}  // namespace platform
