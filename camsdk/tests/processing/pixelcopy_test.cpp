// Scaled and oriented copies, in-place orientation and the grey expansion,
// checked against per-pixel formulas of the orientation codes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "processing/pixelcopy.h"

namespace {

using namespace pixroutines;
using Bytes = std::vector<uint8_t>;
using StretchFn = int (*)(void*, int32_t, int32_t, const void*, int32_t, int32_t, int32_t);

Bytes pattern(size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 37 + seed * 11 + i / 7) & 0xFF);
  return b;
}

// Source pixel (row, column) that a same-size copy puts at (r, c).
void sourceOf(int32_t code, size_t w, size_t h, size_t r, size_t c, size_t& sr, size_t& sc) {
  const bool mirror = code == 10 || code == 12, flip = code == 11 || code == 12;
  sr = flip ? h - 1 - r : r;
  sc = mirror ? w - 1 - c : c;
}

Bytes orientedReference(const Bytes& src, size_t srcStride, size_t dstStride, size_t w, size_t h, size_t p,
                        int32_t code, Bytes dst) {
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) {
      size_t sr = 0, sc = 0;
      sourceOf(code, w, h, r, c, sr, sc);
      std::memcpy(&dst[r * dstStride + c * p], &src[sr * srcStride + sc * p], p);
    }
  return dst;
}

struct Routine {
  const char* name;
  StretchFn fn;
  size_t pixelBytes;
};
const Routine kStretches[] = {{"MMX16to16StretchBlt", MMX16to16StretchBlt, 2},
                              {"ResizeOrientImage24", ResizeOrientImage24, 3},
                              {"MMX32to32StretchBlt", MMX32to32StretchBlt, 4},
                              {"MMX48to48StretchBlt", MMX48to48StretchBlt, 6}};

TEST(ScaledCopy, SameSizeFollowsEveryCodeForOddSizes) {
  const size_t sizes[][2] = {{5, 3}, {1, 1}, {7, 1}, {1, 4}, {3, 5}};
  for (const Routine& rt : kStretches)
    for (const auto& wh : sizes)
      for (int32_t code : {0, 1, 10, 11, 12}) {
        const size_t w = wh[0], h = wh[1], p = rt.pixelBytes;
        const Bytes src = pattern(w * h * p);
        Bytes dst(w * h * p + 8, 0xEE);
        ASSERT_EQ(rt.fn(dst.data(), int32_t(w), int32_t(h), src.data(), int32_t(w), int32_t(h), code), 1)
            << rt.name << " code " << code;
        const Bytes want = orientedReference(src, w * p, w * p, w, h, p, code, Bytes(w * h * p + 8, 0xEE));
        EXPECT_EQ(dst, want) << rt.name << " " << w << "x" << h << " code " << code;
      }
}

TEST(ScaledCopy, UnknownCodeOrNullIsRefusedAndWritesNothing) {
  for (const Routine& rt : kStretches)
    for (int32_t code : {5, -1, 2, 13}) {
      const Bytes src = pattern(8 * 8 * rt.pixelBytes);
      for (int32_t dw : {8, 4}) {
        Bytes dst(8 * 8 * rt.pixelBytes, 0xEE);
        EXPECT_EQ(rt.fn(dst.data(), dw, dw, src.data(), 8, 8, code), 0) << rt.name << " code " << code;
        EXPECT_EQ(dst, Bytes(dst.size(), 0xEE)) << rt.name;
      }
    }
  for (const Routine& rt : kStretches) {
    Bytes dst(16 * rt.pixelBytes, 0xEE);
    EXPECT_EQ(rt.fn(dst.data(), 4, 4, nullptr, 4, 4, 0), 0) << rt.name;
    EXPECT_EQ(rt.fn(dst.data(), 2, 2, nullptr, 4, 4, 0), 0) << rt.name;
    EXPECT_EQ(rt.fn(dst.data(), 4, 4, dst.data(), 0, 4, 0), 0) << rt.name << ": zero width at another size";
    EXPECT_EQ(rt.fn(dst.data(), -4, 4, dst.data(), -4, 4, 0), 0) << rt.name;
  }
}

uint16_t at16(const std::vector<uint16_t>& v, size_t w, size_t r, size_t c) { return v[r * w + c]; }

TEST(ScaledCopy, Mono16UpscaleFillsBlocksAndMirrorReversesThem) {
  std::vector<uint16_t> src(8);
  for (size_t i = 0; i < 8; ++i) src[i] = uint16_t(100 + i);
  std::vector<uint16_t> plain(32), mirrored(32);
  ASSERT_EQ(MMX16to16StretchBlt(plain.data(), 8, 4, src.data(), 4, 2, 0), 1);
  ASSERT_EQ(MMX16to16StretchBlt(mirrored.data(), 8, 4, src.data(), 4, 2, 10), 1);
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 8; ++c) {
      EXPECT_EQ(at16(plain, 8, r, c), at16(src, 4, r / 2, c / 2)) << r << "," << c;
      EXPECT_EQ(at16(mirrored, 8, r, c), at16(src, 4, r / 2, 3 - c / 2)) << r << "," << c;
    }
  EXPECT_EQ(at16(mirrored, 8, 0, 7), src[0]);
  EXPECT_EQ(at16(mirrored, 8, 0, 0), src[3]);
}

