#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {
namespace {

// Searches every process's descriptors for the file; true also when some
// process's could not be read.
bool openInSomeProcess(dev_t device, ino_t inode) {
  std::error_code ec;
  std::filesystem::directory_iterator processes("/proc", ec);
  if (ec) return true;
  bool unseen = false;
  for (const auto& process : processes) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code listError;
    std::filesystem::directory_iterator fds(process.path() / "fd", listError);
    if (listError) {
      // A process that ended meanwhile holds nothing; one we may not look into might.
      if (listError != std::errc::no_such_file_or_directory) unseen = true;
      continue;
    }
    for (const auto& fd : fds) {
      struct stat st {};
      if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
    }
  }
  return unseen;
}

}  // namespace

bool fileOpenAnywhere(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;
  }
  // A write lease is granted only while no other descriptor has the file open.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return false;
  }
  const int leaseError = errno;
  ::close(fd);
  if (leaseError == EAGAIN || leaseError == EBUSY) return true;
  // No lease here (another owner's file, a file system without leases): look through the processes.
  return openInSomeProcess(st.st_dev, st.st_ino);
}

std::uint64_t bytesFreedByRemoving(const std::filesystem::path& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || fileOpenAnywhere(name)) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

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

bool syncFileToDisk(const std::filesystem::path& file) {
  // Any descriptor of the file syncs all that was written to it, by whichever descriptor.
  if (!syncDescriptorOf(file, O_RDONLY, true)) return false;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  return syncDescriptorOf(folder, O_RDONLY | O_DIRECTORY, false);
}

}  // namespace platform
