#pragma once
// Names of the objects shared between processes (events, pipes, sections).

#include <string>
#include <string_view>

#include <unistd.h>

namespace platform::detail {

// Letters, digits, '_', '-' and '.', at most the given length.
inline bool validObjectName(std::string_view name, std::size_t maxLength = 200) {
  if (name.empty() || name.size() > maxLength) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Per user, as a session's named objects are on Windows.
inline std::string perUserName(std::string_view name) {
  return "/qz." + std::to_string(getuid()) + "." + std::string(name);
}

}  // namespace platform::detail
