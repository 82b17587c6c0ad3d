#include <filesystem>

extern "C" bool spelling(const char* from, const char* to) {
  bool (*const copier)(const std::filesystem::path&, const std::filesystem::path&) = &std::filesystem::copy_file;
  return copier(from, to);
}
