#include "system_call_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace platform::testfaults {
namespace {

std::atomic<int> fallocateError{0}, exchangeError{0};

struct WriteFault {
  std::mutex lock;
  std::atomic<bool> armed{false};
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t left = 0;
  int error = 0;
};

WriteFault& writeFault() {
  static WriteFault fault;
  return fault;
}

struct CloneFault {
  std::mutex lock;
  dev_t device = 0;
  ino_t inode = 0;
  int left = 0, error = 0;
  bool halfway = false;
};

CloneFault& cloneFault() {
  static CloneFault fault;
  return fault;
}

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void refuseFallocate(int error) { fallocateError = error; }

void refuseExchange(int error) { exchangeError = error; }

void failWritesAfter(const std::filesystem::path& file, std::size_t bytes, int error) {
  WriteFault& f = writeFault();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  std::lock_guard lock(f.lock);
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.left = bytes;
  f.error = error;
  f.armed = true;
}

void stopFailingWrites() { writeFault().armed = false; }

void failClonesInto(const std::filesystem::path& file, int count, int error, bool halfway) {
  CloneFault& f = cloneFault();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  std::lock_guard lock(f.lock);
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.left = count;
  f.error = error;
  f.halfway = halfway;
}

}  // namespace platform::testfaults

using namespace platform::testfaults;

extern "C" __attribute__((visibility("default"))) int fallocate(int fd, int mode, off_t offset, off_t length) {
  static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
  if (const int error = fallocateError.load()) {
    errno = error;
    return -1;
  }
  return real(fd, mode, offset, length);
}

extern "C" __attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir,
                                                                const char* to, unsigned int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (const int error = exchangeError.load(); error != 0 && (flags & RENAME_EXCHANGE) != 0) {
    errno = error;
    return -1;
  }
  return real(fromDir, from, toDir, to, flags);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  WriteFault& f = writeFault();
  struct stat st {};
  if (!f.armed.load() || ::fstat(fd, &st) != 0) return real(fd, data, size);
  std::lock_guard lock(f.lock);
  if (!f.armed.load() || st.st_dev != f.device || st.st_ino != f.inode) return real(fd, data, size);
  if (f.left == 0) {
    errno = f.error;
    return -1;
  }
  const ssize_t n = real(fd, data, std::min(size, f.left));
  if (n > 0) f.left -= static_cast<std::size_t>(n);
  return n;
}

// <sys/ioctl.h> is left out: glibc marks its declaration throw(), which this stand-in does not carry.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list args;
  va_start(args, request);
  void* const argument = va_arg(args, void*);
  va_end(args);
  CloneFault& f = cloneFault();
  struct stat st {}, source {};
  if (request == FICLONE && ::fstat(fd, &st) == 0) {
    std::lock_guard lock(f.lock);
    if (f.left > 0 && st.st_dev == f.device && st.st_ino == f.inode) {
      --f.left;
      const int from = static_cast<int>(reinterpret_cast<long>(argument));
      if (std::exchange(f.halfway, false) && ::fstat(from, &source) == 0 && source.st_size >= 8192) {
        file_clone_range half{from, 0, static_cast<__u64>(source.st_size / 2 / 4096 * 4096), 0};
        real(fd, FICLONERANGE, &half);
      }
      errno = f.error;
      return -1;
    }
  }
  return real(fd, request, argument);
}
