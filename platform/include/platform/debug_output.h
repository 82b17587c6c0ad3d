#pragma once
// Debugger output (OutputDebugString): texts go to the sink set here, which
// tests read; without a sink they are dropped, as without a debugger.

#include <string_view>

#include "platform/export.h"
#include "platform/text_sink.h"

namespace platform {

QZ_PLATFORM_API void outputDebugString(std::string_view text);
// The sink is borrowed until it is replaced; returns the previous one.
QZ_PLATFORM_API TextSink* setDebugOutputSink(TextSink* sink);

}  // namespace platform
