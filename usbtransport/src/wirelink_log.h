#pragma once
// Trace lines of the transport, written through the logging library when
// [Log] OutputLog of Wirelink.ini beside the library is 1 (read at load).

#include <cstdarg>

namespace wirelink {

bool logEnabled();
// Reads the setting again (done once when the library loads).
void loadLogSetting();
// One "[Info]" line: printf-style text, its method as source, the source line.
void trace(const char* source, unsigned line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "<method> Start" now and "<method> End" when the scope ends.
class MethodTrace {
 public:
  MethodTrace(const char* method, unsigned line);
  ~MethodTrace();
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;
  // Ends with this text instead of "End".
  void endWith(const char* text) { end_ = text; }

 private:
  const char* method_;
  unsigned line_;
  const char* end_ = "End";
};

}  // namespace wirelink

#define CORE_TRACE(source, ...)                                                  \
  do {                                                                           \
    if (wirelink::logEnabled()) wirelink::trace(source, __LINE__, __VA_ARGS__); \
  } while (0)
#define CORE_METHOD(method) wirelink::MethodTrace methodTrace_(method, __LINE__)
