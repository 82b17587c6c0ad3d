#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" long spelling(const char* path) { return syscall(SYS_openat, AT_FDCWD, path, O_RDONLY); }
