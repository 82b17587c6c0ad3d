// Bodies of the library exports: initialisation, close, last error, version.

#include "bodies.h"
#include "copy_out.h"
#include "library_state.h"

namespace vision::api {

using namespace vision::internal;

VISION_RETURN_CODE VISION_Library_Initialize() {
  GetLibraryState().Initialize();
  return 0;
}

VISION_RETURN_CODE VISION_Library_Close() {
  GetLibraryState().Close();
  return 0;
}

VISION_RETURN_CODE VISION_Library_GetLastError(int32_t* lastErrorCode, char* lastErrorDescription,
                                               size_t* lastErrorDescriptionSize) {
  if (lastErrorCode == nullptr) return StoreLastError(8, "lastErrorCode is not a valid pointer!");
  *lastErrorCode = LibraryState::LastErrorCode();
  // A copy up to the first NUL: a failure of the copy-out replaces the text.
  const std::string text(LibraryState::LastErrorText().c_str());
  return CopyOutString(text, lastErrorDescription, lastErrorDescriptionSize, "lastErrorDescription");
}

VISION_RETURN_CODE VISION_Library_IsInitialized(int8_t* isInitialized) {
  const int8_t value = GetLibraryState().IsInitialized() ? 1 : 0;
  return CopyOutValue<int8_t>(value, isInitialized, "isInitialized");
}

VISION_RETURN_CODE VISION_Library_GetVersionMajor(uint32_t* libraryVersionMajor) {
  return CopyOutValue<uint32_t>(GetLibraryVersion().GetVersionMajor(), libraryVersionMajor, "libraryVersionMajor");
}

VISION_RETURN_CODE VISION_Library_GetVersionMinor(uint32_t* libraryVersionMinor) {
  return CopyOutValue<uint32_t>(GetLibraryVersion().GetVersionMinor(), libraryVersionMinor, "libraryVersionMinor");
}

VISION_RETURN_CODE VISION_Library_GetVersionSubminor(uint32_t* libraryVersionSubminor) {
  return CopyOutValue<uint32_t>(GetLibraryVersion().GetVersionSubminor(), libraryVersionSubminor,
                                "libraryVersionSubminor");
}

}  // namespace vision::api
