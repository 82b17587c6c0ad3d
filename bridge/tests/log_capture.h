#pragma once
// Collects what one named bridge logger writes while the capture lives.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qzbridge/logging.h"

namespace qzbridge::testing {

class LogCapture {
 public:
  explicit LogCapture(const std::string& name)
      : logger_(getLogger(name)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
        oldLevel_(logger_->level()) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(oldLevel_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines as "<level> <text>".
  std::vector<std::string> lines() const {
    auto all = sink_->last_formatted();
    for (auto& l : all)
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return all;
  }
  bool contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum oldLevel_;
};

}  // namespace qzbridge::testing
