#include <spdlog/details/file_helper.h>

extern "C" void spelling(const char* path) {
  spdlog::details::file_helper helper;
  helper.open(path);
}
