#include <cstdio>

extern "C" std::FILE* spelling(const char* path) {
#include "included_def.def"
}
