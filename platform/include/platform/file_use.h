#pragma once
// Whether a file is in use elsewhere: removing the name of a file that a
// descriptor anywhere (another program, another part of this one) still holds
// open frees none of its bytes until the last one is closed.

#include <filesystem>

#include "platform/export.h"

namespace platform {

// True when some descriptor holds the regular file open, and also when that
// cannot be told (not a regular file, no right to look); false only when no
// one has it open.
QZ_PLATFORM_API bool fileOpenAnywhere(const std::filesystem::path& file);

}  // namespace platform
