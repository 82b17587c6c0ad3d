#include <cstdlib>

extern "C" int spelling(const char* command) { return std::system(command); }
