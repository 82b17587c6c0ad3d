#include "platform/checked_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "descriptor_io.h"
#include "platform/file_use.h"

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
    case ENXIO: return "a FIFO";
    case EISDIR: return "a folder";
    case EINVAL: return "no regular file";
    case EPERM: return "another user's file or one with other names";
    case EEXIST: return "something else took the name";
    default: return std::strerror(error);
  }
}

// What a rotated name holds: nothing, this user's own log file (a regular
// file with no other name), or anything else, which is not the log's to move.
enum class Holds { Nothing, OwnFile, Other };

Holds holdsAt(const std::filesystem::path& name, std::string* what) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return Holds::Nothing;
    *what = std::strerror(errno);
    return Holds::Other;
  }
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) return Holds::OwnFile;
  *what = S_ISDIR(st.st_mode)   ? "a folder"
          : S_ISLNK(st.st_mode) ? "a link"
          : S_ISFIFO(st.st_mode) ? "a FIFO"
          : S_ISREG(st.st_mode) ? "another user's file or one with other names"
                                : "no regular file";
  return Holds::Other;
}

// The missing folders on the way, as the logging library makes them (0755
// and the umask): however open the umask, no other user may rename or remove
// the log's files in them. A failure shows in the open that follows.
void makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    ::mkdir(at.c_str(), 0755);
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string linesText(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

RotatingLogFile::RotatingLogFile(std::filesystem::path file, std::uint64_t maxBytes, std::size_t keep)
    : file_(std::move(file)), maxBytes_(maxBytes), keep_(std::max<std::size_t>(keep, 1)) {}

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

bool RotatingLogFile::open(std::string* error) {
  int fd = openOwnLog(file_, O_CREAT);
  if (fd < 0 && errno == ENOENT && file_.has_parent_path()) {
    makeFolders(file_.parent_path());
    fd = openOwnLog(file_, O_CREAT);
  }
  if (fd < 0) {
    if (error) *error = refusalText(errno);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

// The link count, on the descriptor at every line, shows the file removed (its
// folder too) or another renamed over it. A look at the name costs a path walk
// and shows only a rename of the file itself, which its owner or the folder's
// alone may make: it comes before a rotation and at most once a second.
bool RotatingLogFile::holdsTheName(std::uint64_t* size, bool lookAtName) {
  struct stat held {};
  if (fd_ < 0 || ::fstat(fd_, &held) != 0 || held.st_nlink == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (lookAtName || now - nameSeenAt_ >= std::chrono::seconds(1)) {
    struct stat named {};
    if (::lstat(file_.c_str(), &named) != 0 || !sameFile(held, named)) return false;
    nameSeenAt_ = now;
  }
  *size = static_cast<std::uint64_t>(held.st_size);
  return true;
}

bool RotatingLogFile::atTheName(bool lookAtName, std::uint64_t* size, std::string* error) {
  if (holdsTheName(size, lookAtName)) return true;
  // Removed, its folder removed, renamed away or another file at the name: made again, never written unnamed.
  std::string why = "taken as it was made";
  if (open(&why) && holdsTheName(size, true)) return true;
  const int refused = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ++dropped_;
  if (error)
    *error = "'" + file_.string() + "' cannot be made (" + why + "): " + linesText(dropped_) +
             " not written to it since the last one";
  errno = refused;
  return false;
}

bool RotatingLogFile::rotate(std::string* error) {
  // The first rotated name that could not take its file, and why.
  std::string lost;
  const auto lose = [&](const std::filesystem::path& file, const std::filesystem::path& at, const std::string& what) {
    if (lost.empty()) lost = "the lines of '" + file.string() + "' were not kept: '" + at.string() + "' is taken (" + what + ")";
  };
  // The older files up by one, the oldest first. One whose next name holds
  // something else goes instead, so that its own name is free for the newer.
  for (std::size_t i = keep_; i >= 2; --i) {
    const std::filesystem::path from = rotatedName(file_, i - 1), to = rotatedName(file_, i);
    std::string what;
    if (holdsAt(from, &what) != Holds::OwnFile) continue;
    const Holds there = holdsAt(to, &what);
    bool moved = false;
    if (there == Holds::OwnFile) moved = ::rename(from.c_str(), to.c_str()) == 0;  // over the oldest, which goes
    if (there == Holds::Nothing) moved = renameNoReplace(from, to);  // never over what came there meanwhile
    if (moved) continue;
    lose(from, to, there == Holds::Other ? what : std::string("not free"));
    ::unlink(from.c_str());
  }
  // The new file is made at number 1 and changes names with the current one
  // in one step: the log's name is never free for another user to take.
  const std::filesystem::path first = rotatedName(file_, 1);
  std::string what;
  Holds atFirst = holdsAt(first, &what);
  if (atFirst == Holds::OwnFile) {
    what = "not free";
    if (::unlink(first.c_str()) == 0) atFirst = Holds::Nothing;  // one kept: it goes
  }
  const int fresh = atFirst == Holds::Nothing ? openOwnLog(first, O_CREAT | O_EXCL) : -1;
  if (fresh < 0 && atFirst == Holds::Nothing) what = refusalText(errno);
  if (fresh >= 0) {
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, file_.c_str(), RENAME_EXCHANGE) == 0) {
      ::close(fd_);
      fd_ = fresh;
      if (!lost.empty() && error) *error = lost;
      return lost.empty();
    }
    const int refused = errno;
    ::close(fresh);
    if (refused == EINVAL || refused == ENOSYS || refused == ENOTSUP) {
      // A file system that cannot exchange names: the current file over the
      // new one, then the log's name made afresh. What another user puts
      // there in between is refused, and the lines wait for the name.
      if (::rename(file_.c_str(), first.c_str()) == 0) {
        ::close(fd_);
        fd_ = openOwnLog(file_, O_CREAT | O_EXCL);
        if (fd_ >= 0 && lost.empty()) return true;
        if (error) *error = fd_ < 0 ? "the new '" + file_.string() + "' is refused (" + refusalText(errno) + ")" : lost;
        return false;
      }
    }
    ::unlink(first.c_str());  // still the empty new file: nobody else may remove or replace it
    what = std::strerror(refused);
  }
  // Number 1 cannot take the current file: its lines go, and it keeps the log's name.
  lost.clear();
  lose(file_, first, what);
  if (::ftruncate(fd_, 0) != 0) lost += "; nor could it be emptied: " + std::string(std::strerror(errno));
  if (error) *error = lost;
  return false;
}

bool RotatingLogFile::write(std::string_view text, std::string* error) {
  std::uint64_t size = 0;
  if (!atTheName(false, &size, error)) return false;
  // An empty file is written even past the maximum (a line longer than it).
  const auto full = [&] { return size > 0 && size + text.size() > maxBytes_; };
  // Only the file at the name is rotated: one renamed away keeps its lines.
  if (full() && !atTheName(true, &size, error)) return false;
  bool kept = true;
  if (full()) kept = rotate(error);
  if (fd_ < 0 || !detail::writeAll(fd_, text.data(), text.size())) {
    const int failed = fd_ < 0 ? ENOENT : errno;
    ++dropped_;
    if (error && fd_ >= 0)
      *error = "'" + file_.string() + "' cannot be written (" + std::strerror(failed) + "): " + linesText(dropped_) +
               " not written to it since the last one";
    errno = failed;
    return false;
  }
  dropped_ = 0;
  return kept;
}

}  // namespace platform
