#pragma once
// A picture that a JPEG coder finds as hard as a photograph through a
// microscope: colour gradients, soft-edged blobs and sensor-like noise. The
// same seed always gives the same picture. Shared by tests and benchmarks.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qzbridge::testing {

// width x height pixels of pixelBytes bytes (3: blue, green, red; 4: and a pad
// byte of 255), rows without padding.
inline std::vector<std::uint8_t> naturalPicture(int width, int height, std::size_t pixelBytes,
                                                std::uint32_t seed = 1) {
  struct Blob {
    double cx, cy, radius, b, g, r;
  };
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] {  // xorshift32: fast, and the same on every machine
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto unit = [&] { return static_cast<double>(next() % 10000) / 10000.0; };
  std::vector<Blob> blobs;
  for (int i = 0; i < 7; ++i)
    blobs.push_back({unit() * width, unit() * height, (0.05 + 0.15 * unit()) * std::min(width, height),
                     unit() * 160 - 80, unit() * 160 - 80, unit() * 160 - 80});

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * pixelBytes);
  for (int y = 0; y < height; ++y) {
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width;
      double b = 90 + 60 * std::sin(3.1 * fx + 1.3 * fy);
      double g = 110 + 50 * std::cos(2.3 * fy - 0.7 * fx);
      double r = 120 + 70 * fx * fy;
      for (const Blob& blob : blobs) {
        const double dx = (x - blob.cx) / blob.radius, dy = (y - blob.cy) / blob.radius;
        const double d2 = dx * dx + dy * dy;
        if (d2 > 9) continue;
        const double w = std::exp(-d2);
        b += w * blob.b;
        g += w * blob.g;
        r += w * blob.r;
      }
      const double noise = static_cast<double>(static_cast<int>(next() % 17) - 8);
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * pixelBytes;
      const auto put = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = put(b + noise);
      p[1] = put(g + noise * 0.8);
      p[2] = put(r + noise * 1.1);
      if (pixelBytes == 4) p[3] = 255;
    }
  }
  return pixels;
}

}  // namespace qzbridge::testing
