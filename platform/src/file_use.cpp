#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "descriptor_io.h"

namespace platform {
namespace {

bool syncDescriptorOf(const std::filesystem::path& path, int flags, bool regular) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool kind = ::fstat(fd, &st) == 0 && (regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode));
  const bool synced = kind && ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

namespace detail {

bool syncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  return syncDescriptorOf(folder, O_RDONLY | O_DIRECTORY, false);
}

}  // namespace detail

bool syncFileToDisk(const std::filesystem::path& file) {
  // Any descriptor of the file syncs all that was written to it, by whichever descriptor.
  return syncDescriptorOf(file, O_RDONLY, true) && detail::syncFolderOf(file);
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system without the flag (NFS, some FUSE ones): a second link is
  // refused for a name that is taken just as well, and the first one goes after.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    if (errno != EEXIST && errno != ENOENT && errno != EACCES) errno = ENOTSUP;
    return false;
  }
  // Both names now hold the file; one that stays behind (a process that ends
  // here) is another link to what is at `to`.
  if (::unlink(from.c_str()) == 0) return true;
  const int error = errno;
  struct stat moved {}, left {};
  if (::lstat(to.c_str(), &moved) == 0 && ::lstat(from.c_str(), &left) == 0 && moved.st_dev == left.st_dev &&
      moved.st_ino == left.st_ino)
    ::unlink(to.c_str());
  errno = error;
  return false;
}

}  // namespace platform
