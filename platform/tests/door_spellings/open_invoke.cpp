#include <fcntl.h>

#include <functional>

extern "C" int spelling(const char* path) { return std::invoke(open, path, O_RDONLY); }
