#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool syncFileToDisk(const std::filesystem::path& file) {
  // Any descriptor of the file syncs all that was written to it, by whichever descriptor.
  if (!syncDescriptorOf(file, O_RDONLY, true)) return false;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  return syncDescriptorOf(folder, O_RDONLY | O_DIRECTORY, false);
}

}  // namespace platform
