#include "processing/simd/bayer_classic.h"

namespace img::processing::simd {

namespace {

// Where a pattern's colours lie: column and row parity of red and of blue, and whether
// green sits where x + y is even.
struct ClassicPattern {
  uint32_t redColumn, redRow, blueColumn, blueRow, greenEven;
};

ClassicPattern PatternOf(PixelFormatClass cls) {
  if (cls == PixelFormatClass::BayerGR) return {1, 0, 0, 1, 1};
  return {0, 0, 1, 1, 0};  // BayerRG
}

// The taps of one axis at position p for samples of parity c in [0, n): near (weight 3)
// and far (weight 1); a tap outside is dropped and the other then weighs 1.
struct Taps {
  int64_t at[2];
  uint32_t weight[2];
  int count;
};

Taps TapsOf(int64_t p, uint32_t c, int64_t n) {
  const bool own = uint32_t(p & 1) == c;
  const int64_t nearTap = own ? p : p + 1, farTap = own ? p + 2 : p - 1;
  Taps t{};
  for (int64_t q : {nearTap, farTap})
    if (q >= 0 && q < n) t.at[t.count++] = q;
  t.weight[0] = t.count == 2 ? 3 : 1;
  t.weight[1] = 1;
  return t;
}

uint32_t Shift(const Taps& a, const Taps& b) {
  return (a.count == 2 ? 2 : 0) + (b.count == 2 ? 2 : 0);
}

// Any pixel by the rule with dropped taps and the repeated last greens.
void BorderPixel(const uint8_t* in, uint64_t w, uint64_t h, const ClassicPattern& p, uint64_t x,
                 uint64_t y, uint8_t* o, bool withAlpha, bool bgr) {
  const auto colour = [&](uint32_t cx, uint32_t cy) {
    const Taps tx = TapsOf(int64_t(x), cx, int64_t(w)), ty = TapsOf(int64_t(y), cy, int64_t(h));
    uint32_t sum = 0;
    for (int i = 0; i < tx.count; ++i)
      for (int j = 0; j < ty.count; ++j)
        sum += tx.weight[i] * ty.weight[j] * in[uint64_t(ty.at[j]) * w + uint64_t(tx.at[i])];
    return sum >> Shift(tx, ty);
  };
  const uint32_t red = colour(p.redColumn, p.redRow), blue = colour(p.blueColumn, p.blueRow);
  const uint64_t cx = x < w - 2 ? x : w - 2, cy = y < h - 2 ? y : h - 2;
  const bool greenHere = ((cx + cy) & 1) == (p.greenEven ? 0u : 1u);
  const uint32_t green = greenHere ? (in[cy * w + cx] + in[(cy + 1) * w + cx + 1]) >> 1
                                   : (in[cy * w + cx + 1] + in[(cy + 1) * w + cx]) >> 1;
  o[0] = uint8_t(bgr ? blue : red);
  o[1] = uint8_t(green);
  o[2] = uint8_t(bgr ? red : blue);
  if (withAlpha) o[3] = 255;
}

// The rows of the taps of a colour with rows of parity cy at interior row y.
void RowTaps(const uint8_t* in, uint64_t w, uint64_t y, uint32_t cy, const uint8_t*& nearRow,
             const uint8_t*& farRow) {
  const bool own = (y & 1) == cy;
  nearRow = in + (own ? y : y + 1) * w;
  farRow = in + (own ? y + 2 : y - 1) * w;
}

}  // namespace

void DemosaicClassicImage(SimdLevel level, PixelFormatClass pattern, const uint8_t* input,
                          uint8_t* output, uint64_t w, uint64_t h, bool withAlpha, bool bgr) {
  const ClassicPattern p = PatternOf(pattern);
  const unsigned n = withAlpha ? 4 : 3;
  const auto border = [&](uint64_t x, uint64_t y) {
    BorderPixel(input, w, h, p, x, y, output + (y * w + x) * n, withAlpha, bgr);
  };
  // Rows 1 to H - 3 and columns 1 to W - 3 have every tap and their own cell: those rows
  // two at a time, a last one alone, their other pixels and the other rows by the rule.
  const bool interior = w >= 4;
  uint64_t y = 0;
  for (; y < h && !(interior && y >= 1); ++y)
    for (uint64_t x = 0; x < w; ++x) border(x, y);
  const auto rowBorders = [&](uint64_t row) {
    border(0, row);
    for (uint64_t x = w - 2; x < w; ++x) border(x, row);
  };
  if (interior) {
    const ClassicPairFn pair = ClassicPair(level, withAlpha, bgr);
    for (; y + 4 <= h; y += 2) {
      ClassicPairArgs a;
      for (uint64_t k = 0; k < 5; ++k) a.rows[k] = input + (y - 1 + k) * w;
      a.out[0] = output + y * w * n;
      a.out[1] = a.out[0] + w * n;
      a.x0 = 1;
      a.x1 = w - 3;
      a.width = w;
      a.redColumns = p.redColumn;
      a.blueColumns = p.blueColumn;
      a.redOwn = (y & 1) == p.redRow ? 1 : 0;
      a.greenAtEven = ((y & 1) == 0) == (p.greenEven != 0) ? 1 : 0;
      pair(a);
      rowBorders(y);
      rowBorders(y + 1);
    }
    if (y + 3 <= h) {
      ClassicRowArgs a;
      RowTaps(input, w, y, p.redRow, a.redNear, a.redFar);
      RowTaps(input, w, y, p.blueRow, a.blueNear, a.blueFar);
      a.cellTop = input + y * w;
      a.cellBottom = a.cellTop + w;
      a.out = output + y * w * n;
      a.x0 = 1;
      a.x1 = w - 3;
      a.width = w;
      a.redColumns = p.redColumn;
      a.blueColumns = p.blueColumn;
      a.greenAtEven = ((y & 1) == 0) == (p.greenEven != 0) ? 1 : 0;
      ClassicRow(level, withAlpha, bgr)(a);
      rowBorders(y);
      ++y;
    }
  }
  for (; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) border(x, y);
}

}  // namespace img::processing::simd
