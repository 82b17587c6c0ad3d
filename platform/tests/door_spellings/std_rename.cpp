#include <cstdio>

extern "C" int spelling(const char* from, const char* to) { return std::rename(from, to); }
