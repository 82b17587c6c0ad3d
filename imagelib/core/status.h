#pragma once
// Status codes of the image library and the exception that carries them.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace pxcore::internal {

enum class ImgStatusCode : int32_t {
  Success = 0,
  ErrorZorpu = -1001,
  NotInitializedZorpu = -1002,
  NotImplementedZorpu = -1003,
  ResourceInUseZorpu = -1004,
  AccessDeniedZorpu = -1005,
  InvalidHandleZorpu = -1006,
  InvalidIdZorpu = -1007,
  NoDataZorpu = -1008,
  InvalidParameterZorpu = -1009,
  IoZorpu = -1010,
  TimeoutZorpu = -1011,
  AbortZorpu = -1012,
  InvalidBufferZorpu = -1013,
  NotAvailableZorpu = -1014,
  InvalidAddressZorpu = -1015,
  BufferToSmallZorpu = -1016,
  InvalidIndexZorpu = -1017,
  ParsingChunkDataZorpu = -1018,
  InvalidValueZorpu = -1019,
  ResourceExhaustedZorpu = -1020,
  OutOfMemoryZorpu = -1021,
  BusyZorpu = -1022,
  CustomIdZorpu = -10000,
  Error = 1,
  InvalidHandle = 2,
  Io = 3,
  BufferToSmall = 4,
  InvalidArgument = 5,
  OutOfRange = 6,
  ImageFormatNotSupported = 7,
  ImageFormatInterpretationError = 8,
};

// "Name[value]", "Unknown[value]" for values without a name.
std::string ImgStatusCodeToString(const ImgStatusCode& status);

enum class ModuleId : uint16_t {
  Default = 9000,
  Io = 9001,
  Processing = 9003,
  Pixel = 9004,
  Buffer = 9005,
  Pipeline = 9006,
};

const char* ModuleText(ModuleId id);

}  // namespace pxcore::internal

namespace zorpu {

template <class Code, std::string (*ToText)(const Code&)>
class CustomException : public std::runtime_error {
 public:
  CustomException(Code status, const std::string& message)
      : std::runtime_error("error: type=" + ToText(status) + message), status_(status) {}
  Code Status() const noexcept { return status_; }

 private:
  Code status_;
};

template <class Code, std::string (*ToText)(const Code&)>
class CustomModuleException : public CustomException<Code, ToText> {
 public:
  CustomModuleException(Code status, uint16_t moduleId, const std::string& location,
                        const std::string& text)
      : CustomException<Code, ToText>(
            status, ", module_id=" + std::to_string(moduleId) + ", txt=" + text),
        moduleId_(moduleId),
        location_(location),
        text_(text) {}
  uint16_t ModuleId() const noexcept { return moduleId_; }
  const std::string& Location() const noexcept { return location_; }
  const std::string& Text() const noexcept { return text_; }

 private:
  uint16_t moduleId_;
  std::string location_;
  std::string text_;
};

// The utility namespace's own status type; the library only names it in catch clauses.
enum class StatusCode : int32_t { Success = 0, Error = -1 };
namespace conversion {
std::string StatusToText(const StatusCode& status);
}
using Exception = CustomException<StatusCode, &conversion::StatusToText>;

}  // namespace zorpu

namespace pxcore::internal {

using ModuleException = zorpu::CustomModuleException<ImgStatusCode, &ImgStatusCodeToString>;

// One trace line: "|X| " + module text padded to 20 + "| " + indentation + message + "\n".
std::string FormatTraceLine(const std::string& message, const std::string& moduleText,
                            uint32_t level);

// Trace nesting level of the calling thread (starts at 0).
uint32_t& TraceNestingLevel();

// Where trace lines go. Off by default; PXCORE_DEBUG_TRACE=1 sends them to standard
// error, and tests may install a sink. Never standard output.
using TraceSink = std::function<void(const std::string&)>;
void SetTraceSink(TraceSink sink);
void DebugOutput(const std::string& line);

// Writes the trace line and returns the exception; the caller throws it.
ModuleException ReportModuleException(ModuleId module, ImgStatusCode status,
                                      const std::string& location, const std::string& text);

// A location: the qualified name with "()@" followed by the decimal line.
inline std::string Location(const std::string& nameWithSuffix, int line) {
  return nameWithSuffix + std::to_string(line);
}

// Builders per module; raise sites throw what they return.
inline ModuleException MakeDefaultException(ImgStatusCode s, const std::string& loc,
                                            const std::string& txt) {
  return ReportModuleException(ModuleId::Default, s, loc, txt);
}
inline ModuleException MakeIoException(ImgStatusCode s, const std::string& loc,
                                       const std::string& txt) {
  return ReportModuleException(ModuleId::Io, s, loc, txt);
}
inline ModuleException MakeProcessingException(ImgStatusCode s, const std::string& loc,
                                               const std::string& txt) {
  return ReportModuleException(ModuleId::Processing, s, loc, txt);
}
inline ModuleException MakePixelException(ImgStatusCode s, const std::string& loc,
                                          const std::string& txt) {
  return ReportModuleException(ModuleId::Pixel, s, loc, txt);
}
inline ModuleException MakeBufferException(ImgStatusCode s, const std::string& loc,
                                           const std::string& txt) {
  return ReportModuleException(ModuleId::Buffer, s, loc, txt);
}
inline ModuleException MakePipelineException(ImgStatusCode s, const std::string& loc,
                                             const std::string& txt) {
  return ReportModuleException(ModuleId::Pipeline, s, loc, txt);
}

// A pixel-format id as the unsigned 32-bit decimal that texts show.
inline std::string FormatIdText(int32_t id) { return std::to_string(static_cast<uint32_t>(id)); }

}  // namespace pxcore::internal
