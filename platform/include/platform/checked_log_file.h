#pragma once
// A log file that a program writes and rotates by size, in a folder other
// users may write too. Every open, the rotation's included, takes only a
// regular file of the process's own user that has no other name: never a
// link (not followed), never a FIFO or a device (opened without blocking, so
// nothing waits for a reader), never another user's file or a hard link to
// one. A rotation renames the files by name and makes the new file afresh,
// so whatever took the freed name meanwhile is refused, not written into.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

class QZ_PLATFORM_API RotatingLogFile {
 public:
  // The rotated files are "<stem>.1<extension>" to "<stem>.<keep><extension>"
  // beside the file ("bridge.log" -> "bridge.1.log"; a name without an
  // extension gets ".1" at its end), the most recent first.
  RotatingLogFile(std::filesystem::path file, std::uint64_t maxBytes, std::size_t keep);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Opens the file for appending, creating it and its folder when missing;
  // false (errno set: ELOOP for a link, ENXIO for a FIFO nobody reads,
  // EISDIR for a folder, EINVAL for anything else but a regular file, EPERM
  // for another user's file or one with other names) otherwise.
  bool open();

  // The text at the file's end. When it would take a file that is not empty
  // past the maximum, the files are rotated first: the current file becomes
  // number 1, the others move up by one, the oldest beyond `keep` goes. A
  // rotation that cannot be done (a rename refused, the fresh file refused)
  // leaves the text in the file written so far and says why in `error`; the
  // next try comes once as much again has been written. False when the text
  // did not all reach a file (errno set), or the rotation failed.
  bool write(std::string_view text, std::string* error);

  // The file of that index: 0 the file itself, 1 the most recent rotated one.
  static std::filesystem::path rotatedName(const std::filesystem::path& file, std::size_t index);

 private:
  bool rotate(std::string* error);

  const std::filesystem::path file_;
  const std::uint64_t maxBytes_;
  const std::size_t keep_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // written since the file was opened or the last rotation's try, with what it held
};

}  // namespace platform
