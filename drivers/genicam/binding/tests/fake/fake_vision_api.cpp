#include "fake_vision_api.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace fakevision {
namespace {

std::mutex mutex;
std::map<void*, std::shared_ptr<void>> scripts;
std::vector<std::string> log;

struct LastError {
  int32_t code = 0;
  std::string text = std::string(1, '\0');  // always NUL-terminated
};
thread_local LastError lastError;

}  // namespace

void reset() {
  std::lock_guard lock(mutex);
  scripts.clear();
  log.clear();
  lastError = LastError{};
}

std::vector<std::string> calls() {
  std::lock_guard lock(mutex);
  return log;
}

size_t count(const std::string& name) {
  std::lock_guard lock(mutex);
  return static_cast<size_t>(std::count(log.begin(), log.end(), name));
}

void setLastError(int32_t code, const std::string& textWithNul) {
  lastError.code = code;
  lastError.text = textWithNul;
}

int32_t fail(int32_t code, const std::string& text) {
  setLastError(code, text + '\0');
  return code;
}

namespace detail {

void store(void* function, std::shared_ptr<void> script) {
  std::lock_guard lock(mutex);
  scripts[function] = std::move(script);
}

std::shared_ptr<void> find(void* function) {
  std::lock_guard lock(mutex);
  auto it = scripts.find(function);
  return it == scripts.end() ? nullptr : it->second;
}

void record(const char* name) {
  std::lock_guard lock(mutex);
  log.emplace_back(name);
}

}  // namespace detail

// The camera API's own last-error query: size first, then the text.
int32_t defaultGetLastError(int32_t* code, char* text, size_t* size) {
  if (code == nullptr || size == nullptr) return 8;
  *code = lastError.code;
  if (text == nullptr) {
    *size = lastError.text.size();
    return 0;
  }
  if (*size < lastError.text.size()) return 6;
  std::copy(lastError.text.begin(), lastError.text.end(), text);
  *size = lastError.text.size();
  return 0;
}

int32_t unscripted(const char* name) { return fail(15, std::string(name) + " is not scripted"); }

}  // namespace fakevision

namespace {
template <typename R, typename... A>
std::function<R(A...)>* scriptOf(R (*function)(A...), const std::shared_ptr<void>& script) {
  (void)function;
  return static_cast<std::function<R(A...)>*>(script.get());
}

// What an unscripted export does: fail with 15, except the last-error query,
// which answers as the camera API does.
template <typename... A>
int32_t fallback(const char* name, A...) {
  return fakevision::unscripted(name);
}
int32_t fallback(const char* name, int32_t* code, char* text, size_t* size) {
  if (std::string_view(name) == "VISION_Library_GetLastError") return fakevision::defaultGetLastError(code, text, size);
  return fakevision::unscripted(name);
}
}  // namespace

#define VISION_UNPACK(...) __VA_ARGS__
#define VISION_FALLBACK_WITH(name, ...) fallback(name __VA_OPT__(, ) __VA_ARGS__)
#define VISION_FALLBACK(name, args) VISION_FALLBACK_WITH(name, VISION_UNPACK args)

extern "C" {
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args)          \
  VISION_RETURN_CODE name params {                                                         \
    fakevision::detail::record(#name);                                                     \
    if (auto script = fakevision::detail::find(reinterpret_cast<void*>(&name)))            \
      return (*scriptOf(&name, script)) args;                                              \
    return VISION_FALLBACK(#name, args);                                                   \
  }
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
}
