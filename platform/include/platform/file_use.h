#pragma once
// Whether a file is in use elsewhere: removing the name of a file that a
// descriptor anywhere (another program, another part of this one) still holds
// open frees none of its bytes until the last one is closed. What removing a
// name frees, and a file's bytes made to stay on the disk.

#include <cstdint>
#include <filesystem>

#include "platform/export.h"

namespace platform {

// True when some descriptor holds the regular file open, and also when that
// cannot be told (not a regular file, no right to look); false only when no
// one has it open.
QZ_PLATFORM_API bool fileOpenAnywhere(const std::filesystem::path& file);

// The bytes the disk gets back when the name is removed: the blocks the
// regular file holds (a sparse file frees far less than its size), and none
// when another name or an open descriptor keeps the file, or for anything but
// a regular file (a link frees nothing of what it points to).
QZ_PLATFORM_API std::uint64_t bytesFreedByRemoving(const std::filesystem::path& name);

// What was written to the regular file is on the disk, and so is its entry in
// its folder: it outlives the process and the machine. False when that cannot
// be made sure of (not a regular file, a failed sync).
QZ_PLATFORM_API bool syncFileToDisk(const std::filesystem::path& file);

}  // namespace platform
