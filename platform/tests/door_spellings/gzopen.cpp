#include <zlib.h>

extern "C" void* spelling(const char* path) { return gzopen(path, "rb"); }
