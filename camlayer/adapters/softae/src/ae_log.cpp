#include "ae_log.h"

#include <atomic>
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "monitoring/log4wv.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"

namespace kvi::cam {

namespace {

// Written and read by the frame threads of several adapters.
std::atomic<bool> g_logSwitch{false};
std::atomic<int> g_monitoring{-1};  // -1 not probed, 0 absent, 1 present
std::atomic<bool> g_monitoringAllowed{true};

std::mutex g_loggerLock;
std::unique_ptr<platform::Module> g_module;
log4wv::Logger* g_logger = nullptr;

std::mutex g_pathLock;
std::filesystem::path g_testPath;

std::filesystem::path MonitoringFile(const std::filesystem::path& folder) {
  return folder / platform::moduleFileName(log4wv::kLibraryBaseName);
}

std::unique_ptr<platform::Module> LoadMonitoring() {
  const auto beside = platform::modulePathOf(reinterpret_cast<const void*>(&GetSoftAELogger)).parent_path();
  auto module = platform::Module::load(MonitoringFile(beside));
  if (!module) module = platform::Module::load(MonitoringFile(platform::programFolder()));
  return module;
}

void ToDebugger(const std::wstring& text) {
  platform::outputDebugString(platform::wideToUtf8(L"Acquisition.SoftAE: " + text + L"\n").value_or(""));
}

}  // namespace

std::filesystem::path SoftAESettingsPath() {
  {
    std::lock_guard lock(g_pathLock);
    if (!g_testPath.empty()) return g_testPath;
  }
  auto path = platform::modulePathOf(reinterpret_cast<const void*>(&SoftAESettingsPath));
  return path.replace_extension("ini");
}

void SetSoftAESettingsPathForTests(const std::filesystem::path& path) {
  std::lock_guard lock(g_pathLock);
  g_testPath = path;
}

void ReadSoftAELogSwitch() { g_logSwitch = platform::ini::getInt(SoftAESettingsPath(), "Log", "UseLog", 0) != 0; }
void SetSoftAELogSwitch(bool on) { g_logSwitch = on; }
bool SoftAELogSwitch() { return g_logSwitch.load(); }

log4wv::Logger* GetSoftAELogger() {
  if (g_monitoring.load() == -1) {
    // Probed once: loaded and let go again.
    const bool present = g_monitoringAllowed.load() && LoadMonitoring() != nullptr;
    g_monitoring = present ? 1 : 0;
  }
  if (g_monitoring.load() == 0) return nullptr;
  std::lock_guard lock(g_loggerLock);
  if (g_logger) return g_logger;
  if (!g_module) g_module = LoadMonitoring();
  auto manager = g_module ? reinterpret_cast<log4wv::GetLogManagerFunction>(g_module->symbol("log4wv_GetLogManager"))
                          : nullptr;
  if (!manager) return nullptr;
  log4wv::LogManagerHolder* holder = manager();
  if (!holder || !holder->hierarchy)
    throw std::runtime_error(std::string("Singleton instance of ") + typeid(log4wv::Hierarchy).name() +
                             " does not exists!");
  g_logger = holder->hierarchy->GetLogger(L"Acquisition.SoftAE");
  return g_logger;
}

void ResetSoftAELoggerForTests(bool allowMonitoring) {
  std::lock_guard lock(g_loggerLock);
  g_logger = nullptr;
  g_monitoring = -1;
  g_monitoringAllowed = allowMonitoring;
}

namespace {

// A missing log manager must not end a frame call: its text goes to the debugger instead.
log4wv::Logger* LoggerOrNone() {
  try {
    return GetSoftAELogger();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void LogDebugText(const std::wstring& text) {
  if (log4wv::Logger* logger = LoggerOrNone()) {
    logger->Debug(text);
    return;
  }
  ToDebugger(text);
}

void LogText(int level, const std::wstring& text) {
  if (log4wv::Logger* logger = LoggerOrNone()) {
    log4wv::Level value(level);
    auto getLevel = g_module ? reinterpret_cast<log4wv::GetLevelFunction>(g_module->symbol("log4wv_GetLevel")) : nullptr;
    if (getLevel) getLevel(level, &value);
    logger->Log(value, text);
    return;
  }
  ToDebugger(text);
}

std::wstring AEResultLine(std::uint32_t flags, double ratio, std::uint64_t projectedNs, std::uint64_t oldWorkNs,
                          std::uint64_t newWorkNs, double oldGain, double newGain, int* level) {
  std::wostringstream line;
  line << L"Result code: ";
  int lv = 5;
  if (flags & 0x80000000u) {
    line << L"Error in Software AE";
    lv = 7;
  } else {
    static const std::pair<std::uint32_t, const wchar_t*> names[] = {
        {0x1, L"Pending"},       {0x2, L"sloppy, "},   {0x4, L"too bright, "}, {0x8, L"too dark, "},
        {0x2000, L"identical histogram, "}, {0x10, L"bright, "}, {0x20, L"dark, "}, {0x40, L"good, "},
        {0x80, L"unsatisfying, "}, {0x100, L"bad adaption, "}};
    for (const auto& [bit, text] : names)
      if (flags & bit) line << text;
    lv = (flags & 0x2002u) ? 6 : 5;
  }
  line << L"AE Ratio: " << std::setw(5) << ratio << L", ";
  line << L"Action: ";
  const bool exposure = flags & 0x200u, gain = flags & 0x400u;
  if (!exposure && !gain) line << L"none";
  if (exposure) line << L"exposure change, ";
  if (gain) line << L"gain change, ";
  if (!(flags & 0x1u) && (exposure || gain)) {
    line << L"new proj exp: " << std::setw(10) << projectedNs / 1e6 << L" ms";
    line << L", old work exp: " << std::setw(10) << oldWorkNs / 1e6 << L" ms";
    line << L", new work exp: " << std::setw(10) << newWorkNs / 1e6 << L" ms";
    line << L", old gain: " << std::setw(5) << oldGain << L", new gain: " << std::setw(5) << newGain;
    lv = 3;
  }
  if (level) *level = lv;
  return line.str();
}

void LogAEResult(std::uint32_t flags, double ratio, std::uint64_t projectedNs, std::uint64_t oldWorkNs,
                 std::uint64_t newWorkNs, double oldGain, double newGain) {
  if (!g_logSwitch.load()) return;
  int level = 5;
  const std::wstring line = AEResultLine(flags, ratio, projectedNs, oldWorkNs, newWorkNs, oldGain, newGain, &level);
  LogText(level, line);
}

}  // namespace kvi::cam
