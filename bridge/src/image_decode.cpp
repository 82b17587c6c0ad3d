#include "qzbridge/image_decode.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "platform/regular_file.h"

namespace qzbridge {
namespace {

using StbPixels = std::unique_ptr<stbi_uc, void (*)(void*)>;

struct StbImage {
  StbPixels pixels{nullptr, stbi_image_free};
  int width = 0;
  int height = 0;
};

// stb allocates what a picture's header claims before it reads a pixel, and
// fills what the file lacks with zeros: a BMP or PNG header of a few dozen
// bytes can claim gigabytes. Pictures past 8192 x 8192 (more than any frame
// of this system's cameras) are refused from the header.
constexpr long long kMaxPicturePixels = 8192LL * 8192LL;

StbImage decodeToStb(const std::uint8_t* data, std::size_t size, int channels) {
  StbImage image;
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX) || (channels != 3 && channels != 4))
    return image;
  const int length = static_cast<int>(size);
  int w = 0, h = 0, n = 0;
  if (stbi_info_from_memory(data, length, &w, &h, &n) == 0 || w <= 0 || h <= 0 ||
      static_cast<long long>(w) * h > kMaxPicturePixels)
    return image;
  image.pixels.reset(stbi_load_from_memory(data, length, &w, &h, &n, channels));
  if (!image.pixels || w <= 0 || h <= 0) {
    image.pixels.reset();
    return image;
  }
  image.width = w;
  image.height = h;
  return image;
}

}  // namespace

std::optional<DecodedImage> decodeImage(const std::uint8_t* data, std::size_t size, int channels) {
  const StbImage decoded = decodeToStb(data, size, channels);
  if (!decoded.pixels) return std::nullopt;
  DecodedImage image;
  image.width = decoded.width;
  image.height = decoded.height;
  image.channels = channels;
  const std::size_t bytes = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height) *
                            static_cast<std::size_t>(channels);
  image.pixels.assign(decoded.pixels.get(), decoded.pixels.get() + bytes);
  return image;
}

std::optional<std::vector<std::uint8_t>> decodeFileToBgra(const std::filesystem::path& file, std::int32_t width,
                                                         std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  std::string bytes;
  if (platform::readRegularFile(file, kPictureFileLimit, &bytes) != platform::FileRead::Read) return std::nullopt;
  const StbImage image = decodeToStb(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 4);
  if (!image.pixels) return std::nullopt;

  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (image.width == width && image.height == height) {
    std::copy(image.pixels.get(), image.pixels.get() + out.size(), out.begin());
  } else if (stbir_resize_uint8(image.pixels.get(), image.width, image.height, 0, out.data(), width, height, 0, 4) ==
             0) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);  // RGBA -> BGRA
  return out;
}

}  // namespace qzbridge
