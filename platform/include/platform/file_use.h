#pragma once
// A file's bytes made to stay on the disk, and a file moved to a name that
// nothing holds.

#include <filesystem>

#include "platform/export.h"

namespace platform {

// What was written to the regular file is on the disk, and so is its entry in
// its folder: it outlives the process and the machine. False when that cannot
// be made sure of (not a regular file, a failed sync).
QZ_PLATFORM_API bool syncFileToDisk(const std::filesystem::path& file);

// Renames `from` to `to` only while `to` holds nothing: whatever another
// program put there (a file, a link, a folder) stays as it is, and so does
// `from`. False (errno set: EEXIST when `to` is taken) when it was not moved,
// also on a file system that can rename without replacing neither by a rename
// nor by a second link (ENOTSUP). A link is moved as a link.
QZ_PLATFORM_API bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