TEST(ScaledCopy, DownscaleTakesEvenRowsAndColumns) {
  for (const Routine& rt : kStretches) {
    const size_t p = rt.pixelBytes;
    const Bytes src = pattern(64 * p);
    Bytes dst(16 * p);
    ASSERT_EQ(rt.fn(dst.data(), 4, 4, src.data(), 8, 8, 0), 1);
    for (size_t r = 0; r < 4; ++r)
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(0, std::memcmp(&dst[(r * 4 + c) * p], &src[(2 * r * 8 + 2 * c) * p], p)) << rt.name;
  }
}

// Reference of a resampled copy: positions computed by multiplication from
// the 16.16 start and step of the code's mapping.
Bytes resampledReference(const Bytes& src, size_t sw, size_t sh, size_t dw, size_t dh, size_t p, int32_t code) {
  const double sx = double(dw) / double(sw), sy = double(dh) / double(sh);
  double cx = sx, ex = 0, cy = sy, ey = 0;
  if (code == 10 || code == 12) cx = -sx, ex = double(dw) - 1;
  if (code == 11 || code == 12) cy = -sy, ey = double(dh) - 1;
  const double D = cx * cy;
  const auto stepX = int64_t(cy / D * 65536), stepY = int64_t(cx / D * 65536);
  const auto x0 = int64_t(-(ex * cy) / D * 65536), y0 = int64_t(-(cx * ey) / D * 65536);
  Bytes out(dw * dh * p, 0);
  for (size_t r = 0; r < dh; ++r)
    for (size_t c = 0; c < dw; ++c) {
      const int64_t x = x0 + int64_t(c) * stepX, y = y0 + int64_t(r) * stepY;
      if (x < 0 || y < 0 || size_t(x / 65536) >= sw || size_t(y / 65536) >= sh) continue;
      std::memcpy(&out[(r * dw + c) * p], &src[(size_t(y / 65536) * sw + size_t(x / 65536)) * p], p);
    }
  return out;
}

TEST(ScaledCopy, ResamplingFollowsTheMappingOfEveryCode) {
  const size_t shapes[][4] = {{5, 3, 7, 4}, {7, 5, 3, 2}, {3, 3, 10, 1}, {1, 1, 3, 3}};
  for (const Routine& rt : kStretches)
    for (const auto& s : shapes)
      for (int32_t code : {0, 1, 10, 11, 12}) {
        const size_t p = rt.pixelBytes;
        const Bytes src = pattern(s[0] * s[1] * p, 3);
        Bytes dst(s[2] * s[3] * p, 0xEE);
        ASSERT_EQ(rt.fn(dst.data(), int32_t(s[2]), int32_t(s[3]), src.data(), int32_t(s[0]), int32_t(s[1]), code), 1);
        EXPECT_EQ(dst, resampledReference(src, s[0], s[1], s[2], s[3], p, code))
            << rt.name << " " << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3] << " code " << code;
      }
}

TEST(ScaledCopy, WidePositionsDoNotOverflow) {
  // Mirrored start positions of a 40000-wide row pass 2^31 in 16.16.
  const size_t sw = 40000, dw = 40001;
  const Bytes src = pattern(sw * 2, 5);
  Bytes dst(dw * 2);
  ASSERT_EQ(MMX16to16StretchBlt(dst.data(), int32_t(dw), 1, src.data(), int32_t(sw), 1, 10), 1);
  EXPECT_EQ(dst, resampledReference(src, sw, 1, dw, 1, 2, 10));
  EXPECT_EQ(0, std::memcmp(&dst[(dw - 1) * 2], &src[0], 2));
}

TEST(ScaledCopy, StridedBgr24CopiesAtItsStrides) {
  const size_t w = 5, h = 3, ss = 17, ds = 19;
  const Bytes src = pattern(ss * h, 2);
  for (int32_t code : {0, 1, 10, 11, 12}) {
    Bytes dst(ds * h, 0xEE);
    ASSERT_EQ(MMX24to24StretchBlt2(dst.data(), w, h, ds, src.data(), w, h, ss, code), 1);
    Bytes want = orientedReference(src, ss, ds, w, h, 3, code, Bytes(ds * h, 0xEE));
    if (code <= 1)  // the plain copy takes whole rows up to the shorter stride
      for (size_t r = 0; r < h; ++r) std::memcpy(&want[r * ds], &src[r * ss], ss);
    EXPECT_EQ(dst, want) << "code " << code;
  }
  for (int32_t code : {5, -1}) {
    Bytes dst(ds * h, 0xEE);
    EXPECT_EQ(MMX24to24StretchBlt2(dst.data(), w, h, ds, src.data(), w, h, ss, code), 1);
    EXPECT_EQ(dst, Bytes(ds * h, 0xEE)) << "same size, code " << code << " writes nothing";
  }
}

