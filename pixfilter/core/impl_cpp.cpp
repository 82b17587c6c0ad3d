// The plain bodies of the row operations: they define every result.
#include <algorithm>
#include <cstdint>

#include "core/impl.h"
#include "tensa/rows.h"

namespace {

// 32-bit signed arithmetic as the processor does it: products wrap, shifts
// take their count modulo 32.
std::int32_t Mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t Sra(std::int32_t v, int shift) { return v >> (static_cast<unsigned>(shift) & 31u); }

// Greater than max gives max, else negative gives 0.
u16 Clamp(std::int32_t v, u16 max) {
  if (v > max) return max;
  return v < 0 ? u16{0} : static_cast<u16>(v);
}
u16 ClampAtZero(std::int32_t v) { return v < 0 ? u16{0} : static_cast<u16>(v); }

std::int32_t MatrixChannel(const tColorMatrix16& m, int j, std::int32_t x0, std::int32_t x1, std::int32_t x2,
                           int shift) {
  const std::int16_t* r = m.m + 4 * j;
  const std::int32_t sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(Mul(r[0], x0)) +
                                                     static_cast<std::uint32_t>(Mul(r[1], x1)) +
                                                     static_cast<std::uint32_t>(Mul(r[2], x2)));
  return r[3] + Sra(sum, shift);
}

void WriteCorrected(u16* pixel, std::int32_t x0, std::int32_t x1, std::int32_t x2, const tColorMatrix16& m,
                    int shift, u16 max) {
  for (int j = 0; j < 3; ++j) pixel[j] = Clamp(MatrixChannel(m, j, x0, x1, x2, shift), max);
}

// The sharpened estimates of the demosaic at one visit, unclamped.
struct DemosaicEstimates {
  std::int32_t d1s1[2], d1s2[2];  // destination 1, pixels x - 2 and x - 1, samples 1 and 2
  std::int32_t d2s1[2], d2s2[2];  // destination 2, pixels x - 2 and x - 1, samples 1 and 2
  std::int32_t d2m1s0;            // destination 2, pixel x - 1, sample 0
  std::int32_t d2xs0;             // destination 2, pixel x, sample 0
  std::int32_t d3[2];             // destination 3, pixels x - 1 and x, sample 0
};

DemosaicEstimates Estimate(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p, const u16* e,
                           unsigned x, int g, int h) {
  auto A = [&](int k) -> std::int32_t { return a[x + k]; };
  auto B = [&](int k) -> std::int32_t { return b[x + k]; };
  auto C = [&](int k) -> std::int32_t { return c[x + k]; };
  auto D = [&](int k) -> std::int32_t { return d[x + k]; };
  auto P = [&](int k) -> std::int32_t { return p[x + k]; };
  auto E = [&](int k) -> std::int32_t { return e[x + k]; };
  auto pair = [&](std::int32_t s1, std::int32_t s2, std::int32_t o1, std::int32_t o2, std::int32_t o3,
                  std::int32_t o4) { return ((s1 + s2) >> 1) + Sra(Mul(g, 2 * s1 + 2 * s2 - o1 - o2 - o3 - o4), h - 2); };
  auto e9331 = [&](std::int32_t ctr, std::int32_t s, std::int32_t t, std::int32_t f, std::int32_t hp) {
    return ((3 * (s + 3 * ctr + t) + f) >> 4) + Sra(Mul(g, hp), h);
  };
  DemosaicEstimates r;
  r.d1s1[0] = pair(C(-2), B(-1), B(-3), A(-2), C(0), D(-1));
  r.d1s2[0] = e9331(C(-1), C(-3), A(-1), A(-3),
                    12 * C(-1) - 3 * (P(-1) + C(1)) - 2 * A(-3) - (A(1) + P(-3) + C(-3) + A(-1)));
  r.d1s1[1] = pair(B(-1), C(0), B(1), A(0), C(-2), D(-1));
  r.d1s2[1] = e9331(C(-1), A(-1), C(1), A(1),
                    12 * C(-1) - 3 * (P(-1) + C(-3)) - 2 * A(1) - (P(1) + A(-3) + A(-1) + C(1)));
  r.d2s1[0] = pair(C(-2), D(-1), D(-3), P(-2), B(-1), C(0));
  r.d2s2[0] = e9331(C(-1), C(-3), P(-1), P(-3),
                    12 * C(-1) - 3 * (A(-1) + C(1)) - 2 * P(-3) - (P(1) + A(-3) + C(-3) + P(-1)));
  r.d2m1s0 = e9331(D(0), B(0), D(-2), B(-2),
                   12 * D(0) - 3 * (D(2) + E(0)) - 2 * B(-2) - (B(2) + E(-2) + B(0) + D(-2)));
  r.d2s1[1] = pair(C(0), D(-1), D(1), P(0), B(-1), C(-2));
  r.d2s2[1] = e9331(C(-1), C(1), P(-1), P(1),
                    12 * C(-1) - 3 * (C(-3) + A(-1)) - 2 * P(1) - (A(1) + P(-3) + C(1) + P(-1)));
  r.d2xs0 = e9331(D(0), B(0), D(2), B(2),
                  12 * D(0) - 3 * (D(-2) + E(0)) - 2 * B(2) - (E(2) + B(-2) + B(0) + D(2)));
  r.d3[0] = e9331(D(0), D(-2), E(0), E(-2),
                  12 * D(0) - 3 * (B(0) + D(2)) - 2 * E(-2) - (E(2) + B(-2) + D(-2) + E(0)));
  r.d3[1] = e9331(D(0), D(2), E(0), E(2),
                  12 * D(0) - 3 * (B(0) + D(-2)) - 2 * E(2) - (B(2) + E(-2) + D(2) + E(0)));
  return r;
}

