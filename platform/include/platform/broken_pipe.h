#pragma once
// A write to a pipe whose reader has gone fails with an error the writer sees,
// as it does on Windows, instead of ending the process with SIGPIPE.

#include "platform/export.h"

namespace platform {

// For the whole process; call once at start, before threads are made.
QZ_PLATFORM_API void failWritesToClosedPipes();

}  // namespace platform
