#pragma once
// Shading images and sample rows for the shading tests.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "pixkern/shading.h"

namespace shadingtest {

inline std::uint16_t& At(CAligned16Bits& image, unsigned x, unsigned y) {
  return image.Get()[static_cast<std::size_t>(y) * (image.GetRowSize() / 2) + x];
}

// Dark, gain-high and gain-low images of one size, every element the same.
struct Images {
  Images(unsigned width, unsigned height, std::uint16_t darkValue, std::uint32_t gain)
      : dark(width, height), high(width, height), low(width, height) {
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) Set(x, y, darkValue, gain);
  }
  void Set(unsigned x, unsigned y, std::uint16_t darkValue, std::uint32_t gain) {
    At(dark, x, y) = darkValue;
    At(high, x, y) = static_cast<std::uint16_t>(gain >> 16);
    At(low, x, y) = static_cast<std::uint16_t>(gain & 0xFFFF);
  }
  // Random dark values below darkTop and gains below gainTop.
  void Randomise(std::mt19937& rng, std::uint32_t darkTop, std::uint32_t gainTop) {
    for (unsigned y = 0; y < dark.GetHeight(); ++y)
      for (unsigned x = 0; x < dark.GetWidth(); ++x)
        Set(x, y, static_cast<std::uint16_t>(rng() % darkTop), static_cast<std::uint32_t>(rng() % gainTop));
  }
  CAligned16Bits dark, high, low;
};

template <class T>
std::vector<T> RandomSamples(std::mt19937& rng, std::size_t count, std::uint32_t top) {
  std::vector<T> v(count);
  for (auto& s : v) s = static_cast<T>(rng() % (top + 1));
  return v;
}

}  // namespace shadingtest
