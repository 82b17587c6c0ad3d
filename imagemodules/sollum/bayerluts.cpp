#include "bayerluts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel::sollum {

void CountBayerHistograms(const std::uint16_t* pixels, std::uint32_t top, std::uint32_t width, std::uint32_t x0,
                          std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t startColor,
                          std::uint32_t* const histograms[4]) {
  for (int c = 0; c < 4; ++c) std::fill(histograms[c], histograms[c] + std::size_t{top} + 1, 0u);
  for (std::uint64_t y = y0; y < std::uint64_t{y0} + h; ++y) {
    const std::uint16_t* row = pixels + y * width;
    for (std::uint64_t x = x0; x < std::uint64_t{x0} + w; ++x)
      ++histograms[bayerCell(x, y, startColor)][std::min<std::uint32_t>(row[x], top)];
  }
}

void BuildMatchingLut(const std::uint32_t* ref, const std::uint32_t* cur, std::uint32_t top, std::uint16_t* table) {
  const std::int64_t F = top;
  std::int64_t last = 0;
  for (std::int64_t v = F; v >= 1; --v)
    if (cur[v] > 0) {
      last = v;
      break;
    }
  std::fill(table, table + F + 1, std::uint16_t{0});
  auto put = [&](std::int64_t at, double value) {
    table[at] = static_cast<std::uint16_t>(std::clamp<double>(std::floor(value), 0.0, 65535.0));
  };
  std::int64_t a = std::int64_t{cur[0]} - ref[0];
  std::int64_t j = 0, c = 0;
  // The walks stay inside 0..F when both histograms count the same pixels;
  // the bounds below end the walk otherwise.
  while (j <= F && c <= F) {
    if (a == 0) {
      table[j] = static_cast<std::uint16_t>(c);
      if (j >= last || j >= F || c >= F) break;
      a = std::int64_t{cur[j + 1]} - ref[c + 1];
      ++j;
      ++c;
    } else if (a < 0) {
      const double d = j == 0 ? 0.0 : table[j - 1];
      std::int64_t k = j, e = a;
      while (e < 0 && k < F) e += cur[++k];
      if (e < 0) break;
      const double span = static_cast<double>(k - j);
      const double step = e == 0 ? static_cast<double>(c) - d
                                 : (static_cast<double>(c) - d) * static_cast<double>(a) / static_cast<double>(a - e);
      for (std::int64_t i = 0; i < k - j; ++i) put(j + i, static_cast<double>(i) * step / span + d + 0.5);
      a = e;
      j = k;
    } else {
      std::int64_t k = c, e = a;
      do e -= ref[++k];
      while (e > 0 && k < F);
      if (e > 0) break;
      if (e != 0) {
        put(j, static_cast<double>(a) / static_cast<double>(a - e) * static_cast<double>(k - c) +
                   static_cast<double>(c) + 0.5);
        if (j >= F) break;
        a = e + cur[j + 1];
        ++j;
        c = k;
      } else {
        a = 0;
        c = k;
      }
    }
  }
}

double CumulativeDistance(const std::uint32_t* ref, const std::uint32_t* cur, std::uint32_t top) {
  std::uint32_t r = 0, c = 0;
  std::uint64_t sum = 0;
  for (std::uint64_t v = 0; v <= top; ++v) {
    r += ref[v];
    c += cur[v];
    sum += r > c ? r - c : c - r;
  }
  // A reference that counts nothing is no difference.
  return r == 0 ? 0.0 : static_cast<double>(sum) / r;
}

bool TableMovesLevel(const std::uint16_t* table, std::uint32_t top, double threshold) {
  for (std::uint64_t k = 0; k <= top; ++k) {
    const double v = table[k];
    if (table[k] != 0 && (v < static_cast<double>(k) - threshold || v > static_cast<double>(k) + threshold))
      return true;
  }
  return false;
}

void ApplyBayerLuts(std::uint16_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t top,
                    const std::uint16_t* const tables[4], const bool flags[4], const std::uint16_t* identity) {
  if (!flags[0] && !flags[1] && !flags[2] && !flags[3]) return;
  const std::uint16_t* use[4];
  for (int c = 0; c < 4; ++c) use[c] = flags[c] ? tables[c] : identity;
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint16_t* row = pixels + y * width;
    const std::uint16_t* even = use[2 * (y & 1)];
    const std::uint16_t* odd = use[2 * (y & 1) + 1];
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint16_t* t = x & 1 ? odd : even;
      row[x] = t[std::min<std::uint32_t>(row[x], top)];
    }
  }
}

}  // namespace qel::sollum
