#pragma once
// A log file that a program writes and rotates by size, in a folder other
// users may write too. Every open, the rotation's included, takes only a
// regular file of the process's own user that has no other name: never a
// link (not followed), never a FIFO or a device (opened without blocking, so
// nothing waits for a reader), never another user's file or a hard link to
// one. What another user put at a rotated name stays where it is, untouched.
// The file written always has the log's name: one that lost it (removed, its
// folder removed) is made again at the next line; one its owner renamed away
// keeps its lines and is left within a second. One object writes a log:
// two processes writing one log at once keep both rules, but each may pass
// the maximum by a line, and lines go when they rotate at the same instant.

#include <chrono>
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
  // for another user's file or one with other names) otherwise, with `error`
  // saying so.
  bool open(std::string* error = nullptr);

  // The text at the end of the file at the log's name, made again first when
  // the file written so far lost that name. When the text would take a file
  // that is not empty past the maximum, the files are rotated first: the
  // current file becomes number 1, the others move up by one, the oldest
  // beyond `keep` goes, and a new file takes the log's name without an
  // instant in which the name is free. A rotated name that holds anything but
  // this user's own log file (another user's FIFO, link or file, a folder)
  // ends the row there: the file that would move onto it goes instead, and
  // the current file is emptied when number 1 cannot take it. So the files
  // together never pass (keep + 1) x the maximum. False, with `error` saying
  // why, when the text reached no file (the line is dropped and counted, and
  // the next write tries the name again) or the rotation could not keep the
  // older lines.
  bool write(std::string_view text, std::string* error);

  // The file of that index: 0 the file itself, 1 the most recent rotated one.
  static std::filesystem::path rotatedName(const std::filesystem::path& file, std::size_t index);

 private:
  bool holdsTheName(std::uint64_t* size, bool lookAtName);
  bool atTheName(bool lookAtName, std::uint64_t* size, std::string* error);
  bool rotate(std::string* error);

  const std::filesystem::path file_;
  const std::uint64_t maxBytes_;
  const std::size_t keep_;
  int fd_ = -1;
  std::uint64_t dropped_ = 0;  // lines that reached no file since the last one that did
  std::chrono::steady_clock::time_point nameSeenAt_{};  // the last look that found the file at the name
};

}  // namespace platform
