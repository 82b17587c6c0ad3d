#pragma once
// Histogram matching per Bayer cell: the level counts of a region, the table
// that maps one histogram onto another, and the tables applied to a shot.

#include <cstdint>

namespace qel::sollum {

// Cell of pixel (x, y): 2 * (y mod 2) + (x mod 2), XOR the start colour.
inline std::uint32_t bayerCell(std::uint64_t x, std::uint64_t y, std::uint32_t startColor) {
  return static_cast<std::uint32_t>(2 * (y & 1) + (x & 1)) ^ startColor;
}

// Clears the four histograms (top + 1 entries each) and counts the region
// [x0, x0 + w) x [y0, y0 + h) of the shot; levels above top count as top.
void CountBayerHistograms(const std::uint16_t* pixels, std::uint32_t top, std::uint32_t width, std::uint32_t x0,
                          std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t startColor,
                          std::uint32_t* const histograms[4]);

// The table that hands each current level the reference level at the same
// cumulative count; entries the walk does not reach stay 0.
void BuildMatchingLut(const std::uint32_t* reference, const std::uint32_t* current, std::uint32_t top,
                      std::uint16_t* table);

// Distance of the two cumulative histograms, relative to the reference's
// total; 0 when the reference counts nothing.
double CumulativeDistance(const std::uint32_t* reference, const std::uint32_t* current, std::uint32_t top);

// True when some level k has a non-zero entry below k - threshold or above
// k + threshold.
bool TableMovesLevel(const std::uint16_t* table, std::uint32_t top, double threshold);

// Replaces every pixel of the shot by its cell's table (the identity for a
// cell whose flag is not set); levels above top are read as top.
void ApplyBayerLuts(std::uint16_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                    const std::uint16_t* const tables[4], const bool flags[4], const std::uint16_t* identity);

}  // namespace qel::sollum
