#include "processing/simd/bayer3x3_image.h"

#include <cstring>
#include <type_traits>

namespace img::processing::simd {

namespace {

enum class Site { R, Gr, Gb, B };

// The sites of (even x, even y), (odd x, even y), (even x, odd y), (odd x, odd y).
struct Pattern {
  Site sites[4];
  Site At(uint64_t x, uint64_t y) const { return sites[(x & 1) | ((y & 1) << 1)]; }
};

Pattern PatternOf(PixelFormatClass cls) {
  switch (cls) {
    case PixelFormatClass::BayerGR: return {{Site::Gr, Site::R, Site::B, Site::Gb}};
    case PixelFormatClass::BayerRG: return {{Site::R, Site::Gr, Site::Gb, Site::B}};
    case PixelFormatClass::BayerGB: return {{Site::Gb, Site::B, Site::R, Site::Gr}};
    default: return {{Site::B, Site::Gb, Site::Gr, Site::R}};
  }
}

bool IsGreen(Site s) { return s == Site::Gr || s == Site::Gb; }

uint32_t Mean(uint32_t sum, uint32_t n) {
  switch (n) {
    case 4: return sum >> 2;
    case 3: return sum / 3;
    case 2: return sum >> 1;
    default: return sum;
  }
}

template <class S>
uint32_t Sample(const uint8_t* row, uint64_t x) {
  S v;
  std::memcpy(&v, row + x * sizeof(S), sizeof(S));
  return v;
}

template <class S>
class Frame {
 public:
  Frame(const uint8_t* in, uint64_t w, uint64_t h) : in(in), w(w), h(h) {}

  uint32_t At(uint64_t x, uint64_t y) const { return Sample<S>(in + y * w * sizeof(S), x); }
  // Mean of the neighbours at the offsets that lie inside the image.
  template <int n>
  uint32_t MeanOf(uint64_t x, uint64_t y, const int (&offsets)[n][2]) const {
    uint32_t sum = 0, count = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t nx = int64_t(x) + offsets[i][0], ny = int64_t(y) + offsets[i][1];
      if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
      sum += At(uint64_t(nx), uint64_t(ny));
      ++count;
    }
    return Mean(sum, count);
  }

