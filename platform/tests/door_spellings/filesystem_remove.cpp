#include <filesystem>

extern "C" bool spelling(const char* path) { return std::filesystem::remove(path); }
