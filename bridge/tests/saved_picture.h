#pragma once
// A JPEG frame the loopback cloud saved, decoded: its size and the mean of
// each channel, to see what settings did to the picture.

#include <optional>
#include <string>

#include "bridge_process.h"
#include "qzbridge/image_decode.h"

namespace qzbridge::test {

struct Picture {
  std::int32_t width = 0, height = 0;
  double mean[3] = {0, 0, 0};  // R, G, B
};

inline std::optional<Picture> decodeSaved(const std::string& frameLine) {
  const auto at = frameLine.find(" saved=");
  if (at == std::string::npos) return std::nullopt;
  const std::string bytes = readFile(frameLine.substr(at + 7));
  auto image = decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 3);
  if (!image) return std::nullopt;
  Picture p{image->width, image->height, {}};
  const std::size_t n = image->pixels.size() / 3;
  for (std::size_t i = 0; i < image->pixels.size(); ++i) p.mean[i % 3] += image->pixels[i];
  for (double& m : p.mean) m /= static_cast<double>(n ? n : 1);
  return p;
}

}  // namespace qzbridge::test
