#pragma once
// Whole reads and writes on a descriptor the platform's file doors opened
// (the bounded reader, the writer, the settings writer, the credential store),
// going on after a signal. Defined in regular_file.cpp.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/regular_file.h"

namespace platform::detail {

// The descriptor's bytes from where it stands into `out`, within maxBytes.
// Without `cut`, more bytes than that or a read error is Unreadable; with
// `cut` the first maxBytes are Read, and a read error ends them where it
// happened.
FileRead readAll(int fd, std::size_t maxBytes, bool cut, std::string& out);

// All `size` bytes, written from where the descriptor stands; false (errno
// set, where the system set it) when a write fails.
bool writeAll(int fd, const void* data, std::size_t size);

// A descriptor of the regular file for reading, opened without blocking and
// checked on the descriptor; -1 (errno set) for anything else.
int openRegularForReading(const std::filesystem::path& file);

}  // namespace platform::detail
