#include <spdlog/sinks/daily_file_sink.h>

#include <memory>

extern "C" void* spelling(const char* pattern) {
  static auto sink = std::make_shared<spdlog::sinks::daily_file_format_sink_mt>(pattern, 0, 0);
  return sink.get();
}
