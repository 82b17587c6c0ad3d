#include <filesystem>

extern "C" void spelling(const char* path) { std::filesystem::resize_file(path, 0); }
