#include "capi/frame.h"

#include "core/pixel_format.h"

namespace pxcore::internal {

LastError& ThreadLastError() {
  thread_local LastError record;
  return record;
}

int32_t StoreLastError(int32_t code, const std::string& text) {
  LastError& record = ThreadLastError();
  record.code = code;
  if (&text != &record.text) {
    try {
      record.text = text;
    } catch (...) {
      record.text.clear();  // out of memory: keep the code at least
    }
  }
  return record.code;
}

int32_t StoreLastError(int32_t code, const char* text) noexcept {
  LastError& record = ThreadLastError();
  record.code = code;
  try {
    record.text = text;
  } catch (...) {
    record.text.clear();
  }
  return code;
}

int32_t LastErrorCode() { return ThreadLastError().code; }

int32_t RefusePackedFormat(int32_t pixelFormat, const std::string& subject) {
  if (!img::PixelFormatInfo_IsPacked(pixelFormat)) return 0;
  return StoreLastError(7, subject + " does not support packed pixel formats!");
}

}  // namespace pxcore::internal
