#pragma once
// Constants of the image file input and output, fixed for the life of the library.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace img::io {

inline constexpr std::string_view kExtensionBmp = ".bmp";
inline constexpr std::string_view kExtensionJpeg = ".jpeg";
inline constexpr std::string_view kExtensionJpg = ".jpg";
inline constexpr std::string_view kExtensionPng = ".png";
inline constexpr std::string_view kExtensionRaw = ".raw";

// The writers' file-type codes.
enum class FileType : int32_t { None = 0, Bmp = 1, Png = 2, Jpeg = 3, Raw = 4 };

// The file type of a lower-cased extension (with its dot), None when no type has it.
constexpr FileType FileTypeOfExtension(std::string_view extension) {
  if (extension == kExtensionBmp) return FileType::Bmp;
  if (extension == kExtensionPng) return FileType::Png;
  if (extension == kExtensionJpg || extension == kExtensionJpeg) return FileType::Jpeg;
  if (extension == kExtensionRaw) return FileType::Raw;
  return FileType::None;
}

// A BMP bit-field header's channel masks, in its order: red, green, blue.
struct BmpChannelMasks {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
};

inline constexpr BmpChannelMasks kBmpMasksBGR10p32{0x3FF00000u, 0xFFC00u, 0x3FFu};
inline constexpr BmpChannelMasks kBmpMasksBGR8{0xFF0000u, 0xFF00u, 0xFFu};
inline constexpr BmpChannelMasks kBmpMasksBGRa8{0xFF0000u, 0xFF00u, 0xFFu};
inline constexpr BmpChannelMasks kBmpMasks10Bit{0x3FFu, 0x3FFu, 0x3FFu};
inline constexpr BmpChannelMasks kBmpMasks12Bit{0xFFFu, 0xFFFu, 0xFFFu};
inline constexpr BmpChannelMasks kBmpMasksRGB10p32{0x3FFu, 0xFFC00u, 0x3FF00000u};
inline constexpr BmpChannelMasks kBmpMasksRGB8{0xFFu, 0xFF00u, 0xFF0000u};
inline constexpr BmpChannelMasks kBmpMasksRGBa8{0xFFu, 0xFF00u, 0xFF0000u};

// The extension of a path: its last element (after the last slash or backslash) from
// its last dot on. Empty when the element has no dot, begins with its only dot (".raw")
// or is "." or "..", and when the path ends with a separator.
std::string FileExtension(std::string_view path);

// FileExtension with every byte lower-cased.
std::string LowerCaseExtension(std::string_view path);

}  // namespace img::io
