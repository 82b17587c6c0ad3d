#include "entry/exportguard.h"

#include <exception>
#include <new>

#include "entry/sdkerror.h"
#include "entry/sdkframe.h"

namespace exportguard {

tagCAM_ERROR escaped(const char* function) noexcept {
  tagCAM_ERROR error = kCAM_API_INTERNAL_ERROR;
  const char* what = "unknown exception";
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    error = kCAM_OUT_OF_MEMORY;
    what = e.what();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  sdkerror::set(error, kCAM_DETAIL_NONE);
  if (g_OutputLog == 1) {
    // The names of exported functions are plain ASCII.
    wchar_t source[128] = {};
    for (int i = 0; i < 127 && function[i] != '\0'; ++i) source[i] = static_cast<wchar_t>(function[i]);
    try {
      LogTraceStdFormatA("%s End(Error:exception %s).\n", L"[Comm]", source, __LINE__, function, what);
    } catch (...) {
      // Logging must not undo the guard.
    }
  }
  return error;
}

}  // namespace exportguard