// Both demosaic operations visit columns x = 3, 5, 7, ... ((count - 5) >> 1) + 1 times.
template <class Write>
void Visit(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p, const u16* e, unsigned count,
           int gain, int shift, Write write) {
  if (count < 5) return;
  const unsigned visits = ((count - 5) >> 1) + 1;
  for (unsigned v = 0; v < visits; ++v) {
    const unsigned x = 3 + 2 * v;
    write(x, Estimate(a, b, c, d, p, e, x, gain, shift));
  }
}

}  // namespace

void CPixfiltImplCpp::DemosaicSharpen(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p,
                                      const u16* e, u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain,
                                      int shift, u16 max) {
  Visit(a, b, c, d, p, e, count, gain, shift, [&](unsigned x, const DemosaicEstimates& r) {
    for (int i = 0; i < 2; ++i) {
      u16* one = dst1 + 3 * (x - 2 + i);
      one[0] = std::min(one[0], max);
      one[1] = Clamp(r.d1s1[i], max);
      one[2] = Clamp(r.d1s2[i], max);
    }
    u16* two = dst2 + 3 * (x - 2);
    two[0] = std::min(two[0], max);
    two[1] = Clamp(r.d2s1[0], max);
    two[2] = Clamp(r.d2s2[0], max);
    two[3] = Clamp(r.d2m1s0, max);
    two[4] = Clamp(r.d2s1[1], max);
    two[5] = Clamp(r.d2s2[1], max);
    two[6] = Clamp(r.d2xs0, max);
    dst3[3 * (x - 1)] = Clamp(r.d3[0], max);
    dst3[3 * x] = Clamp(r.d3[1], max);
  });
}

void CPixfiltImplCpp::DemosaicSharpenCorrect(const u16* a, const u16* b, const u16* c, const u16* d, const u16* p,
                                             const u16* e, u16* dst1, u16* dst2, u16* dst3, unsigned count, int gain,
                                             int shift, const tColorMatrix16& matrix, int matrixShift, u16 max) {
  Visit(a, b, c, d, p, e, count, gain, shift, [&](unsigned x, const DemosaicEstimates& r) {
    for (int i = 0; i < 2; ++i) {
      u16* one = dst1 + 3 * (x - 2 + i);
      WriteCorrected(one, one[0], r.d1s1[i], r.d1s2[i], matrix, matrixShift, max);
    }
    u16* two = dst2 + 3 * (x - 2);
    WriteCorrected(two, two[0], r.d2s1[0], r.d2s2[0], matrix, matrixShift, max);
    WriteCorrected(two + 3, r.d2m1s0, r.d2s1[1], r.d2s2[1], matrix, matrixShift, max);
    two[6] = ClampAtZero(r.d2xs0);
    dst3[3 * (x - 1)] = ClampAtZero(r.d3[0]);
    dst3[3 * x] = ClampAtZero(r.d3[1]);
  });
}

