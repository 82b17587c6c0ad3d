#include <map>
#include <memory>
#include <mutex>

#include "monitoring/log4wv.h"
#include "platform/text.h"

namespace log4wv {
namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Write(const std::wstring& logger, int level, const std::wstring& text) {
  std::lock_guard lock(g_lock);
  if (g_lines.size() >= 100000) return;
  g_lines.push_back(platform::wideToUtf8(logger).value_or("?") + " " + std::to_string(level) + " " +
                    platform::wideToUtf8(text).value_or("?"));
}

class NamedLogger : public Logger {
 public:
  explicit NamedLogger(std::wstring name) : name_(std::move(name)) {}
  void Log(const Level& level, const std::wstring& text) override { Write(name_, level.Value(), text); }
  void Debug(const std::wstring& text) override { Write(name_, DebugLevel, text); }
  const std::wstring& Name() const override { return name_; }

 private:
  std::wstring name_;
};

class LoggerHierarchy : public Hierarchy {
 public:
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  Logger* GetLogger(const std::wstring& name) override {
    std::lock_guard lock(lock_);
    auto& logger = loggers_[name];
    if (!logger) logger = std::make_unique<NamedLogger>(name);
    return logger.get();
  }

 private:
  std::mutex lock_;
  std::map<std::wstring, std::unique_ptr<NamedLogger>> loggers_;
};

LoggerHierarchy& TheHierarchy() {
  static LoggerHierarchy h;
  return h;
}

LogManagerHolder& Holder() {
  static LogManagerHolder holder{&TheHierarchy()};
  return holder;
}

class Control : public IMonitoringControl {
 public:
  std::vector<std::string> Lines() const override {
    std::lock_guard lock(g_lock);
    return g_lines;
  }
  void Clear() override {
    std::lock_guard lock(g_lock);
    g_lines.clear();
  }
  void SetHierarchyPresent(bool present) override { Holder().hierarchy = present ? &TheHierarchy() : nullptr; }
};

}  // namespace

LogManagerHolder& GetLogManager() { return Holder(); }

Level GetLevel(ELevel level) { return Level(static_cast<int>(level)); }

}  // namespace log4wv

extern "C" log4wv::LogManagerHolder* log4wv_GetLogManager() { return &log4wv::GetLogManager(); }

extern "C" int log4wv_GetLevel(int level, log4wv::Level* out) {
  if (!out) return 0;
  *out = log4wv::GetLevel(static_cast<log4wv::ELevel>(level));
  return 1;
}

extern "C" log4wv::IMonitoringControl* Monitoring_Control() {
  static log4wv::Control control;
  return &control;
}
