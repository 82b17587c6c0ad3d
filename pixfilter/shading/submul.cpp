// Sub/mul shading images: creation from dark and reference frames, and their
// application to 8- and 16-bit rows.
#include "shading/submul.h"

#include <algorithm>
#include <cstddef>

#include "pixkern/shading.h"
#include "tensa/rows.h"

using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

namespace {

constexpr int kSpan = 256;

uint16_t Unity(int shift) { return static_cast<uint16_t>(1u << (static_cast<unsigned>(shift) & 31)); }

std::ptrdiff_t Offset(int row, int stride) { return static_cast<std::ptrdiff_t>(row) * stride; }

// mul = (numerator << shift) / max(reference - dark, 1), saturated.
void Multipliers(const uint16_t* numerator, const uint16_t* reference, const uint16_t* dark, uint16_t* mul,
                 int shift, int count) {
  uint16_t t[kSpan];
  tensa::sub(reference, dark, t, count);
  tensa::max(uint16_t{1}, t, count);
  tensa::div_sl(numerator, t, mul, static_cast<uint32_t>(shift), count);
}

void Interleave(const uint16_t* sub, const uint16_t* mul, uint16_t* out, int count) {
  for (int k = 0; k < count; ++k) {
    out[2 * k] = sub[k];
    out[2 * k + 1] = mul[k];
  }
}

}  // namespace

void _fltCreateSubMul(uint16_t* subMul, int width, int height, int frameStride, int subMulStride, uint16_t* dark,
                      uint16_t* reference, const uint16_t* darkConst, const uint16_t* gain, int shift) {
  // The alternating patterns of both row parities, as long as any span.
  uint16_t numerators[2][kSpan * 2];
  uint16_t darkPattern[2][kSpan];
  for (int parity = 0; parity < 2; ++parity) {
    for (int k = 0; k < kSpan; ++k) {
      numerators[parity][k] = reference ? gain[2 * parity + (k & 1)] : Unity(shift);
      darkPattern[parity][k] = darkConst ? darkConst[2 * parity + (k & 1)] : 0;
    }
  }
  for (int i = 0; i < height; ++i) {
    const int parity = i & 1;
    uint16_t* out = subMul + Offset(i, subMulStride);
    for (int x = 0; x < width; x += kSpan) {
      const int n = std::min(kSpan, width - x);
      // x is even, so the patterns start on the right column parity.
      const uint16_t* darkRow = dark ? dark + Offset(i, frameStride) + x : darkPattern[parity];
      uint16_t mul[kSpan];
      if (reference)
        Multipliers(numerators[parity], reference + Offset(i, frameStride) + x, darkRow, mul, shift, n);
      else
        std::fill_n(mul, n, Unity(shift));
      Interleave(darkRow, mul, out + 2 * x, n);
    }
  }
}

void fltCreateSubMul_sep(uint16_t* const subMul[4], int width, int height, int subMulStride,
                         uint16_t* const dark[4], int darkStride, uint16_t* const reference[4], int referenceStride,
                         const uint16_t* gain, int shift) {
  static const uint16_t kZeros[kSpan] = {};
  for (int p = 0; p < 4; ++p) {
    const uint16_t* darkPlane = dark ? dark[p] : nullptr;
    const uint16_t* refPlane = reference ? reference[p] : nullptr;
    uint16_t numerator[kSpan];
    std::fill_n(numerator, kSpan, refPlane ? gain[p] : Unity(shift));
    for (int i = 0; i < height; ++i) {
      uint16_t* out = subMul[p] + Offset(i, subMulStride);
      for (int x = 0; x < width; x += kSpan) {
        const int n = std::min(kSpan, width - x);
        const uint16_t* sub = darkPlane ? darkPlane + Offset(i, darkStride) + x : kZeros;
        uint16_t mul[kSpan];
        if (refPlane)
          Multipliers(numerator, refPlane + Offset(i, referenceStride) + x, sub, mul, shift, n);
        else
          std::fill_n(mul, n, Unity(shift));
        Interleave(sub, mul, out + 2 * x, n);
      }
    }
  }
}

namespace pixkern::shading {

void SubMulRow16(const uint16_t* src, uint16_t* dst, const uint16_t* subMul, unsigned count, int shift,
                 uint16_t max) {
  const unsigned s = static_cast<unsigned>(shift) & 31;
  for (unsigned x = 0; x < count; ++x) {
    const uint32_t v = src[x], sub = subMul[2 * x], mul = subMul[2 * x + 1];
    const uint32_t d = v > sub ? v - sub : 0;
    dst[x] = static_cast<uint16_t>(std::min<uint32_t>((d * mul) >> s, max));
  }
}

void SubMulRow8(const uint8_t* src, uint8_t* dst, const uint16_t* subMul, unsigned count, int shift, uint8_t max) {
  const int s = shift % 8;
  const unsigned total = static_cast<unsigned>(shift + s) & 31;
  for (unsigned x = 0; x < count; ++x) {
    const int scaled = s >= 0 ? src[x] << s : src[x] >> -s;
    const int c = std::max(scaled - static_cast<int>(subMul[2 * x]), 0);
    const uint32_t v = (static_cast<uint32_t>(c) * subMul[2 * x + 1]) >> total;
    dst[x] = v <= max ? static_cast<uint8_t>(v) : max;
  }
}

void SubMulRowBlackGain(const uint16_t* src, uint16_t* dst, const uint16_t* subMul, uint16_t black, uint16_t gain,
                        unsigned count, int shift, uint16_t max) {
  const unsigned s = static_cast<unsigned>(shift) & 63;
  for (unsigned x = 0; x < count; ++x) {
    const uint64_t lifted = src[x] > black ? src[x] - black : 0;
    const uint64_t v = (lifted * gain) >> s;
    const uint64_t sub = subMul[2 * x];
    const uint64_t w = v > sub ? v - sub : 0;
    dst[x] = static_cast<uint16_t>(std::min<uint64_t>((w * subMul[2 * x + 1]) >> s, max));
  }
}

}  // namespace pixkern::shading

namespace {

// Each row corrected in place by the row function of its sample type.
template <class T, class Max, class RowFunction>
void ApplyRows(T* image, uint16_t* subMul, int width, int rows, int imageStride, int subMulStride, int shift,
               Max max, RowFunction row) {
  if (width <= 0) return;
  for (int i = 0; i < rows; ++i) {
    T* r = image + Offset(i, imageStride);
    row(r, r, subMul + Offset(i, subMulStride), static_cast<unsigned>(width), shift, max);
  }
}

}  // namespace

void fltApplyShadingRGGB_mosaic_unp16(uint16_t* image, uint16_t* subMul, int width, int rows, int imageStride,
                                      int subMulStride, int shift, uint16_t max) {
  ApplyRows(image, subMul, width, rows, imageStride, subMulStride, shift, max, pixkern::shading::SubMulRow16);
}

void fltApplyShadingRGGB_mosaic_unp8(uint8_t* image, uint16_t* subMul, int width, int rows, int imageStride,
                                     int subMulStride, int shift, uint8_t max) {
  ApplyRows(image, subMul, width, rows, imageStride, subMulStride, shift, max, pixkern::shading::SubMulRow8);
}
