// Correct: row-pair offsets of a Bayer image, row by row against the rows two
// above and two below.
#include <algorithm>
#include <vector>

#include "pixkern/plane_helpers.h"

namespace {

// For every column, the sum of 2r + 1 samples of its colour centred on it;
// columns beyond either end repeat that colour's first or last sample.
void WindowSums(const std::uint16_t* row, std::size_t width, unsigned r, std::vector<std::uint64_t>& sums) {
  sums.assign(width, 0);
  for (std::size_t parity = 0; parity < 2 && parity < width; ++parity) {
    const std::size_t n = (width - parity + 1) / 2;  // samples of this colour
    const auto at = [&](std::ptrdiff_t j) {
      j = std::clamp<std::ptrdiff_t>(j, 0, static_cast<std::ptrdiff_t>(n) - 1);
      return std::uint64_t{row[parity + 2 * static_cast<std::size_t>(j)]};
    };
    const auto radius = static_cast<std::ptrdiff_t>(r);
    std::uint64_t sum = 0;
    for (std::ptrdiff_t t = -radius; t <= radius; ++t) sum += at(t);
    for (std::size_t j = 0; j < n; ++j) {
      sums[parity + 2 * j] = sum;
      const auto jj = static_cast<std::ptrdiff_t>(j);
      sum += at(jj + radius + 1);
      sum -= at(jj - radius);
    }
  }
}

class RowPairCorrector {
 public:
  RowPairCorrector(std::uint16_t* image, std::size_t width, std::size_t stride, unsigned radius)
      : m_image(image), m_width(width), m_stride(stride), m_radius(radius) {}

  // Row y against the sums of rows `above` and `below`, all taken before it changes.
  void Row(std::size_t y, std::size_t above, std::size_t below) {
    WindowSums(RowAt(above), m_width, m_radius, m_above);
    WindowSums(RowAt(below), m_width, m_radius, m_below);
    std::uint16_t* row = RowAt(y);
    WindowSums(row, m_width, m_radius, m_own);
    const std::uint64_t divisor = 4ull * m_radius + 2;
    for (std::size_t k = 0; k < m_width; ++k) {
      const std::uint64_t references = m_above[k] + m_below[k];
      if (references <= 2 * m_own[k]) continue;
      const std::uint64_t raise = (references - 2 * m_own[k] + 1) / divisor;
      row[k] = static_cast<std::uint16_t>(std::min<std::uint64_t>(row[k] + raise, 65535));
    }
  }

 private:
  std::uint16_t* RowAt(std::size_t y) const {
    return reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(m_image) + y * m_stride);
  }

  std::uint16_t* m_image;
  std::size_t m_width;
  std::size_t m_stride;
  unsigned m_radius;
  std::vector<std::uint64_t> m_above, m_below, m_own;
};

}  // namespace

void Correct(std::uint16_t* image, std::size_t width, std::size_t height, std::size_t stride, unsigned radius,
             bool firstPairs) {
  // Whole row pairs only: an odd last row has no partner.
  const std::size_t rows = height & ~std::size_t{1};
  if (!image || width == 0 || rows < 4) return;
  RowPairCorrector corrector(image, width, stride, radius);
  const std::size_t base = firstPairs ? 0 : 2;
  for (std::size_t y = base; y + 3 < rows; y += 4) {
    // The first pair of the image has only the pair below it.
    const std::size_t above = y == 0 ? 2 : y - 2;
    corrector.Row(y, above, y + 2);
    corrector.Row(y + 1, above + 1, y + 3);
  }
  const bool lastPairCorrected = ((rows & 2) != 0) == firstPairs;
  if (lastPairCorrected) {
    corrector.Row(rows - 2, rows - 4, rows - 4);
    corrector.Row(rows - 1, rows - 3, rows - 3);
  }
}
