#include "core/status.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>

namespace pxcore::internal {

namespace {
const std::map<int32_t, const char*>& StatusTable() {
  static const std::map<int32_t, const char*> table = {
      {0, "Success"},
      {-1001, "ErrorZorpu"},
      {-1002, "NotInitializedZorpu"},
      {-1003, "NotImplementedZorpu"},
      {-1004, "ResourceInUseZorpu"},
      {-1005, "AccessDeniedZorpu"},
      {-1006, "InvalidHandleZorpu"},
      {-1007, "InvalidIdZorpu"},
      {-1008, "NoDataZorpu"},
      {-1009, "InvalidParameterZorpu"},
      {-1010, "IoZorpu"},
      {-1011, "TimeoutZorpu"},
      {-1012, "AbortZorpu"},
      {-1013, "InvalidBufferZorpu"},
      {-1014, "NotAvailableZorpu"},
      {-1015, "InvalidAddressZorpu"},
      {-1016, "BufferToSmallZorpu"},
      {-1017, "InvalidIndexZorpu"},
      {-1018, "ParsingChunkDataZorpu"},
      {-1019, "InvalidValueZorpu"},
      {-1020, "ResourceExhaustedZorpu"},
      {-1021, "OutOfMemoryZorpu"},
      {-1022, "BusyZorpu"},
      {-10000, "CustomIdZorpu"},
      {1, "Error"},
      {2, "InvalidHandle"},
      {3, "Io"},
      {4, "BufferToSmall"},
      {5, "InvalidArgument"},
      {6, "OutOfRange"},
      {7, "ImageFormatNotSupported"},
      {8, "ImageFormatInterpretationError"},
  };
  return table;
}

struct TraceState {
  std::mutex mutex;
  TraceSink sink;
  std::atomic<bool> hasSink{false};
  bool toStderr = false;
  TraceState() {
    const char* env = std::getenv("PXCORE_DEBUG_TRACE");
    toStderr = env && *env && std::string(env) != "0";
  }
};

TraceState& Trace() {
  static TraceState state;
  return state;
}
}  // namespace

std::string ImgStatusCodeToString(const ImgStatusCode& status) {
  const auto value = static_cast<int32_t>(status);
  std::string text = "Unknown";
  const auto& table = StatusTable();
  if (auto it = table.find(value); it != table.end()) text = it->second;
  return text + "[" + std::to_string(value) + "]";
}

const char* ModuleText(ModuleId id) {
  switch (id) {
    case ModuleId::Default: return "pxcore_Default";
    case ModuleId::Io: return "pxcore_io";
    case ModuleId::Processing: return "pxcore_processing";
    case ModuleId::Pixel: return "pxcore_pixel";
    case ModuleId::Buffer: return "pxcore_buffer";
    case ModuleId::Pipeline: return "pxcore_pipeline";
  }
  return "pxcore_unknown";
}

std::string FormatTraceLine(const std::string& message, const std::string& moduleText,
                            uint32_t level) {
  std::ostringstream out;
  out << "|" << "X" << "| " << std::left << std::setw(20) << moduleText << "| "
      << std::string(4u * level, ' ') << message << "\n";
  out.flush();
  return out.str();
}

uint32_t& TraceNestingLevel() {
  thread_local uint32_t level = 0;
  return level;
}

void SetTraceSink(TraceSink sink) {
  auto& t = Trace();
  std::lock_guard lock(t.mutex);
  t.sink = std::move(sink);
  t.hasSink.store(static_cast<bool>(t.sink), std::memory_order_release);
}

void DebugOutput(const std::string& line) {
  auto& t = Trace();
  if (t.toStderr) std::fputs(line.c_str(), stderr);
  if (!t.hasSink.load(std::memory_order_acquire)) return;
  std::lock_guard lock(t.mutex);
  if (t.sink) t.sink(line);
}

ModuleException ReportModuleException(ModuleId module, ImgStatusCode status,
                                      const std::string& location, const std::string& text) {
  const std::string message = "Exception (status=" + ImgStatusCodeToString(status) +
                              ", location=" + location + ", txt=" + text + ")";
  DebugOutput(FormatTraceLine(message, ModuleText(module), TraceNestingLevel()));
  return ModuleException(status, static_cast<uint16_t>(module), location, text);
}

}  // namespace pxcore::internal

namespace zorpu::conversion {
std::string StatusToText(const StatusCode& status) {
  return (status == StatusCode::Success ? std::string("Success") : std::string("Error")) + "[" +
         std::to_string(static_cast<int32_t>(status)) + "]";
}
}  // namespace zorpu::conversion
