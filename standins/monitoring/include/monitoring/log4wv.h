#pragma once
// Stand-in for the outside monitoring library "Monitoring" (namespace log4wv):
// a log manager whose hierarchy hands out named loggers, numeric levels, and
// lines written where tests read them. The adapters bind it at run time
// through the C entry points below; it is never needed for them to load.

#include <cstdint>
#include <string>
#include <vector>

#define LOG4WV_API __attribute__((visibility("default")))

namespace log4wv {

enum ELevel : int { Trace = 1, DebugLevel = 2, Info = 3, Notice = 4, Warn = 5, Error = 6, Fatal = 7 };

class LOG4WV_API Level {
 public:
  explicit Level(int value) : value_(value) {}
  int Value() const { return value_; }

 private:
  int value_;
};

class LOG4WV_API Logger {
 public:
  virtual ~Logger() = default;
  virtual void Log(const Level& level, const std::wstring& text) = 0;
  virtual void Debug(const std::wstring& text) = 0;
  virtual const std::wstring& Name() const = 0;
};

class LOG4WV_API Hierarchy {
 public:
  virtual ~Hierarchy() = default;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  // The fifth operation: the logger of that name, made on first request.
  virtual Logger* GetLogger(const std::wstring& name) = 0;
};

// The log manager's singleton holder; its first member is the hierarchy, null
// while the log manager is not set up.
struct LogManagerHolder {
  Hierarchy* hierarchy = nullptr;
};

LOG4WV_API LogManagerHolder& GetLogManager();
LOG4WV_API Level GetLevel(ELevel level);

// Control surface for tests.
class LOG4WV_API IMonitoringControl {
 public:
  virtual ~IMonitoringControl() = default;
  // "<logger> <level> <text>" per written line; Debug writes level 2.
  virtual std::vector<std::string> Lines() const = 0;
  virtual void Clear() = 0;
  // Without a hierarchy the holder's first member stays null.
  virtual void SetHierarchyPresent(bool present) = 0;
};

}  // namespace log4wv

// What the plug-ins bind by name.
extern "C" {
LOG4WV_API log4wv::LogManagerHolder* log4wv_GetLogManager();
LOG4WV_API int log4wv_GetLevel(int level, log4wv::Level* out);
LOG4WV_API log4wv::IMonitoringControl* Monitoring_Control();
}

namespace log4wv {
inline constexpr const char* kLibraryBaseName = "Monitoring";
using GetLogManagerFunction = LogManagerHolder* (*)();
using GetLevelFunction = int (*)(int, Level*);
using ControlFunction = IMonitoringControl* (*)();
}  // namespace log4wv
