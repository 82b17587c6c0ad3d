#pragma once
// The per-sample rules of the integer shading functions, shared by the scalar
// forms and the single-sample stretches of the vector forms. d is the dark
// element, gh and gl the gain halves, b the significant bits.
#include <algorithm>
#include <cstdint>

namespace pixkern::shading {

inline std::uint64_t Gain(std::uint16_t gh, std::uint16_t gl) { return (std::uint64_t{gh} << 16) | gl; }
inline std::uint32_t Above(std::uint32_t v, std::uint32_t d) { return v > d ? v - d : 0; }
inline std::uint64_t ShiftDown(std::uint64_t value, unsigned shift) { return shift < 64 ? value >> shift : 0; }
// 2^b - 1, never above 65535.
inline std::uint32_t Top16(unsigned b) { return b >= 16 ? 65535u : (1u << b) - 1; }

// 16-bit mosaic: min((h x G) >> b, 2^b - 1), the product exact.
inline std::uint16_t Gain16(std::uint16_t v, std::uint16_t d, std::uint16_t gh, std::uint16_t gl, unsigned b) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(ShiftDown(Above(v, d) * Gain(gh, gl), b), Top16(b)));
}
// 16-bit interleaved colour: the same, limited only by the sample's range.
inline std::uint16_t Gain16Wide(std::uint16_t v, std::uint16_t d, std::uint16_t gh, std::uint16_t gl, unsigned b) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(ShiftDown(Above(v, d) * Gain(gh, gl), b), 65535));
}
inline std::uint16_t Dark16(std::uint16_t v, std::uint16_t d) { return static_cast<std::uint16_t>(Above(v, d)); }

// The dark value on the scale of 8-bit samples.
inline std::uint32_t Dark8Scale(std::uint16_t d, unsigned b) { return b > 8 ? std::uint32_t{d} >> (b - 8) : d; }
inline std::uint8_t Dark8(std::uint8_t v, std::uint16_t d, unsigned b) {
  return static_cast<std::uint8_t>(Above(v, Dark8Scale(d, b)));
}
// 8-bit, scalar form: the dark value's low bits dropped before subtracting.
inline std::uint8_t Gain8C(std::uint8_t v, std::uint16_t d, std::uint16_t gh, std::uint16_t gl, unsigned b) {
  return static_cast<std::uint8_t>(
      std::min<std::uint64_t>(ShiftDown(Above(v, Dark8Scale(d, b)) * Gain(gh, gl), b), 255));
}
// 8-bit, b from 9 to 15, on the sample lifted to b bits: (h x G) >> (2b - 8)
// for b up to 12; from 13 the two halves shifted separately.
inline std::uint8_t Gain8Lifted(std::uint8_t v, std::uint16_t d, std::uint16_t gh, std::uint16_t gl, unsigned b) {
  const std::uint64_t h = Above(std::uint32_t{v} << (b - 8), d);
  const std::uint64_t high = h * gh, low = (h * gl) >> (2 * b - 8);
  const std::uint64_t r = b <= 12 ? (high << (24 - 2 * b)) + low : (high >> (2 * b - 24)) + low;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(r, 255));
}
// 8-bit interleaved colour, scalar form: the lifted rule, exact for every b.
inline std::uint8_t Gain8LiftedExact(std::uint8_t v, std::uint16_t d, std::uint16_t gh, std::uint16_t gl,
                                     unsigned b) {
  const unsigned lift = b > 8 ? b - 8 : 0;
  const std::uint64_t h = Above(std::uint32_t{v} << lift, d);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(ShiftDown(h * Gain(gh, gl), b + lift), 255));
}

}  // namespace pixkern::shading
