#pragma once
// Small pieces the codecs share: little-endian fields, C files, and the grey-as-Bayer
// reinterpretation of the readers.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/pixel_format.h"
#include "platform/regular_file.h"

namespace img::io {

inline uint64_t LoadLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void StoreLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The bytes of an open file, or none when it cannot tell (a stream that does not seek);
// the reading position stays where it was.
inline std::optional<uint64_t> FileBytes(std::FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0 || end < 0) return std::nullopt;
  return static_cast<uint64_t>(end);
}

// A C file of the platform's doors that closes itself.
using CFile = platform::UniqueFile;

constexpr bool InFormatRange(PixelFormatId f, PixelFormatId first, PixelFormatId last) {
  return f >= first && f <= last;
}

// Mono8 and the 8-bit Bayer formats.
constexpr bool IsGrey8(PixelFormatId f) {
  return f == pf::Mono8 || InFormatRange(f, pf::BayerGR8, pf::BayerBG8);
}

// What the JPEG and PNG codecs say of a file they cannot open.
inline constexpr const char* kOpenFailed = "Error opening file. Check name and file permissions.";

// A reader's open that failed because a writer in place held the file past the readers'
// bound throws status 3 saying so; any other failure returns, for the reader's own text.
void RefuseFileBeingWritten(const std::string& path, const char* location, int line);

// A writer's text for a file it could not open, naming the link it did not follow when
// that was the reason (another user's link in a folder anyone may write).
std::string OpenRefusal(const platform::FileReplacement& file, const std::string& text);

// The stored format itself, or a Bayer format of the stored Mono8, Mono10 or Mono12;
// any other wish throws status 8 with the given location.
PixelFormatId ReselectGreyAsBayer(PixelFormatId stored, PixelFormatId desired,
                                  const char* location, int line);

}  // namespace img::io