void CPixfiltImplCpp::CorrectPlanes(const u16* (&src)[3], u16* (&dst)[3], unsigned count, u16 max,
                                    const tColorMatrix16& matrix, int matrixShift) {
  for (unsigned i = 0; i < count; ++i) {
    const std::int32_t x0 = *src[0]++, x1 = *src[1]++, x2 = *src[2]++;
    for (int j = 0; j < 3; ++j) *dst[j]++ = Clamp(MatrixChannel(matrix, j, x0, x1, x2, matrixShift), max);
  }
}

void CPixfiltImplCpp::CorrectInterleaved(u16* row, unsigned pixels, u16 max, const tColorMatrix16& matrix,
                                         int matrixShift) {
  for (unsigned i = 0; i < pixels; ++i, row += 3) WriteCorrected(row, row[0], row[1], row[2], matrix, matrixShift, max);
}

bool CPixfiltImplCpp::PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift) {
  for (unsigned i = 0; i < count; ++i) dst[i] = static_cast<u8>(src[i] >> (shift & 31u));
  return true;
}

bool CPixfiltImplCpp::ShiftRight(const u16* src, u16* dst, unsigned count, unsigned shift) {
  return tensa::sr(src, dst, shift, count);
}

bool CPixfiltImplCpp::ShiftLeft(const u16* src, u16* dst, unsigned count, unsigned shift) {
  return tensa::sl(src, dst, shift, count);
}

bool CPixfiltImplCpp::SeparatePairs(const u16* src, u16* dst1, u16* dst2, unsigned pairs) {
  return tensa::separate_2(src, dst1, dst2, pairs);
}

void CPixfiltImplCpp::InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2,
                                      unsigned count) {
  for (unsigned k = 0; k < count / 2; ++k) {
    const std::int32_t A1 = a[k + 1], B0 = b[k], B1 = b[k + 1], B2 = b[k + 2], C1 = c[k + 1];
    out1[2 * k] = static_cast<u16>((A1 + B0 + 2 * B1 + 1) >> 2);
    out1[2 * k + 1] = static_cast<u16>((A1 + B2 + 2 * B1 + 1) >> 2);
    out2[2 * k] = static_cast<u16>((C1 + B0 + 2 * B1 + 1) >> 2);
    out2[2 * k + 1] = static_cast<u16>((C1 + B2 + 2 * B1 + 1) >> 2);
  }
}

void CPixfiltImplCpp::InterpolateSharp9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2,
                                           unsigned count, int gain, int shift, u16 max) {
  for (unsigned k = 0; k < count / 2; ++k) {
    const std::int32_t A0 = a[k], A1 = a[k + 1], A2 = a[k + 2];
    const std::int32_t B0 = b[k], B1 = b[k + 1], B2 = b[k + 2];
    const std::int32_t C0 = c[k], C1 = c[k + 1], C2 = c[k + 2];
    auto value = [&](std::int32_t base, std::int32_t hp) { return Clamp(base + Sra(Mul(gain, hp), shift), max); };
    out1[2 * k] = value((9 * B1 + 3 * B0 + 3 * A1 + A0) >> 4, 12 * B1 - (B0 + 3 * B2 + 2 * A0 + A2 + C0 + A1 + 3 * C1));
    out1[2 * k + 1] =
        value((9 * B1 + 3 * B2 + 3 * A1 + A2) >> 4, 12 * B1 - (B2 + 3 * B0 + 2 * A2 + A0 + C2 + A1 + 3 * C1));
    out2[2 * k] = value((9 * B1 + 3 * B0 + 3 * C1 + C0) >> 4, 12 * B1 - (B0 + 3 * B2 + 2 * C0 + A0 + C2 + C1 + 3 * A1));
    out2[2 * k + 1] =
        value((9 * B1 + 3 * B2 + 3 * C1 + C2) >> 4, 12 * B1 - (B2 + 3 * B0 + 2 * C2 + A2 + C0 + C1 + 3 * A1));
  }
}

