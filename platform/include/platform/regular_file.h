#pragma once
// Reading and writing files that a user may have replaced with anything: a
// FIFO, a device, a folder, a link to /dev/zero or a link loop. Only a regular
// file is read or written, opened without blocking and checked on the open
// descriptor, so nothing can stall the caller or be swapped in between. These
// are the doors every library goes through to its files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The size of a regular file, looked at on a descriptor opened without
// blocking; none (errno set) for anything else, so that a caller that leaves
// the reading to a library can refuse what that library would stall on.
QZ_PLATFORM_API std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& file);

// A stream for reading a regular file, or nullptr (errno set) for anything
// else. The caller closes it with std::fclose.
QZ_PLATFORM_API std::FILE* openRegularFile(const std::filesystem::path& file);

// The same as a C++ stream, for readers that parse a stream as they go;
// nullptr (errno set) for anything but a regular file.
QZ_PLATFORM_API std::unique_ptr<std::istream> openRegularFileStream(const std::filesystem::path& file);

enum class FileWrite {
  Replace,  // created, or emptied when it is there
  Append,   // created, or written at its end
  Update,   // read and written in place; it must be there
  Create,   // created; a name that is already there, whatever it is, is left alone
};

// A stream for writing a regular file, or nullptr (errno set) for anything
// else: a FIFO, a device or a folder is refused at once instead of waiting
// for a reader or writing into the device. The caller closes it with
// std::fclose, and a failed close means the content did not all arrive.
QZ_PLATFORM_API std::FILE* openRegularFileForWriting(const std::filesystem::path& file, FileWrite mode);

// A stream of these doors that closes itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

enum class FileWritten {
  Written,     // the file holds exactly the bytes
  NotOpened,   // not a regular file, a missing folder, no right to write it
  NotWritten,  // a write failed (a full disk, a file-size limit): the old content is kept
};

// The file made to hold exactly these bytes (created when missing), written
// in place: the bytes past its old end go in first, then those over the old
// ones, and the length is cut last, so a write that finds no room (a full
// disk, a file-size limit) fails with the old content whole.
QZ_PLATFORM_API FileWritten rewriteRegularFile(const std::filesystem::path& file, const void* data, std::size_t size);

// The same, true when Written.
QZ_PLATFORM_API bool writeRegularFile(const std::filesystem::path& file, std::string_view content);
QZ_PLATFORM_API bool writeRegularFile(const std::filesystem::path& file, const void* data, std::size_t size);

}  // namespace platform
