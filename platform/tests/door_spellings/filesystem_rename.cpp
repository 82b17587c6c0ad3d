#include <filesystem>

extern "C" void spelling(const char* from, const char* to) { std::filesystem::rename(from, to); }
