#pragma once
// Picture decoding for the mock camera's preset frames (stb_image): JPEG, PNG, BMP.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qzbridge {

struct DecodedImage {
  std::vector<std::uint8_t> pixels;  // rows top to bottom, `channels` bytes per pixel (R, G, B[, A])
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 0;
};

// Preset pictures are scaled to the live frame, so a picture file need hold
// no more than a large camera frame: 64 MiB holds an uncompressed 24-bit BMP
// of 4096 x 4096 or a 32-bit one of 4096 x 3000, and a JPEG or PNG of any
// frame the cameras make.
inline constexpr std::size_t kPictureFileLimit = 64u << 20;

// Decodes a picture held in memory into 3 (RGB) or 4 (RGBA) channels; none when it does not decode.
std::optional<DecodedImage> decodeImage(const std::uint8_t* data, std::size_t size, int channels);

// Decodes a picture file into blue, green, red, alpha pixels of exactly width x height
// (resampled when its own size differs); none when the file cannot be read or decoded,
// is no regular file or is larger than kPictureFileLimit.
std::optional<std::vector<std::uint8_t>> decodeFileToBgra(const std::filesystem::path& file, std::int32_t width,
                                                         std::int32_t height);

}  // namespace qzbridge
