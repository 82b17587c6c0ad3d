#include "qzbridge/image_decode.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

namespace qzbridge {

std::optional<DecodedImage> decodeImage(const std::uint8_t* data, std::size_t size, int channels) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX) || (channels != 3 && channels != 4))
    return std::nullopt;
  int w = 0, h = 0, n = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, channels), stbi_image_free);
  if (!pixels || w <= 0 || h <= 0) return std::nullopt;
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.channels = channels;
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels);
  image.pixels.assign(pixels.get(), pixels.get() + bytes);
  return image;
}

std::optional<std::vector<std::uint8_t>> decodeFileToBgra(const std::filesystem::path& file, std::int32_t width,
                                                         std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = decodeImage(bytes.data(), bytes.size(), 4);
  if (!image) return std::nullopt;

  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (image->width == width && image->height == height) {
    out = std::move(image->pixels);
  } else if (stbir_resize_uint8(image->pixels.data(), image->width, image->height, 0, out.data(), width, height, 0,
                                4) == 0) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);  // RGBA -> BGRA
  return out;
}

}  // namespace qzbridge
