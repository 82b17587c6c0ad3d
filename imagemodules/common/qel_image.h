#pragma once
// The work image the modules hand to their algorithms, and the colour
// conversions they share (in place, three 16-bit samples a pixel).

#include <cstdint>
#include <memory>

#include "qelpixbase/qelpixbase.h"

namespace qel {

struct NrImageDesc {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::int32_t bits = 0;       // significant bits: 8 or 14
  std::int32_t planeFlag = 1;
  std::int32_t colorType = 0;  // 0 blue-green-red, 1 Y-Cb-Cr, -1 unsupported
  std::int32_t reserved[2] = {0, 0};
  std::int16_t* samples = nullptr;
};

// Blue, green, red to Y, Cb, Cr with signed chroma.
void RgbToYCbCr16(std::int16_t* samples, int width, int height);
// Back, clamped to 0 .. 2^depth - 1.
void YCbCrToRgb16(std::int16_t* samples, int width, int height, int depth);

// Depths the modules process: 8, 10, 12, 14 and 16 bits.
bool supportedDepth(int depth);

// What a command's SetParam keeps of its images for Execute.
struct ImageSource {
  std::unique_ptr<NrImageDesc> work;
  std::uint8_t inputType = 0;
  std::uint8_t inputDepth = 0;
  const void* input = nullptr;
  std::uint64_t inputBytes = 0;
  void* output = nullptr;  // samples of the output image, or null
  std::uint64_t outputBytes = 0;

  // The work descriptor from the image (type, size, depth); true when the
  // type, channel count and depth are ones the modules process.
  bool describe(IQelImage* image);
  // Bytes of input the run reads: 8-bit blue-green-red pixels are read as
  // bytes, everything else as 16-bit samples.
  std::uint64_t inputBytesNeeded() const;
  // Working samples [first, first + count) of the input: bytes as they are,
  // 8-bit Y-Cb-Cr as 16-bit samples, deeper samples shifted to 14 bits.
  void load(std::int16_t* to, std::int64_t first, std::int64_t count) const;
};

// For one run: when the output shares memory with the input (the caller gave
// one image as both), the source reads a copy of the input instead, since the
// run writes output while later strips still read input; the source reads the
// caller's input again afterwards. Throws std::bad_alloc when no copy can be made.
class SeparateInput {
 public:
  explicit SeparateInput(ImageSource& source);
  ~SeparateInput();
  SeparateInput(const SeparateInput&) = delete;
  SeparateInput& operator=(const SeparateInput&) = delete;

 private:
  ImageSource& source_;
  const void* original_;
  std::unique_ptr<std::uint8_t[]> copy_;
};

// Working samples back to the image's depth (arithmetic shift), in place.
void restoreDepth(std::int16_t* samples, std::int64_t count, int depth);

// True when two images have the same type, size, channels and sample width.
bool sameLayout(IQelImage* a, IQelImage* b);

}  // namespace qel
