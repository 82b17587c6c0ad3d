// The linear resize's vector rows against the plain per-pixel form, byte for byte, over
// odd widths and regions that end at the image's last column and row (a load past the
// region there touches an unreadable page).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "page_end.h"
#include "tensa/ipp_resize.h"

namespace {

struct PlainTap {
  int first, second;
  float weight;
};

PlainTap PlainTapOf(int d, double factor, double shift, int begin, int end) {
  const double s = std::clamp((d + 0.5 - shift) / factor - 0.5, double(begin), double(end - 1));
  const int first = static_cast<int>(std::floor(s));
  return {first, std::min(first + 1, end - 1), static_cast<float>(s - first)};
}

template <typename T>
T PlainResized(const tensa::test::PageEndSamples<T>& image, int width, const PlainTap& row, const PlainTap& column) {
  const auto at = [&](int y, int x) { return image[static_cast<std::size_t>(y) * width + x]; };
  const float upper = at(row.first, column.first) +
                      (static_cast<float>(at(row.first, column.second)) - at(row.first, column.first)) * column.weight;
  const float lower =
      at(row.second, column.first) +
      (static_cast<float>(at(row.second, column.second)) - at(row.second, column.first)) * column.weight;
  const float v = upper + (lower - upper) * row.weight;
  return static_cast<T>(std::clamp(v + 0.5f, 0.0f, static_cast<float>(std::numeric_limits<T>::max())));
}

template <typename T>
IppStatus Resize(const T* s, IppiSize size, int sStep, IppiRect sRoi, T* d, int dStep, IppiRect dRoi, double fx,
                 double fy, double shx, double shy, Ipp8u* buffer) {
  if constexpr (sizeof(T) == 1)
    return ippiResizeSqrPixel_8u_C1R(s, size, sStep, sRoi, d, dStep, dRoi, fx, fy, shx, shy, 2, buffer);
  else
    return ippiResizeSqrPixel_16u_C1R(s, size, sStep, sRoi, d, dStep, dRoi, fx, fy, shx, shy, 2, buffer);
}

struct Scale {
  double fx, fy, shiftX, shiftY;
};

template <typename T>
void ResizeMatchesThePlainForm() {
  std::mt19937 random(13);
  // Halving (the zoom node's), doubling, uneven, one to one, a fifth, and shifted.
  const Scale scales[] = {{0.5, 0.5, 0, 0}, {2, 2, 0, 0}, {0.37, 1.7, 0, 0}, {1, 1, 0, 0}, {0.2, 0.25, 0, 0},
                          {0.61, 0.5, 1.5, -0.75}};
  for (const Scale& f : scales)
    for (int w = 1; w <= 67; w += 2)
      for (int h = 1; h <= 9; ++h)
        for (int narrower : {0, 1, 3}) {
          // The source region begins inside the image and ends at its last column and row;
          // the destination region maps onto it, a little past its end where it is narrower.
          const int rw = std::max(1, static_cast<int>(std::lround(w / f.fx)) - narrower);
          const int rh = std::max(1, static_cast<int>(std::lround(h / f.fy)) - narrower);
          const int sw = rw + 3, sh = rh + 2;
          const IppiRect sRoi{3, 2, rw, rh};
          tensa::test::PageEndSamples<T> image(static_cast<std::size_t>(sw) * sh);
          ASSERT_NE(image.begin(), nullptr);
          for (T& v : image) v = static_cast<T>(random());
          const IppiRect dRoi{static_cast<int>(std::lround(3 * f.fx)), static_cast<int>(std::lround(2 * f.fy)), w, h};
          const int dw = dRoi.x + w + 1, dh = dRoi.y + h + 1;
          std::vector<T> out(static_cast<std::size_t>(dw) * dh, T{0x5A});
          int bytes = 0;
          ASSERT_EQ(ippiResizeGetBufSize(sRoi, dRoi, 1, 2, &bytes), ippStsNoErr);
          std::vector<Ipp8u> buffer(static_cast<std::size_t>(bytes));
          ASSERT_EQ(Resize<T>(image.begin(), {sw, sh}, sw * int(sizeof(T)), sRoi, out.data(), dw * int(sizeof(T)),
                              dRoi, f.fx, f.fy, f.shiftX, f.shiftY, buffer.data()),
                    ippStsNoErr);
          for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
              const bool inside = x >= dRoi.x && x < dRoi.x + w && y >= dRoi.y && y < dRoi.y + h;
              const T want = inside ? PlainResized(image, sw, PlainTapOf(y, f.fy, f.shiftY, 2, sh),
                                                   PlainTapOf(x, f.fx, f.shiftX, 3, sw))
                                    : T{0x5A};
              ASSERT_EQ(out[static_cast<std::size_t>(y) * dw + x], want)
                  << w << " x " << h << " factors " << f.fx << ", " << f.fy << " at " << x << "," << y;
            }
        }
}

TEST(TensaResize, MatchesThePlainFormOverOddSizesAndEdgeRegions) {
  ResizeMatchesThePlainForm<std::uint8_t>();
  ResizeMatchesThePlainForm<std::uint16_t>();
}

}  // namespace
