#include <cstdio>

extern "C" std::FILE* spelling(const char* path) { return fo\
pen(path, "r"); }
