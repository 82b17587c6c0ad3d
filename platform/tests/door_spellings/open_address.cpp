#include <fcntl.h>

extern "C" int spelling(const char* path) {
  auto* const opener = &open;
  return opener(path, O_RDONLY);
}
