#include <fcntl.h>

extern "C" int spelling(const char* path) {
  int (*const opener)(const char*, int, ...) = open;
  return opener(path, O_RDONLY);
}
