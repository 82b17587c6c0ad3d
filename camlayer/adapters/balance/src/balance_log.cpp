#include "balance_log.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "monitoring/log4wv.h"
#include "platform/module.h"

namespace kvi::cam {

namespace {

std::mutex g_lock;
std::map<std::wstring, log4wv::Logger*> g_loggers;

// The library as the process already holds it; it is never loaded for us.
std::unique_ptr<platform::Module> LoadedMonitoring() {
  return platform::Module::loaded(platform::moduleFileName(log4wv::kLibraryBaseName));
}

log4wv::Logger* FindLogger(const platform::Module& module, const wchar_t* name) {
  std::lock_guard lock(g_lock);
  if (const auto it = g_loggers.find(name); it != g_loggers.end()) return it->second;
  auto manager = reinterpret_cast<log4wv::GetLogManagerFunction>(module.symbol("log4wv_GetLogManager"));
  if (!manager) return nullptr;
  log4wv::LogManagerHolder* holder = manager();
  if (!holder || !holder->hierarchy)
    throw std::runtime_error(std::string("Singleton instance of ") + typeid(log4wv::Hierarchy).name() +
                             " does not exists!");
  log4wv::Logger* logger = holder->hierarchy->GetLogger(name);
  g_loggers[name] = logger;
  return logger;
}

}  // namespace

void LogBalanceLine(const wchar_t* loggerName, const std::wstring& line) {
  if (line.empty()) return;
  const auto module = LoadedMonitoring();
  if (!module) return;
  try {
    log4wv::Logger* logger = FindLogger(*module, loggerName);
    if (!logger) return;
    log4wv::Level level(5);
    if (auto getLevel = reinterpret_cast<log4wv::GetLevelFunction>(module->symbol("log4wv_GetLevel")))
      getLevel(5, &level);
    logger->Log(level, line);
  } catch (const std::exception&) {
    // A log manager not set up yet loses the line, never the frame call.
  }
}

}  // namespace kvi::cam
