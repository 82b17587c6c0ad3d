#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// A read-only descriptor of a regular file, opened without blocking, then set
// back to blocking reads (a regular file never blocks anyway); -1 otherwise.
int openRegular(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The whole file within maxBytes, or with `cut` its first maxBytes. A read
// error fails the whole read, and ends a cut read where it happened.
FileRead readRegular(const std::filesystem::path& file, std::size_t maxBytes, bool cut, std::string* text) {
  if (text) text->clear();
  const int fd = openRegular(file);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  std::string out;
  FileRead result = FileRead::Read;
  char chunk[16384];
  for (;;) {
    const std::size_t room = cut ? std::min(sizeof chunk, maxBytes - out.size()) : sizeof chunk;
    if (room == 0) break;
    const ssize_t n = ::read(fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (!cut) result = FileRead::Unreadable;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      result = FileRead::Unreadable;
      break;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (result == FileRead::Read && text) *text = std::move(out);
  return result;
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string* text) {
  return readRegular(file, maxBytes, false, text);
}

FileRead readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes, std::string* text) {
  return readRegular(file, maxBytes, true, text);
}

std::FILE* openRegularFile(const std::filesystem::path& file) {
  const int fd = openRegular(file);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "r");
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace platform
