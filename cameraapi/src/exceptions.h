#pragma once
// The library's exception family. Bodies throw these; the export wrapper turns
// each into its return code and the calling thread's last error.

#include <stdexcept>
#include <string>

namespace vision::internal {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

#define VISION_DECLARE_EXCEPTION(Name)   \
  class Name : public Exception {        \
   public:                               \
    using Exception::Exception;          \
  };

VISION_DECLARE_EXCEPTION(AbortedException)
VISION_DECLARE_EXCEPTION(BadAccessException)
VISION_DECLARE_EXCEPTION(BadAllocException)
VISION_DECLARE_EXCEPTION(InternalErrorException)
VISION_DECLARE_EXCEPTION(InvalidAddressException)
VISION_DECLARE_EXCEPTION(InvalidArgumentException)
VISION_DECLARE_EXCEPTION(IOException)
VISION_DECLARE_EXCEPTION(NotAvailableException)
VISION_DECLARE_EXCEPTION(NotFoundException)
VISION_DECLARE_EXCEPTION(NotImplementedException)
// Only caught: the library refuses uninitialised calls before any body runs.
VISION_DECLARE_EXCEPTION(NotInitializedException)
VISION_DECLARE_EXCEPTION(OutOfRangeException)
VISION_DECLARE_EXCEPTION(TimeoutException)
VISION_DECLARE_EXCEPTION(CTILoadingException)

#undef VISION_DECLARE_EXCEPTION

}  // namespace vision::internal
