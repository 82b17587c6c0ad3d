// The error types of the camera API binding. Each camera API return code maps
// to one class; the wrappers also throw them directly.
#pragma once

#include <stdexcept>
#include <string>

namespace vision::core {

// Only caught, never thrown by itself.
class Exception : public std::runtime_error {
 public:
  Exception(const Exception&) = default;
  ~Exception() override;

 protected:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

#define VISION_CORE_EXCEPTION(Name)                                     \
  class Name : public Exception {                                       \
   public:                                                              \
    Name(const Name&) = default;                                        \
    explicit Name(const std::string& message) : Exception(message) {}   \
    ~Name() override = default;                                         \
  };
// The four classes the wrappers also build from literal texts.
#define VISION_CORE_EXCEPTION_WITH_TEXT(Name)                           \
  class Name : public Exception {                                       \
   public:                                                              \
    Name(const Name&) = default;                                        \
    explicit Name(const std::string& message) : Exception(message) {}   \
    explicit Name(const char* message) : Exception(std::string(message)) {} \
    ~Name() override = default;                                         \
  };

VISION_CORE_EXCEPTION(AbortedException)
VISION_CORE_EXCEPTION(BadAccessException)
VISION_CORE_EXCEPTION(BadAllocException)
VISION_CORE_EXCEPTION(CTILoadingException)
VISION_CORE_EXCEPTION_WITH_TEXT(InternalErrorException)
VISION_CORE_EXCEPTION(InvalidAddressException)
VISION_CORE_EXCEPTION_WITH_TEXT(InvalidArgumentException)
VISION_CORE_EXCEPTION_WITH_TEXT(InvalidCastException)
VISION_CORE_EXCEPTION(InvalidInstanceException)
VISION_CORE_EXCEPTION(NotAvailableException)
VISION_CORE_EXCEPTION(NotFoundException)
VISION_CORE_EXCEPTION(NotImplementedException)
VISION_CORE_EXCEPTION_WITH_TEXT(NotInitializedException)
VISION_CORE_EXCEPTION(OutOfRangeException)
VISION_CORE_EXCEPTION(TimeoutException)

#undef VISION_CORE_EXCEPTION
#undef VISION_CORE_EXCEPTION_WITH_TEXT

}  // namespace vision::core
