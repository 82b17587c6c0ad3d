// A preload library for the log rotation's tests: another user watching the
// log's folder. Each time the process renames away the file QZ_PLANT_AT
// names (a rotation), a child process with the user id QZ_PLANT_UID puts at
// the freed name what QZ_PLANT says ("fifo", or "link:<target>") before the
// rename returns, so it is there when the process makes the file again.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const int result = real(from, to);
  const char* at = std::getenv("QZ_PLANT_AT");
  const char* what = std::getenv("QZ_PLANT");
  if (result != 0 || at == nullptr || what == nullptr || std::strcmp(from, at) != 0) return result;
  const char* uid = std::getenv("QZ_PLANT_UID");
  const uid_t user = uid ? static_cast<uid_t>(std::atol(uid)) : ::geteuid();
  const bool fifo = std::strcmp(what, "fifo") == 0;
  const char* target = std::strncmp(what, "link:", 5) == 0 ? what + 5 : nullptr;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls a forked child of a threaded process may make.
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    const int made = fifo ? ::mkfifo(at, 0666) : target ? ::symlink(target, at) : -1;
    ::_exit(made == 0 ? 0 : 1);
  }
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
  }
  return result;
}
