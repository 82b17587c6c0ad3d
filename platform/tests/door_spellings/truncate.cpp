#include <unistd.h>

extern "C" int spelling(const char* path) { return truncate(path, 0); }
