#pragma once
// Error reporting of the producer: an ErrorReport collects a GenTL code and an
// English text and, when it goes out of scope, stores both as the calling
// thread's last error, which GCGetLastError hands out.

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "gentl/gentl.h"

namespace VRN_GenTL {

using GenTL::GC_ERROR;

class LastErrorStore {
 public:
  // Records (code, text) for the calling thread unless its guard is raised.
  void Set(GC_ERROR code, const std::string& text);
  // The calling thread's record; a stale one reads (0, "No Error").
  void Get(GC_ERROR& code, std::string& text);
  // Makes every thread's record stale at once.
  void Invalidate() { generation_.fetch_add(1); }

 private:
  std::atomic<uint64_t> generation_{1};
};

// While raised on a thread, nothing is stored as that thread's last error.
class LastErrorGuard {
 public:
  LastErrorGuard();
  ~LastErrorGuard();
  LastErrorGuard(const LastErrorGuard&) = delete;
  LastErrorGuard& operator=(const LastErrorGuard&) = delete;
  static bool Raised();
};

// Lower-case hexadecimal without prefix, as addresses and statuses are printed.
struct Hex {
  uint64_t value;
};
inline std::ostream& operator<<(std::ostream& out, Hex h) { return out << std::hex << h.value << std::dec; }

class ErrorReport {
 public:
  explicit ErrorReport(GC_ERROR code) : code_(code) {}
  ~ErrorReport();
  ErrorReport(const ErrorReport&) = delete;
  ErrorReport& operator=(const ErrorReport&) = delete;

  template <typename T>
  ErrorReport& operator<<(const T& part) {
    text_ << part;
    return *this;
  }
  GC_ERROR Code() const { return code_; }

 private:
  std::ostringstream text_;
  GC_ERROR code_;
};

// Reports code and the streamed parts; returns the code.
template <typename... Parts>
GC_ERROR Fail(GC_ERROR code, const Parts&... parts) {
  ErrorReport report(code);
  (report << ... << parts);
  return code;
}

}  // namespace VRN_GenTL