 private:
  const uint8_t* in;
  uint64_t w, h;
};

constexpr int kHorizontal[2][2] = {{-1, 0}, {1, 0}};
constexpr int kVertical[2][2] = {{0, -1}, {0, 1}};
constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

template <RowKind kind>
constexpr unsigned kPixelBytes = kind == RowKind::Bytes3 ? 3 : kind == RowKind::Mono8 ? 1 : 4;

template <RowKind kind, bool bgr>
void Put(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) {
  if constexpr (kind == RowKind::Mono8) {
    p[0] = Luminance(r, g, b);
  } else if constexpr (kind == RowKind::P32) {
    const uint32_t word = (r & 0x3FFu) | (g & 0x3FFu) << 10 | (b & 0x3FFu) << 20;
    std::memcpy(p, &word, 4);
  } else {
    p[0] = uint8_t(bgr ? b : r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(bgr ? r : b);
    if constexpr (kind == RowKind::Bytes4) p[3] = 255;
  }
}

// The pixel's own colour and its two means in the order the site gives them.
template <RowKind kind, bool bgr>
void PutSite(uint8_t* p, Site site, uint32_t own, uint32_t a, uint32_t b) {
  switch (site) {
    case Site::Gr: return Put<kind, bgr>(p, a, own, b);  // a horizontal, b vertical
    case Site::Gb: return Put<kind, bgr>(p, b, own, a);
    case Site::R: return Put<kind, bgr>(p, own, a, b);   // a the cross, b the diagonal
    case Site::B: return Put<kind, bgr>(p, b, a, own);
  }
}

// One pixel from the neighbours that exist: the border rule (and, inside, the 3x3 rule).
template <class S, RowKind kind, bool bgr>
void BorderPixel(const Frame<S>& f, const Pattern& pat, uint64_t x, uint64_t y, uint8_t* p) {
  const Site site = pat.At(x, y);
  if (IsGreen(site))
    PutSite<kind, bgr>(p, site, f.At(x, y), f.MeanOf(x, y, kHorizontal), f.MeanOf(x, y, kVertical));
  else
    PutSite<kind, bgr>(p, site, f.At(x, y), f.MeanOf(x, y, kCross), f.MeanOf(x, y, kDiagonal));
}

// Column 0 (inward +1) or column w - 1 (inward -1) of an inner row: the rows above and
// below exist, the neighbours on one side do not. The border rule without its search.
template <class S, RowKind kind, bool bgr>
void SidePixel(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint64_t x, uint64_t inner,
               Site site, uint8_t* p) {
  const uint32_t n = Sample<S>(above, x), s = Sample<S>(below, x), side = Sample<S>(row, inner);
  if (IsGreen(site))
    PutSite<kind, bgr>(p, site, Sample<S>(row, x), side, (n + s) >> 1);
  else
    PutSite<kind, bgr>(p, site, Sample<S>(row, x), (n + s + side) / 3,
                       (Sample<S>(above, inner) + Sample<S>(below, inner)) >> 1);
}

// Pixels 1 to w - 2 of the first or the last row: the one neighbouring row is `other`.
template <class S, RowKind kind, bool bgr>
void EdgeRow(const uint8_t* row, const uint8_t* other, uint64_t w, Site even, Site odd, uint8_t* out) {
  for (uint64_t x = 1; x + 1 < w; ++x) {
    const Site site = x & 1 ? odd : even;
    const uint32_t l = Sample<S>(row, x - 1), r = Sample<S>(row, x + 1), n = Sample<S>(other, x);
    uint8_t* p = out + x * kPixelBytes<kind>;
    if (IsGreen(site))
      PutSite<kind, bgr>(p, site, Sample<S>(row, x), (l + r) >> 1, n);
    else
      PutSite<kind, bgr>(p, site, Sample<S>(row, x), (l + r + n) / 3,
                         (Sample<S>(other, x - 1) + Sample<S>(other, x + 1)) >> 1);
  }
}

template <class S, RowKind kind, bool bgr>
void Image(SimdLevel level, const Pattern& pat, const uint8_t* input, uint8_t* output,
           uint64_t w, uint64_t h) {
  constexpr unsigned pixelBytes = kPixelBytes<kind>;
  const uint64_t rowBytes = w * sizeof(S);
  const Frame<S> frame(input, w, h);
  const auto border = [&](uint64_t x, uint64_t y) {
    BorderPixel<S, kind, bgr>(frame, pat, x, y, output + (y * w + x) * pixelBytes);
  };
  const auto edgeRow = [&](uint64_t y, uint64_t other) {
    border(0, y);
    EdgeRow<S, kind, bgr>(input + y * rowBytes, input + other * rowBytes, w, pat.At(0, y),
                          pat.At(1, y), output + y * w * pixelBytes);
    border(w - 1, y);
  };
  if (h >= 2 && w >= 2) edgeRow(0, 1);
  else for (uint64_t x = 0; x < w; ++x) border(x, 0);
  // The bits set in the 16-bit rows: the first two read here, each next one reported by the
  // row above it.
  const auto bitsOf = [&](uint64_t y) {
    return sizeof(S) == 2 && y < h ? SampleBits16(input + y * rowBytes, w) : 0xFFFFu;
  };
  uint32_t bitsAbove = bitsOf(0), bitsCentre = bitsOf(1), bitsBelow = 0xFFFF;
  const bool stream = w * h * pixelBytes >= kRowStreamBytes;
  for (uint64_t y = 1; y + 1 < h; ++y) {
    const Site even = pat.At(0, y), odd = pat.At(1, y);
    const bool blueRow = even == Site::B || odd == Site::B;
    Row3x3Args args;
    args.above = input + (y - 1) * rowBytes;
    args.centre = args.above + rowBytes;
    args.below = args.centre + rowBytes;
    args.out = output + y * w * pixelBytes;
    args.x0 = 1;
    args.x1 = w - 2;
    args.width = w;
    args.greenParity = IsGreen(even) ? 0 : 1;
    args.alpha = 255;
    args.sampleBits = bitsAbove | bitsCentre;
    args.belowBits = &bitsBelow;
    args.stream = stream;
    bitsBelow = 0xFFFF;
    uint8_t* const out = args.out;
    if (w >= 2) {
      SidePixel<S, kind, bgr>(args.above, args.centre, args.below, 0, 1, even, out);
      SidePixel<S, kind, bgr>(args.above, args.centre, args.below, w - 1, w - 2, pat.At(w - 1, y),
                              out + (w - 1) * pixelBytes);
    } else {
      border(0, y);
    }
    if (w >= 3) Row3x3(level, kind, kind == RowKind::Mono8 ? blueRow : (bgr != blueRow))(args);
    bitsAbove = bitsCentre;
    bitsCentre = bitsBelow;
  }
  if (h >= 2) {
    if (w >= 2) edgeRow(h - 1, h - 2);
    else border(0, h - 1);
  }
}

}  // namespace

void Demosaic3x3Image(SimdLevel level, PixelFormatClass pattern, const uint8_t* input,
                      uint8_t* output, uint64_t w, uint64_t h, Bayer3x3Target target) {
  const Pattern pat = PatternOf(pattern);
  const auto run = [&](auto kind, auto bgr) {
    constexpr RowKind k = decltype(kind)::value;
    using S = std::conditional_t<k == RowKind::P32, uint16_t, uint8_t>;
    Image<S, k, decltype(bgr)::value>(level, pat, input, output, w, h);
  };
  const auto order = [&](auto kind) {
    if (target.bgrOrder) run(kind, std::true_type());
    else run(kind, std::false_type());
  };
  switch (target.kind) {
    case RowKind::Bytes3: return order(std::integral_constant<RowKind, RowKind::Bytes3>());
    case RowKind::Bytes4: return order(std::integral_constant<RowKind, RowKind::Bytes4>());
    case RowKind::P32: return run(std::integral_constant<RowKind, RowKind::P32>(), std::false_type());
    case RowKind::Mono8: return run(std::integral_constant<RowKind, RowKind::Mono8>(), std::false_type());
    default: return;  // Words3 and Words4 are not targets of the fast path
  }
}

}  // namespace img::processing::simd
