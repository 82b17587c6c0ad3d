#include <cstdio>

extern "C" std::FILE* spelling(const char* path) { return std::fopen(path, "rb"); }
