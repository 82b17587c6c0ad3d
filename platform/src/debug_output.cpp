#include "platform/debug_output.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_lock;
TextSink* g_sink = nullptr;
}  // namespace

void outputDebugString(std::string_view text) {
  std::lock_guard lock(g_lock);
  if (g_sink) g_sink->setText(text);
}

TextSink* setDebugOutputSink(TextSink* sink) {
  std::lock_guard lock(g_lock);
  TextSink* previous = g_sink;
  g_sink = sink;
  return previous;
}

}  // namespace platform
