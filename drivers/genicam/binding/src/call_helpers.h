// The only place where camera API return codes become exceptions. Every
// wrapper method runs its VISION_* call through one of these helpers; the
// helpers keep no state, take no lock and catch nothing.
#pragma once

#include <qel_vision_api/vision_api.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vision/exceptions.h"
#include "vision/nodes.h"


namespace {

// The name of each camera API return code as its messages show it; any
// other value has none.
inline const char* ReturnCodeName(int32_t code) {
  static const char* const names[] = {
      "VISION_RETURN_CODE_SUCCESS",          "VISION_RETURN_CODE_ERROR",
      "VISION_RETURN_CODE_NOT_INITIALIZED",  "VISION_RETURN_CODE_ABORTED",
      "VISION_RETURN_CODE_BAD_ACCESS",       "VISION_RETURN_CODE_BAD_ALLOC",
      "VISION_RETURN_CODE_BUFFER_TOO_SMALL", "VISION_RETURN_CODE_INVALID_ADDRESS",
      "VISION_RETURN_CODE_INVALID_ARGUMENT", "VISION_RETURN_CODE_INVALID_CAST",
      "VISION_RETURN_CODE_INVALID_HANDLE",   "VISION_RETURN_CODE_NOT_FOUND",
      "VISION_RETURN_CODE_OUT_OF_RANGE",     "VISION_RETURN_CODE_TIMEOUT",
      "VISION_RETURN_CODE_NOT_AVAILABLE",    "VISION_RETURN_CODE_NOT_IMPLEMENTED",
      "VISION_RETURN_CODE_CTI_LOADING_ERROR"};
  return code >= 0 && code <= 16 ? names[code] : "";
}

[[noreturn]] inline void ThrowForReturnCode(int32_t code, const std::string& message) {
  using namespace vision::core;
  switch (code) {
    case 2: throw NotInitializedException(message);
    case 3: throw AbortedException(message);
    case 4: throw BadAccessException(message);
    case 5: throw BadAllocException(message);
    case 7: throw InvalidAddressException(message);
    case 8: throw InvalidArgumentException(message);
    case 9: throw InvalidCastException(message);
    case 10: throw InvalidInstanceException(message);
    case 11: throw NotFoundException(message);
    case 12: throw OutOfRangeException(message);
    case 13: throw TimeoutException(message);
    case 14: throw NotAvailableException(message);
    case 15: throw NotImplementedException(message);
    case 16: throw CTILoadingException(message);
    default: throw InternalErrorException(message);  // 1, 6 and every unknown code
  }
}

// Returns for 0; otherwise throws the class of the thread's last error. A
// last error of 0 throws nothing: the caller keeps what the call left.
inline void CheckCInterfaceReturnCode(int32_t returnCode) {
  if (returnCode == 0) return;
  int32_t lastError = 0;
  size_t size = 0;
  if (VISION_Library_GetLastError(&lastError, nullptr, &size) != 0)
    throw vision::core::InternalErrorException("Could not query the last error!");
  std::vector<char> text(size, '\0');
  if (VISION_Library_GetLastError(&lastError, text.data(), &size) != 0)
    throw vision::core::InternalErrorException("Could not query the last error!");
  if (lastError == 0) return;
  // Cut at the first NUL and never read past the buffer.
  std::string description(text.data(), text.size());
  description.resize(description.find('\0') == std::string::npos ? description.size() : description.find('\0'));
  ThrowForReturnCode(lastError, "Error-Code: " + std::to_string(lastError) + " (" + ReturnCodeName(lastError) +
                                    ") | Error-Description: " + description);
}

template <typename T>
T QueryValueFromCInterfaceFunction(const std::function<int(T*)>& function) {
  T value{};
  CheckCInterfaceReturnCode(function(&value));
  return value;
}

inline void ExecuteCInterfaceFunction(const std::function<int()>& function) { CheckCInterfaceReturnCode(function()); }

inline void FillStringFromCInterfaceFunction(const std::function<int(char*, size_t*)>& function,
                                             std::vector<char>& buffer, size_t& size) {
  CheckCInterfaceReturnCode(function(buffer.data(), &size));
}

// Size first (it counts the NUL), then the text; the length is the buffer's.
inline std::string QueryStringFromCInterfaceFunction(const std::function<int(char*, size_t*)>& function) {
  const size_t size = QueryValueFromCInterfaceFunction<size_t>(
      [&function](size_t* reported) { return function(nullptr, reported); });
  std::vector<char> buffer(size, '\0');
  size_t fillSize = size;
  FillStringFromCInterfaceFunction(function, buffer, fillSize);
  return buffer.empty() ? std::string() : std::string(buffer.data(), buffer.size() - 1);
}

inline std::vector<std::string> QueryStringArrayFromCInterfaceFunction(
    const std::function<int(size_t*)>& countFunction,
    const std::function<int(size_t, char*, size_t*)>& stringFunction) {
  const size_t count = QueryValueFromCInterfaceFunction<size_t>(countFunction);
  std::vector<std::string> strings;
  for (size_t index = 0; index < count; ++index)
    strings.push_back(QueryStringFromCInterfaceFunction(
        [&stringFunction, index](char* text, size_t* size) { return stringFunction(index, text, size); }));
  return strings;
}

// A register node's bytes: the caller sizes (and zeroes) the vector to the
// count wanted.
inline void ReadRegisterFromCInterfaceFunction(const vision::core::nodes::RegisterNode& node, int32_t cacheUsePolicy,
                                               std::vector<uint8_t>& bytes) {
  CheckCInterfaceReturnCode(VISION_RegisterNode_Read(node.TypedHandle(), cacheUsePolicy, bytes.data(), bytes.size()));
}

inline void WriteRegisterFromCInterfaceFunction(const vision::core::nodes::RegisterNode& node,
                                                const std::vector<uint8_t>& bytes) {
  CheckCInterfaceReturnCode(VISION_RegisterNode_Write(node.TypedHandle(), bytes.data(), bytes.size()));
}

}  // namespace