void CPixfiltImplCpp::InterpolateSharpPairs(const u16* p, const u16* q, const u16* r, const u16* s, const u16* t,
                                            u16* out1, u16* out2, unsigned count, int gain, int shift, u16 max) {
  const int sh = shift - 2;
  for (unsigned k = 0; k < count / 2; ++k) {
    const std::int32_t P0 = p[k], P1 = p[k + 1], Q0 = q[k], Q1 = q[k + 1], Q2 = q[k + 2];
    const std::int32_t R0 = r[k], R1 = r[k + 1], S0 = s[k], S1 = s[k + 1], S2 = s[k + 2];
    const std::int32_t T0 = t[k], T1 = t[k + 1];
    const std::int32_t f = Q1 + R0, g = R1 + S1, l = Q1 + R1, m = R0 + S1;
    auto value = [&](std::int32_t sum, std::int32_t hp) { return Clamp((sum >> 1) + Sra(Mul(gain, hp), sh), max); };
    out1[2 * k] = value(f, 2 * f - Q0 - P0 - g);
    out1[2 * k + 1] = value(l, 2 * l - P1 - Q2 - m);
    out2[2 * k] = value(m, 2 * m - S0 - T0 - l);
    out2[2 * k + 1] = value(g, 2 * g - S2 - T1 - f);
  }
}

void CPixfiltImplCpp::Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2,
                                      unsigned count) {
  for (unsigned k = 0; k < count / 2; ++k) {
    const std::int32_t A0 = a[k], A1 = a[k + 1], A2 = a[k + 2];
    const std::int32_t B0 = b[k], B1 = b[k + 1], B2 = b[k + 2];
    const std::int32_t C0 = c[k], C1 = c[k + 1], C2 = c[k + 2];
    out1[2 * k] = static_cast<u16>((9 * B1 + 3 * B0 + 3 * A1 + A0 + 2) >> 4);
    out1[2 * k + 1] = static_cast<u16>((9 * B1 + 3 * B2 + 3 * A1 + A2 + 2) >> 4);
    out2[2 * k] = static_cast<u16>((9 * B1 + 3 * B0 + 3 * C1 + C0 + 2) >> 4);
    out2[2 * k + 1] = static_cast<u16>((9 * B1 + 3 * B2 + 3 * C1 + C2 + 2) >> 4);
  }
}

void CPixfiltImplCpp::InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2,
                                       unsigned count) {
  for (unsigned k = 0; k < count / 2; ++k) {
    const std::int32_t A1 = a[k + 1], B0 = b[k], B1 = b[k + 1], C1 = c[k + 1];
    out1[2 * k] = static_cast<u16>((A1 + B0 + 1) >> 1);
    out1[2 * k + 1] = static_cast<u16>((A1 + B1 + 1) >> 1);
    out2[2 * k] = static_cast<u16>((C1 + B0 + 1) >> 1);
    out2[2 * k + 1] = static_cast<u16>((C1 + B1 + 1) >> 1);
  }
}

void CPixfiltImplCpp::Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5],
                                         int shift) {
  const std::uint32_t k00 = k[0][0], k01 = k[0][1], k02 = k[0][2], k11 = k[1][1], k12 = k[1][2], k22 = k[2][2];
  for (unsigned i = 0; i < count; ++i) {
    const u16 *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
    const std::uint32_t sum = k00 * (r0[0] + r0[4] + r4[0] + r4[4]) +
                              k01 * (r0[1] + r0[3] + r4[1] + r4[3] + r1[0] + r1[4] + r3[0] + r3[4]) +
                              k02 * (r0[2] + r4[2] + r2[0] + r2[4]) + k11 * (r1[1] + r1[3] + r3[1] + r3[3]) +
                              k12 * (r1[2] + r3[2] + r2[1] + r2[3]) + k22 * r2[2];
    dst[i] = static_cast<i16>(Sra(static_cast<std::int32_t>(sum), shift));
    for (auto& row : rows) ++row;
  }
}

