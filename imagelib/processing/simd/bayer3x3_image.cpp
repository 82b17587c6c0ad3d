#include "processing/simd/bayer3x3_image.h"

#include <cstring>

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

class Frame {
 public:
  Frame(const uint8_t* in, uint64_t w, uint64_t h, unsigned sampleBytes)
      : in(in), w(w), h(h), sampleBytes(sampleBytes) {}

  uint32_t At(uint64_t x, uint64_t y) const {
    const uint8_t* p = in + (y * w + x) * sampleBytes;
    if (sampleBytes == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  // Sum and count of the neighbours at the offsets that lie inside the image.
  void Gather(uint64_t x, uint64_t y, const int (*offsets)[2], int n, uint32_t& sum,
              uint32_t& count) const {
    sum = count = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t nx = int64_t(x) + offsets[i][0], ny = int64_t(y) + offsets[i][1];
      if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
      sum += At(uint64_t(nx), uint64_t(ny));
      ++count;
    }
  }
  uint32_t MeanOf(uint64_t x, uint64_t y, const int (*offsets)[2], int n) const {
    uint32_t sum, count;
    Gather(x, y, offsets, n, sum, count);
    return Mean(sum, count);
  }

 private:
  const uint8_t* in;
  uint64_t w, h;
  unsigned sampleBytes;
};

constexpr int kHorizontal[2][2] = {{-1, 0}, {1, 0}};
constexpr int kVertical[2][2] = {{0, -1}, {0, 1}};
constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

unsigned BytesOf(RowKind kind) {
  switch (kind) {
    case RowKind::Bytes3: return 3;
    case RowKind::Bytes4:
    case RowKind::P32: return 4;
    case RowKind::Words3: return 6;
    case RowKind::Words4: return 8;
    case RowKind::Mono8: return 1;
  }
  return 1;
}

void Put(uint8_t* p, Bayer3x3Target t, uint32_t r, uint32_t g, uint32_t b) {
  switch (t.kind) {
    case RowKind::Mono8: p[0] = Luminance(r, g, b); break;
    case RowKind::P32: {
      const uint32_t word = (r & 0x3FFu) | (g & 0x3FFu) << 10 | (b & 0x3FFu) << 20;
      std::memcpy(p, &word, 4);
      break;
    }
    default:
      p[0] = uint8_t(t.bgrOrder ? b : r);
      p[1] = uint8_t(g);
      p[2] = uint8_t(t.bgrOrder ? r : b);
      if (t.kind == RowKind::Bytes4) p[3] = 255;
      break;
  }
}

// One pixel from the neighbours that exist: the border rule (and, inside, the 3x3 rule).
void BorderPixel(const Frame& f, const Pattern& pat, uint64_t x, uint64_t y, uint8_t* p,
                 Bayer3x3Target t) {
  const Site site = pat.At(x, y);
  const uint32_t own = f.At(x, y);
  if (IsGreen(site)) {
    const uint32_t horz = f.MeanOf(x, y, kHorizontal, 2), vert = f.MeanOf(x, y, kVertical, 2);
    if (site == Site::Gr)
      Put(p, t, horz, own, vert);
    else
      Put(p, t, vert, own, horz);
  } else {
    const uint32_t g = f.MeanOf(x, y, kCross, 4), opposite = f.MeanOf(x, y, kDiagonal, 4);
    if (site == Site::R)
      Put(p, t, own, g, opposite);
    else
      Put(p, t, opposite, g, own);
  }
}

}  // namespace

void Demosaic3x3Image(SimdLevel level, PixelFormatClass pattern, const uint8_t* input,
                      uint8_t* output, uint64_t w, uint64_t h, Bayer3x3Target target) {
  const unsigned sampleBytes = target.kind == RowKind::P32 ? 2 : 1;
  const unsigned pixelBytes = BytesOf(target.kind);
  const Frame frame(input, w, h, sampleBytes);
  const Pattern pat = PatternOf(pattern);
  const auto border = [&](uint64_t x, uint64_t y) {
    BorderPixel(frame, pat, x, y, output + (y * w + x) * pixelBytes, target);
  };
  for (uint64_t x = 0; x < w; ++x) border(x, 0);
  for (uint64_t y = 1; y + 1 < h; ++y) {
    const Site even = pat.At(0, y), odd = pat.At(1, y);
    const bool blueRow = even == Site::B || odd == Site::B;
    const bool swapped = target.kind == RowKind::Mono8 ? blueRow : (target.bgrOrder != blueRow);
    Row3x3Args args;
    args.above = input + (y - 1) * w * sampleBytes;
    args.centre = args.above + w * sampleBytes;
    args.below = args.centre + w * sampleBytes;
    args.out = output + y * w * pixelBytes;
    args.x0 = 1;
    args.x1 = w - 2;
    args.width = w;
    args.greenParity = IsGreen(even) ? 0 : 1;
    args.alpha = 255;
    border(0, y);
    if (w >= 3) Row3x3(level, target.kind, swapped)(args);
    border(w - 1, y);
  }
  if (h >= 2)
    for (uint64_t x = 0; x < w; ++x) border(x, h - 1);
}

}  // namespace img::processing::simd
