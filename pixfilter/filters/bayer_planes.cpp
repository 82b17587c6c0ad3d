// The mosaic's four planes apart and together, and distortion maps.
#include <cmath>
#include <type_traits>

#include "pixkern/plane_helpers.h"

namespace {

template <typename T>
T* Advance(T* row, std::size_t bytes) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(row) + bytes);
}

}  // namespace

namespace cam {

void SplitRGGB(unsigned width, unsigned height, unsigned sourceStride, unsigned planeStride,
               const std::uint16_t* source, const tRawRGGB& planes) {
  const std::size_t pairs = width / 2;
  std::uint16_t* p[4] = {planes.planes[0], planes.planes[1], planes.planes[2], planes.planes[3]};
  for (unsigned y = 0; y < height; y += 2) {
    tensa::separate_2(source, p[0], p[1], pairs);
    // An odd height ends on an even row alone.
    if (y + 1 < height) tensa::separate_2(Advance(source, sourceStride), p[2], p[3], pairs);
    source = Advance(source, 2ull * sourceStride);
    for (auto& plane : p) plane = Advance(plane, planeStride);
  }
}

void CombineRGGB(unsigned width, unsigned height, unsigned planeStride, unsigned destinationStride,
                 const tRawRGGB& planes, std::uint16_t* destination) {
  const std::size_t pairs = width / 2;
  const std::uint16_t* p[4] = {planes.planes[0], planes.planes[1], planes.planes[2], planes.planes[3]};
  for (unsigned y = 0; y < height; y += 2) {
    tensa::combine_2(p[0], p[1], destination, pairs);
    if (y + 1 < height) tensa::combine_2(p[2], p[3], Advance(destination, destinationStride), pairs);
    destination = Advance(destination, 2ull * destinationStride);
    for (auto& plane : p) plane = Advance(plane, planeStride);
  }
}

bool GenerateXYMaps(int order, const double* coefficientsX, const double* coefficientsY, unsigned width,
                    unsigned height, float* mapX, float* mapY, unsigned /*reserved*/) {
  if (order != 5 || !coefficientsX || !coefficientsY) return false;
  if (std::size_t{width} * height != 0 && (!mapX || !mapY)) return false;
  const double cx = width * 0.5;
  const double cy = height * 0.5;
  double kx[10], ky[10];
  for (int i = 0; i < 10; ++i) {
    kx[i] = coefficientsX[i];
    ky[i] = coefficientsY[i];
  }
  kx[0] = ky[0] = 0.0;
  for (unsigned y = 0; y < height; ++y) {
    const double v = (y - cy) / cy;
    for (unsigned x = 0; x < width; ++x) {
      const double u = (x - cx) / cy;
      const double basis[10] = {1.0, u, v, u * u, v * v, u * u * v, u * v * v, u * u * u, v * v * v,
                                std::sqrt(u * u + v * v)};
      double sx = 0.0, sy = 0.0;
      for (int i = 0; i < 10; ++i) {
        sx += kx[i] * basis[i];
        sy += ky[i] * basis[i];
      }
      *mapX++ = static_cast<float>(cy * sx + cx);
      *mapY++ = static_cast<float>(cy * sy + cy);
    }
  }
  return true;
}

}  // namespace cam