void CPixfiltImplCpp::ApplyRgb2Yrgb(const u16* (&src)[3], u16* (&dst)[4], unsigned count) {
  auto avg = [](unsigned x, unsigned y) { return (x + y + 1) >> 1; };
  for (unsigned i = 0; i < count; ++i) {
    const u16 r = *src[0]++, g = *src[1]++, b = *src[2]++;
    *dst[0]++ = static_cast<u16>(avg(avg(r, avg(b, r)), g));
    *dst[1]++ = r;
    *dst[2]++ = g;
    *dst[3]++ = b;
  }
}

void CPixfiltImplCpp::ApplyMrgb2Rgb(const u16* (&src)[4], u16* (&dst)[3], u16 max, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const std::int32_t m = static_cast<std::int16_t>(*src[0]++);
    for (int j = 0; j < 3; ++j) {
      const std::int32_t v = std::max<std::int32_t>(m + *src[j + 1]++, 0);
      *dst[j]++ = static_cast<u16>(std::min<std::int32_t>(v, max));
    }
  }
}

void CPixfiltImplCpp::ApplyLut(const u16* src, u16* dst, unsigned count, const u16* table) {
  for (unsigned i = 0; i < count; ++i) dst[i] = table[src[i]];
}

void CPixfiltImplCpp::ApplyLutInPlace(u16* row, unsigned count, const u16* table) {
  for (unsigned i = 0; i < count; ++i) row[i] = table[row[i]];
}

void CPixfiltImplCpp::ApplyLutTo8(const u16* src, u8* dst, unsigned count, const u8* table) {
  for (unsigned i = 0; i < count; ++i) dst[i] = table[src[i]];
}

void CPixfiltImplCpp::SubSpread(u16* row, u16 low, u16 high, unsigned count) {
  // No range to stretch: every sample becomes 0 (it divided by zero).
  if (high <= low) {
    std::fill(row, row + count, u16{0});
    return;
  }
  const std::uint32_t range = high - low;
  for (unsigned i = 0; i < count; ++i) {
    const u16 v = row[i];
    row[i] = v > low ? static_cast<u16>((std::uint32_t(v - low) * high + range / 2) / range) : u16{0};
  }
}

void CPixfiltImplCpp::CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits) {
  const unsigned shift = (16u - bits) & 31u;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint32_t wide = src[i] * 257u;
    dst[i] = static_cast<u16>(bits == 0 ? wide : (wide & 0xFFFFu) >> shift);
  }
}

void CPixfiltImplCpp::HBin(const u16* src, u16* dst, unsigned count, unsigned n) {
  for (unsigned i = 0; i < count; ++i) {
    std::uint64_t sum = 0;
    for (unsigned j = 0; j < n; ++j) sum += src[std::size_t(i) * n + j];
    dst[i] = static_cast<u16>(dst[i] + std::min<std::uint64_t>(sum, 65535));
  }
}

void CPixfiltImplCpp::AddS(const u16* src, u16* dst, unsigned count) {
  for (unsigned i = 0; i < count; ++i) dst[i] = static_cast<u16>(std::min(std::uint32_t{dst[i]} + src[i], 65535u));
}

void CPixfiltImplCpp::InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels) {
  for (unsigned i = 0; i < pixels; ++i) {
    dst[3 * i] = b[i];
    dst[3 * i + 1] = g[i];
    dst[3 * i + 2] = r[i];
  }
}

void CPixfiltImplCpp::PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels,
                                         unsigned shift) {
  const unsigned s = shift & 31u;
  for (unsigned i = 0; i < pixels; ++i) {
    dst[3 * i] = static_cast<u8>(b[i] >> s);
    dst[3 * i + 1] = static_cast<u8>(g[i] >> s);
    dst[3 * i + 2] = static_cast<u8>(r[i] >> s);
  }
}
