#pragma once
// Frames of a movie file, in place of the Video for Windows frame decoder:
// each frame as a bottom-up 24-bit BGR picture with rows padded to 4 bytes,
// as a packed device-independent bitmap holds it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace boardlayer {

struct MovieFrame {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;
  std::vector<uint8_t> pixels;
};

class MovieReader {
 public:
  virtual ~MovieReader() = default;
  // Null when the file cannot be opened or holds no video stream.
  static std::unique_ptr<MovieReader> open(const std::string& path);
  // The frame at the index; false past the end or when it cannot be decoded.
  virtual bool frame(int index, MovieFrame& out) = 0;
};

}  // namespace boardlayer
