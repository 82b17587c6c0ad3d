#include <algorithm>

#include "imgcombinecmd.h"
#include "qel_parallel.h"

namespace qel::brevik {

bool shotsOfSize(IQelImageList* list, std::uint32_t count, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t bytes = std::uint64_t{width} * height * 2;
  if (list->GetCount() < count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    IQelImage* shot = list->GetAt(i);
    if (!shot || shot->GetWidth() != width || shot->GetHeight() != height || shot->GetByteCount() < bytes ||
        !shot->GetData())
      return false;
  }
  return true;
}

bool CShift3CCDImageCombine::Shift3CCDImageCombine(const std::uint16_t* const* shots, std::uint32_t width,
                                                   std::uint32_t height, std::uint16_t* out, std::uint32_t count) {
  AppendLogLine(messages_, kLogInfo, L"[Shift3CCDImageCombine()] in");
  if (!shots) {
    AppendLogLine(messages_, kLogError, L"apwInputImg parameter is NULL.");
    return false;
  }
  if (count == 4) {
    if (!ConvertBayer4ToRGB3ch(shots, width, height, out)) {
      AppendLogLine(messages_, kLogError, L"Error when run ConvertBayer4ToRGB3ch function.");
      return false;
    }
  } else if (count == 36) {
    if (!ConvertBayer36ToRGB3ch(shots, width, height, out)) {
      AppendLogLine(messages_, kLogError, L"Error when run ConvertBayer36ToRGB3ch function.");
      return false;
    }
  } else {
    AppendLogLine(messages_, kLogError,
                  L"Mode process is not invalid: bModeBayer = %d.\t\t\t\t\t\t \nMode process must be 4 or 36",
                  static_cast<int>(count));
    return false;
  }
  AppendLogLine(messages_, kLogInfo, L"[Shift3CCDImageCombine()] out");
  return true;
}

bool CShift3CCDImageCombine::ConvertBayer4ToRGB3ch(const std::uint16_t* const* s, std::uint32_t width,
                                                   std::uint32_t height, std::uint16_t* out) {
  AppendLogLine(messages_, kLogInfo, L"[ConvertBayer4ToRGB3ch()] in");
  const std::size_t w = width, plane = std::size_t{width} * height;
  std::fill(out, out + 3 * plane, std::uint16_t{0});
  std::uint16_t* planes[3] = {out, out + plane, out + 2 * plane};
  parallelFor(height > 1 ? height - 1 : 0, [&](std::int64_t row) {
    const std::size_t y = static_cast<std::size_t>(row) + 1;
    for (std::size_t x = 1; x < w; ++x) {
      const std::uint16_t a = s[0][y * w + x], b = s[1][y * w + x - 1], c = s[2][(y - 1) * w + x],
                          d = s[3][(y - 1) * w + x - 1];
      const auto mean = [](std::uint16_t p, std::uint16_t q) { return static_cast<std::uint16_t>((p + q) >> 1); };
      std::uint16_t r, g, bl;
      switch ((y & 1) * 2 + (x & 1)) {
        case 0: r = a, g = mean(c, b), bl = d; break;
        case 1: r = b, g = mean(d, a), bl = c; break;
        case 2: r = c, g = mean(d, a), bl = b; break;
        default: r = d, g = mean(c, b), bl = a; break;
      }
      const std::size_t at = y * w + x;
      planes[0][at] = r;
      planes[1][at] = g;
      planes[2][at] = bl;
    }
  });
  AppendLogLine(messages_, kLogInfo, L"[ConvertBayer4ToRGB3ch()] out");
  return true;
}

bool CShift3CCDImageCombine::ConvertBayer36ToRGB3ch(const std::uint16_t* const* s, std::uint32_t width,
                                                    std::uint32_t height, std::uint16_t* out) {
  AppendLogLine(messages_, kLogInfo, L"[ConvertBayer36ToRGB3ch()] in");
  const std::size_t w = width, outWidth = 3 * w, plane = outWidth * 3 * std::size_t{height};
  std::uint16_t* planes[3] = {out, out + plane, out + 2 * plane};
  const std::int64_t rows = height > 2 ? height - 2 : 0;
  // Each (step row, step column, shot row) writes its own output samples.
  for (std::size_t r = 0; r < 3; ++r) {
    parallelFor(3 * rows, [&](std::int64_t item) {
      const std::size_t c = static_cast<std::size_t>(item / rows), y = static_cast<std::size_t>(item % rows) + 1;
      const std::size_t k = 6 * r + c;
      const std::uint16_t *s0 = s[k], *s1 = s[k + 3], *s2 = s[k + 18], *s3 = s[k + 21];
      std::uint16_t* line[3];
      for (int p = 0; p < 3; ++p) line[p] = planes[p] + (3 * y + r) * outWidth + c;
      for (std::size_t x = 1; x + 1 < w; ++x) {
        const std::uint16_t a = s0[y * w + x], b = s1[y * w + x - 1], cc = s2[(y - 1) * w + x],
                            d = s3[(y - 1) * w + x - 1];
        std::uint16_t rv, gv, bv;
        switch ((y & 1) * 2 + (x & 1)) {
          case 0: rv = a, gv = b, bv = d; break;
          case 1: rv = b, gv = a, bv = cc; break;
          case 2: rv = cc, gv = d, bv = b; break;
          default: rv = d, gv = cc, bv = a; break;
        }
        line[0][3 * x] = rv;
        line[1][3 * x] = gv;
        line[2][3 * x] = bv;
      }
    });
  }
  AppendLogLine(messages_, kLogInfo, L"[ConvertBayer36ToRGB3ch()] out");
  return true;
}

}  // namespace qel::brevik
