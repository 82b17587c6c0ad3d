#pragma once
// Checks on a JSON text from outside before the JSON library parses it. The
// library copies and prints values recursively, so a deeply nested value
// could exhaust the stack; and its parser takes a NUL byte for the end of the
// text, so a request followed by NUL and anything else would pass as valid.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qzbridge {

// Far deeper than any request of the host or the cloud ever nests.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Why the text is refused before parsing; none when it may be parsed.
std::optional<std::string> refuseJsonText(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace qzbridge