TEST(ScaledCopy, StridedBgr24ResamplesAndZeroFillsAnUnknownCode) {
  const size_t sw = 5, sh = 3, ss = 16, dw = 7, dh = 4, ds = 24;
  const Bytes src = pattern(ss * sh, 4);
  Bytes packedSrc(sw * sh * 3);
  for (size_t r = 0; r < sh; ++r) std::memcpy(&packedSrc[r * sw * 3], &src[r * ss], sw * 3);
  for (int32_t code : {0, 10, 11, 12}) {
    Bytes dst(ds * dh, 0xEE);
    ASSERT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, ds, src.data(), sw, sh, ss, code), 1);
    const Bytes want = resampledReference(packedSrc, sw, sh, dw, dh, 3, code);
    for (size_t r = 0; r < dh; ++r) {
      EXPECT_EQ(0, std::memcmp(&dst[r * ds], &want[r * dw * 3], dw * 3)) << "code " << code << " row " << r;
      EXPECT_EQ(dst[r * ds + dw * 3], 0xEE) << "stride gap untouched";
    }
  }
  Bytes dst(ds * dh, 0xEE);
  ASSERT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, ds, src.data(), sw, sh, ss, 5), 1);
  for (size_t r = 0; r < dh; ++r)
    for (size_t b = 0; b < ds; ++b) EXPECT_EQ(dst[r * ds + b], b < dw * 3 ? 0 : 0xEE);
  EXPECT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, ds, src.data(), 0, sh, ss, 0), 0);
  EXPECT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, ds, src.data(), sw, 0, ss, 0), 0);
  EXPECT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, 4, src.data(), sw, sh, ss, 0), 0) << "stride too short";
  EXPECT_EQ(MMX24to24StretchBlt2(dst.data(), dw, dh, ds, nullptr, sw, sh, ss, 0), 0);
}

using OrientFn = int (*)(void*, int32_t, int32_t, int32_t);

TEST(InPlaceOrientation, MatchesTheOrientedCopyForEveryCode) {
  struct Case {
    OrientFn fn;
    size_t p;
    bool aligned;
  };
  const Case cases[] = {{OrientImageInPlace24, 3, true}, {OrientImageInPlace32, 4, false},
                        {OrientImageInPlace48, 6, false}};
  const size_t sizes[][2] = {{5, 3}, {3, 4}, {1, 1}, {6, 1}, {1, 5}, {4, 2}};
  for (const Case& k : cases)
    for (const auto& wh : sizes)
      for (int32_t code : {0, 10, 11, 12}) {
        const size_t w = wh[0], h = wh[1];
        const size_t stride = k.aligned ? (3 * w + 3) / 4 * 4 : w * k.p;
        Bytes img = pattern(stride * h, 6);
        const Bytes want = orientedReference(img, stride, stride, w, h, k.p, code, img);
        ASSERT_EQ(k.fn(img.data(), int32_t(w), int32_t(h), code), 1);
        EXPECT_EQ(img, want) << k.p << "-byte " << w << "x" << h << " code " << code;
      }
  for (const Case& k : cases) {
    Bytes img = pattern(64);
    const Bytes before = img;
    for (int32_t code : {1, 5, -1}) EXPECT_EQ(k.fn(img.data(), 2, 2, code), 0) << "code " << code;
    EXPECT_EQ(img, before);
  }
}

TEST(GreyExpansion, WorksInPlaceFromTheLastPixel) {
  const size_t w = 5, h = 3;
  const Bytes grey = pattern(w * h, 8);
  Bytes buf(w * h * 4, 0x55);
  std::memcpy(buf.data(), grey.data(), grey.size());
  ASSERT_EQ(ExpandMono8ToBGR32(buf.data(), buf.data(), w, h), 1);
  for (size_t i = 0; i < w * h; ++i) {
    const uint8_t want[4] = {grey[i], grey[i], grey[i], 0};
    EXPECT_EQ(0, std::memcmp(&buf[i * 4], want, 4)) << "pixel " << i;
  }
}

TEST(ByteCopy, RefusesNullAndCopiesEveryByte) {
  const Bytes src = pattern(200);
  Bytes dst(200, 0);
  EXPECT_EQ(CopyBytesChecked(nullptr, src.data(), 5), 0);
  EXPECT_EQ(CopyBytesChecked(dst.data(), nullptr, 5), 0);
  EXPECT_EQ(dst, Bytes(200, 0));
  EXPECT_EQ(CopyBytesChecked(dst.data(), src.data(), 131), 1);
  EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 131));
  EXPECT_EQ(dst[131], 0);
}

}  // namespace
