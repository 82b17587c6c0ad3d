#include "qzbridge/json_text.h"

#include <cstring>

namespace qzbridge {

std::optional<std::string> refuseJsonText(std::string_view text, std::size_t maxDepth) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return "NUL byte in the JSON text";
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return "JSON nesting deeper than " + std::to_string(maxDepth) + " levels";
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;  // unbalanced text is the parser's to refuse
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace qzbridge
