// A preload library for the log rotation's tests: another user watching the
// log's folder. Each time the process renames or removes a file at a name in
// the folder QZ_PLANT_IN (a rotation moving its files up), a child process with
// the user id QZ_PLANT_UID puts at the freed name what QZ_PLANT says ("fifo",
// "file", or "link:<target>") before the rename returns, so it is there when
// the process looks at the name again. An exchange of two names frees none;
// with QZ_NO_EXCHANGE set, it is refused as a file system without it refuses it.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The other user's own text, in the files it plants.
constexpr char kTheirs[] = "the other user's own\n";

void plantAt(const char* freed) {
  const char* in = std::getenv("QZ_PLANT_IN");
  const char* what = std::getenv("QZ_PLANT");
  if (in == nullptr || what == nullptr) return;
  const std::string name(freed);
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos || name.substr(0, slash) != in) return;
  const char* uid = std::getenv("QZ_PLANT_UID");
  const uid_t user = uid ? static_cast<uid_t>(std::atol(uid)) : ::geteuid();
  const char* target = std::strncmp(what, "link:", 5) == 0 ? what + 5 : nullptr;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls a forked child of a threaded process may make.
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    int made = -1;
    if (std::strcmp(what, "fifo") == 0) {
      made = ::mkfifo(freed, 0666);
    } else if (std::strcmp(what, "file") == 0) {
      const int fd = ::open(freed, O_WRONLY | O_CREAT | O_EXCL, 0644);
      made = fd >= 0 && ::write(fd, kTheirs, sizeof kTheirs - 1) == sizeof kTheirs - 1 ? ::close(fd) : -1;
    } else if (target != nullptr) {
      made = ::symlink(target, freed);
    }
    ::_exit(made == 0 ? 0 : 1);
  }
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  if (result == 0) plantAt(from);
  return result;
}

extern "C" __attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir,
                                                                const char* to, unsigned int flags) {
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = reinterpret_cast<Renameat2>(dlsym(RTLD_NEXT, "renameat2"));
  if ((flags & RENAME_EXCHANGE) != 0 && std::getenv("QZ_NO_EXCHANGE") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int result = real(fromDir, from, toDir, to, flags);
  if (result == 0 && (flags & RENAME_EXCHANGE) == 0 && fromDir == AT_FDCWD) plantAt(from);
  return result;
}

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  const int result = real(path);
  if (result == 0) plantAt(path);
  return result;
}
