#pragma once
// A file's bytes made to stay on the disk.

#include <filesystem>

#include "platform/export.h"

namespace platform {

// What was written to the regular file is on the disk, and so is its entry in
// its folder: it outlives the process and the machine. False when that cannot
// be made sure of (not a regular file, a failed sync).
QZ_PLATFORM_API bool syncFileToDisk(const std::filesystem::path& file);

}  // namespace platform
