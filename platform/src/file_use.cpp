#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "descriptor_io.h"

namespace platform {
namespace {

// The fault a test set on the syncs of one folder.
struct InjectedFault {
  std::mutex lock;
  std::filesystem::path folder;
  SyncFault fault = SyncFault::None;
  int times = 0;
};

InjectedFault& injected() {
  static InjectedFault fault;
  return fault;
}

std::filesystem::path normalFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(folder, ec);
  std::filesystem::path normal = (ec ? folder : full).lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

// The fault of that kind is set for the folder, and this sync meets it
// (counted, unless only looked at).
bool faultHits(const std::filesystem::path& folder, SyncFault kind, bool count = true) {
  InjectedFault& f = injected();
  std::lock_guard lock(f.lock);
  if (f.fault != kind || f.times == 0 || normalFolder(folder) != f.folder) return false;
  if (count && f.times > 0) --f.times;
  return true;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A descriptor that reads nothing, only syncs: opened without blocking.
int openToSync(const std::filesystem::path& path, int flags) {
  return ::open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The descriptor, of a regular file or a folder as asked, synced (errno set when not).
bool syncDescriptor(int fd, bool regular, SyncFault fault, const std::filesystem::path& folder) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!(regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode))) {
    errno = regular ? EINVAL : ENOTDIR;
    return false;
  }
  if (faultHits(folder, fault)) {
    errno = EIO;
    return false;
  }
  return ::fsync(fd) == 0;
}

enum class FolderSync { Synced, NotSyncable, Failed };

FolderSync syncFolder(const std::filesystem::path& file) {
  const std::filesystem::path folder = folderOf(file);
  if (faultHits(folder, SyncFault::FolderOpenRefused) || faultHits(folder, SyncFault::FileSystemSyncFails, false)) {
    errno = EACCES;
    return FolderSync::NotSyncable;
  }
  // A folder one may write but not read cannot be opened to be synced: the
  // names in it are then the file system's to write out.
  const int fd = openToSync(folder, O_DIRECTORY);
  if (fd < 0) return FolderSync::NotSyncable;
  const bool synced = syncDescriptor(fd, false, SyncFault::FolderSyncFails, folder);
  const int error = errno;
  ::close(fd);
  errno = error;
  if (synced) return FolderSync::Synced;
  // A file system that keeps no folder syncs has nothing of ours to lose.
  return error == EINVAL || error == ENOTSUP ? FolderSync::NotSyncable : FolderSync::Failed;
}

// The whole file system of the descriptor synced, its folders' entries with
// the rest: what stands in for a folder that cannot be synced itself.
bool syncFileSystem(int fd, const std::filesystem::path& folder) {
  if (faultHits(folder, SyncFault::FileSystemSyncFails)) {
    errno = EIO;
    return false;
  }
  return ::syncfs(fd) == 0;
}

}  // namespace

namespace detail {

bool syncFolderOf(const std::filesystem::path& file) { return syncFolder(file) == FolderSync::Synced; }

}  // namespace detail

bool syncFileToDisk(const std::filesystem::path& file) {
  // Any descriptor of the file syncs all that was written to it, by whichever descriptor.
  const int fd = openToSync(file, 0);
  if (fd < 0) return false;
  const bool synced = syncDescriptor(fd, true, SyncFault::FileSyncFails, folderOf(file));
  ::close(fd);
  return synced && detail::syncFolderOf(file);
}

DiskSync syncWrittenFile(int fd, const std::filesystem::path& name) {
  if (fd < 0) {
    errno = EBADF;
    return DiskSync::Failed;
  }
  if (!syncDescriptor(fd, true, SyncFault::FileSyncFails, folderOf(name))) return DiskSync::Failed;
  switch (syncFolder(name)) {
    case FolderSync::Synced: return DiskSync::Synced;
    case FolderSync::NotSyncable:
      // A folder one may write but not open (mode 1733), or one whose file
      // system takes no folder syncs: the file's entry reaches the disk with
      // the file system's own sync.
      return syncFileSystem(fd, folderOf(name)) ? DiskSync::Synced : DiskSync::BytesOnly;
    case FolderSync::Failed: break;
  }
  return DiskSync::Failed;
}

void setSyncFaultForTests(const std::filesystem::path& folder, SyncFault fault, int times) {
  InjectedFault& f = injected();
  std::lock_guard lock(f.lock);
  f.folder = normalFolder(folder);
  f.fault = fault;
  f.times = fault == SyncFault::None ? 0 : times;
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
