// A scripted stand-in for qel_vision_api in the binding's unit tests. Every
// export of the camera API's table exists; one without a script logs its call
// and fails with 15. A script is set per function, type-checked against it:
//   fakevision::on(&VISION_Buffer_GetWidth, [](VISION_BUFFER*, size_t* w) { *w = 8; return 0; });
// Scripts run with no lock held and may call other exports.
#pragma once

#include <qel_vision_api/vision_api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakevision {

// Forgets every script, the call log and the calling thread's last error.
void reset();

// The exports called since the last reset, by name, in order.
std::vector<std::string> calls();
size_t count(const std::string& name);

// Sets the calling thread's last error and returns the code, for scripts
// that fail: `return fakevision::fail(10, "bufferHandle is invalid!");`.
int32_t fail(int32_t code, const std::string& text);
// Sets the last error as is, for scripts of VISION_Library_GetLastError's input.
void setLastError(int32_t code, const std::string& textWithNul);

namespace detail {
void store(void* function, std::shared_ptr<void> script);
std::shared_ptr<void> find(void* function);
void record(const char* name);
}  // namespace detail

template <typename R, typename... A, typename F>
void on(R (*function)(A...), F script) {
  detail::store(reinterpret_cast<void*>(function), std::make_shared<std::function<R(A...)>>(std::move(script)));
}

}  // namespace fakevision
