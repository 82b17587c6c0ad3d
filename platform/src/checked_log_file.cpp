#include "platform/checked_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "descriptor_io.h"

namespace platform {
namespace {

// A descriptor of the log file opened with these flags through the checked
// open (no waiting for a FIFO's reader, a regular file only), never through a
// link at the name, and kept only when it is this user's with no other name;
// -1 (errno set) else.
int openOwnLog(const std::filesystem::path& file, int flags) {
  const int fd = detail::openRegularWithFlags(file, flags | O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_nlink == 1) return fd;
  ::close(fd);
  errno = EPERM;  // another user's, or a hard link to a file that has other names
  return -1;
}

std::string refusalText(int error) {
  switch (error) {
    case ELOOP: return "a link";
    case EINVAL: return "no regular file";
    case EPERM: return "another user's file or one with other names";
    case EEXIST: return "something else took the name";
    default: return std::strerror(error);
  }
}

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path file, std::uint64_t maxBytes, std::size_t keep)
    : file_(std::move(file)), maxBytes_(maxBytes), keep_(keep) {}

RotatingLogFile::~RotatingLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingLogFile::rotatedName(const std::filesystem::path& file, std::size_t index) {
  if (index == 0) return file;
  // The extension is what follows the last dot of the name, unless the dot
  // begins the name (a hidden file), ends it, or lies in a folder's name.
  const std::string name = file.string();
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  const bool hasExtension = dot != std::string::npos && dot != 0 && dot != name.size() - 1 &&
                            (slash == std::string::npos || slash + 1 < dot);
  if (!hasExtension) return name + "." + std::to_string(index);
  return name.substr(0, dot) + "." + std::to_string(index) + name.substr(dot);
}

bool RotatingLogFile::open() {
  int fd = openOwnLog(file_, O_CREAT);
  if (fd < 0 && errno == ENOENT && file_.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    fd = openOwnLog(file_, O_CREAT);
  }
  if (fd < 0) return false;
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool RotatingLogFile::rotate(std::string* error) {
  for (std::size_t i = keep_; i > 0; --i) {
    const std::filesystem::path from = rotatedName(file_, i - 1);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) continue;
    // By name, whatever is there: nothing is opened on the way.
    std::filesystem::rename(from, rotatedName(file_, i), ec);
    if (ec) {
      if (error) *error = "cannot rename '" + from.string() + "': " + ec.message();
      return false;
    }
  }
  // The file written so far has its new name; the name is taken afresh, so
  // anything another user put there since is refused.
  const int fd = openOwnLog(file_, O_CREAT | O_EXCL);
  if (fd < 0) {
    if (error) *error = "the new '" + file_.string() + "' is refused (" + refusalText(errno) + ")";
    return false;
  }
  ::close(fd_);
  fd_ = fd;
  return true;
}

bool RotatingLogFile::write(std::string_view text, std::string* error) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool rotated = true;
  if (size_ + text.size() > maxBytes_) {
    struct stat st {};
    // An empty file is written even past the maximum (a line longer than it).
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) rotated = rotate(error);
    size_ = 0;
  }
  if (!detail::writeAll(fd_, text.data(), text.size())) return false;
  size_ += text.size();
  return rotated;
}

}  // namespace platform
