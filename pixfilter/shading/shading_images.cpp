// The shading images (dark, gain-high, gain-low) from a dark and a reference
// frame, either of which may be replaced by per-cell levels.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pixkern/shading.h"

using std::uint16_t;
using std::uint32_t;
using std::uint64_t;

namespace {

template <class Sample>
const Sample* FrameRow(const Sample* frame, unsigned row, unsigned strideBytes) {
  return frame + static_cast<std::size_t>(row) * (strideBytes / sizeof(Sample));
}

uint16_t* ImageRow(const CAligned16Bits& image, unsigned row) {
  return image.Get() + static_cast<std::size_t>(row) * (image.GetRowSize() / 2);
}

unsigned Cell(unsigned row, unsigned column) { return 2 * (row & 1) + (column & 1); }

// (t << s) / divisor in unsigned 32 bits: bits shifted past bit 31 are lost.
uint32_t Gain(uint32_t target, unsigned shift, uint32_t divisor) {
  const uint32_t shifted = shift < 64 ? static_cast<uint32_t>(uint64_t{target} << shift) : 0;
  return shifted / divisor;
}

void StoreGain(uint32_t gain, uint16_t* high, uint16_t* low) {
  *high = static_cast<uint16_t>(gain >> 16);
  *low = static_cast<uint16_t>(gain & 0xFFFF);
}

uint32_t DividedBy(uint32_t value, uint32_t dark) { return std::max<uint32_t>(value > dark ? value - dark : 0, 1); }

// Every element, row padding included.
void Fill(CAligned16Bits& image, uint16_t value) {
  std::fill_n(image.Get(), static_cast<std::size_t>(image.GetRowSize() / 2) * image.GetHeight(), value);
}

void UnityGain(unsigned shift, CAligned16Bits& gainHigh, CAligned16Bits& gainLow) {
  const uint32_t unity = shift < 64 ? static_cast<uint32_t>(uint64_t{1} << shift) : 0;
  Fill(gainHigh, static_cast<uint16_t>(unity >> 16));
  Fill(gainLow, static_cast<uint16_t>(unity & 0xFFFF));
}

template <class Sample>
bool MosaicImages(Sample* dark, Sample* reference, unsigned width, unsigned height, unsigned stride, unsigned shift,
                  const Sample* darkLevels, const Sample* targetLevels, CAligned16Bits& gainHigh,
                  CAligned16Bits& gainLow, CAligned16Bits& darkImage) {
  constexpr bool kWide = sizeof(Sample) == 2;
  if (!darkImage.Realloc(width, height)) return false;
  if (kWide) {
    if (!gainHigh.Realloc(width, height) || !gainLow.Realloc(width, height)) return false;
  } else {
    if (!gainLow.Realloc(width, height) || !gainHigh.Realloc(width, height)) return false;
  }

  if (dark) {
    for (unsigned r = 0; r < height; ++r) std::copy_n(FrameRow(dark, r, stride), width, ImageRow(darkImage, r));
  } else {
    if (!darkLevels) return false;
    for (unsigned r = 0; r < height; ++r) {
      uint16_t* out = ImageRow(darkImage, r);
      for (unsigned c = 0; c < width; ++c) out[c] = darkLevels[Cell(r, c)];
    }
  }

  // The reference samples: the frame, or for 16-bit data with only a dark
  // frame each element's own target level.
  const bool fromTargets = kWide && !reference && dark;
  if (!reference && !fromTargets) {
    UnityGain(shift, gainHigh, gainLow);
    return true;
  }
  if (!targetLevels) return false;
  uint32_t t[4];
  for (int k = 0; k < 4; ++k) t[k] = std::max<uint32_t>(targetLevels[k], 1);
  for (unsigned r = 0; r < height; ++r) {
    const uint16_t* d = ImageRow(darkImage, r);
    uint16_t* high = ImageRow(gainHigh, r);
    uint16_t* low = ImageRow(gainLow, r);
    const Sample* ref = reference ? FrameRow(reference, r, stride) : nullptr;
    for (unsigned c = 0; c < width; ++c) {
      const uint32_t target = t[Cell(r, c)];
      const uint32_t v = ref ? uint32_t{ref[c]} : target;
      StoreGain(Gain(target, shift, DividedBy(v, d[c])), high + c, low + c);
    }
  }
  return true;
}

}  // namespace

bool fltComputeShadingImages32VBits(unsigned char* dark, unsigned char* reference, unsigned int width,
                                    unsigned int height, unsigned int stride, unsigned int shift,
                                    const unsigned char* const darkLevels, const unsigned char* const targetLevels,
                                    CAligned16Bits& gainHigh, CAligned16Bits& gainLow, CAligned16Bits& darkImage) {
  return MosaicImages(dark, reference, width, height, stride, shift, darkLevels, targetLevels, gainHigh, gainLow,
                      darkImage);
}

bool fltComputeShadingImages32VBits(unsigned short* dark, unsigned short* reference, unsigned int width,
                                    unsigned int height, unsigned int stride, unsigned int shift,
                                    const unsigned short* const darkLevels, const unsigned short* const targetLevels,
                                    CAligned16Bits& gainHigh, CAligned16Bits& gainLow, CAligned16Bits& darkImage) {
  return MosaicImages(dark, reference, width, height, stride, shift, darkLevels, targetLevels, gainHigh, gainLow,
                      darkImage);
}

bool fltComputeShadingImagesRGB32VBits(unsigned short* dark, unsigned short* reference, unsigned int width,
                                       unsigned int height, unsigned int stride, unsigned int shift,
                                       const unsigned short* const darkLevels,
                                       const unsigned short* const targetLevels, CAligned16Bits& gainHigh,
                                       CAligned16Bits& gainLow, CAligned16Bits& darkImage) {
  const uint64_t wide = uint64_t{width} * 3;
  if (wide > 0xFFFFFFFFull) return false;
  const unsigned samples = static_cast<unsigned>(wide);
  if (!darkImage.Realloc(samples, height) || !gainHigh.Realloc(samples, height) || !gainLow.Realloc(samples, height))
    return false;

  if (dark) {
    for (unsigned r = 0; r < height; ++r) std::copy_n(FrameRow(dark, r, stride), samples, ImageRow(darkImage, r));
  } else {
    if (!darkLevels) return false;
    Fill(darkImage, 0);
    for (unsigned r = 0; r < height; ++r) {
      uint16_t* out = ImageRow(darkImage, r);
      for (unsigned i = 0; i < samples; ++i) out[i] = darkLevels[i % 3];
    }
  }

  if (!reference) {
    UnityGain(shift, gainHigh, gainLow);
    return true;
  }
  if (!targetLevels) return false;
  for (unsigned r = 0; r < height; ++r) {
    const uint16_t* d = ImageRow(darkImage, r);
    const uint16_t* ref = FrameRow(reference, r, stride);
    uint16_t* high = ImageRow(gainHigh, r);
    uint16_t* low = ImageRow(gainLow, r);
    for (unsigned i = 0; i < samples; ++i) StoreGain(Gain(targetLevels[i], shift, DividedBy(ref[i], d[i])), high + i, low + i);
  }
  return true;
}
